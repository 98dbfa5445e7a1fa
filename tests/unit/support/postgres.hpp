#pragma once
// The throwaway PostgreSQL server of a test run.

#include <string>

namespace kelvaran::test {

// The libpq connection string of the test server, from KELVARAN_TEST_PG (set by
// scripts/with-postgres). A test that needs the server fails when it is not set: it never skips.
std::string testPostgres();

}  // namespace kelvaran::test
