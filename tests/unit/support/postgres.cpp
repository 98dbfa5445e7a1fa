/*
 * Looks up the test server's connection string in the environment and records a test failure when
 * it is unset or empty.
 */
#include "support/postgres.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvaran::test {

std::string testPostgres() {
    const char* value = std::getenv("KELVARAN_TEST_PG");
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << "KELVARAN_TEST_PG is not set: run the tests under scripts/with-postgres";
        // libpq takes a host that starts with a slash as a socket directory, so connecting with
        // this fails instead of reaching some default server.
        return "host=/nonexistent";
    }
    return value;
}

}  // namespace kelvaran::test
