// Start-up ends at once, before touching anything, when the listen address does not parse.

#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using kelvaran::test::kelvaranBinary;
using kelvaran::test::runProcess;
using kelvaran::test::TempDir;

namespace {

class BadListenAddress : public testing::TestWithParam<std::string> {};

TEST_P(BadListenAddress, IsAUserErrorAndCreatesNoStore) {
    TempDir dir;
    std::string store = dir.file("data.db");
    // The connection string points nowhere: the address must fail before it is tried.
    auto result = runProcess(kelvaranBinary(), {"serve", "--listen", GetParam(), "--pg", "host=/nonexistent", store});
    EXPECT_EQ(result.err, "kelvaran: user error (--listen: Could not parse address)\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Texts, BadListenAddress, testing::Values("8080", "", "localhost:", "127.0.0.1:80 "));

TEST(ServeCommand, NamesTheProgramByTheLastComponentOfItsPath) {
    TempDir dir;
    auto result = runProcess(kelvaranBinary(), {"serve", "-l", "nonsense", "--pg", "", dir.file("s.db")}, {},
                             "/usr/local/bin/kv");
    EXPECT_EQ(result.err, "kv: user error (--listen: Could not parse address)\n");
    EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
