// The command line as its user meets it: the failure screens of the real executable, byte for
// byte, and the settings that accepted command lines produce.

#include "lib/cli/parser.hpp"
#include "service/command_line.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using kelvaran::service::Config;
using kelvaran::service::DBPostgres;
using kelvaran::test::kelvaranBinary;
using kelvaran::test::runProcess;

namespace {

// Sent to standard error byte for byte, so column spacing and the final newline count. Used when
// the first word is absent or is not a command, as with `--help` or `frobnicate`.
const std::string topHelp =
    "Kelvaran SQL business intelligence\n"
    "\n"
    "Usage: kelvaran COMMAND\n"
    "\n"
    "Available commands:\n"
    "  serve                    Serves kelvaran web interface.\n"
    "  version                  Prints kelvaran version.\n";

// The default address shown here is also the one the accepted cases expect in Config when no
// listen option is given; a new default has to be changed in both places.
const std::string serveHelp =
    "Usage: kelvaran serve [-l|--listen ADDR] --pg PQ_STR [-q|--quiet] DB_FILE\n"
    "  Serves kelvaran web interface.\n"
    "\n"
    "Available options:\n"
    "  -l,--listen ADDR         Address/port to listen on. (default: \"127.0.0.1:8888\")\n"
    "  --pg PQ_STR              PostgreSQL connection string.\n"
    "  -q,--quiet               Don't print to stdout.\n"
    "  DB_FILE                  Database file.\n";

const std::string versionHelp =
    "Usage: kelvaran version\n"
    "  Prints kelvaran version.\n";

// Puts one empty line between error and help: "Missing: COMMAND" is followed by two newlines, then
// the help's first line. A screen without an error line is the bare help text and does not go
// through here.
std::string withError(const std::string& line, const std::string& help) { return line + "\n\n" + help; }

// `name` becomes part of the GoogleTest test name, so it must be unique within the suite and hold
// just letters, digits or underscores. `err` is the whole expected standard error, not a fragment
// of it.
struct FailureCase {
    std::string name;
    std::vector<std::string> args;
    std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CommandLineFailure : public testing::TestWithParam<FailureCase> {};

// Starts the real executable once per case. Standard output must stay empty, so a script reading
// it never receives a help screen as data.
TEST_P(CommandLineFailure, PrintsItsScreenOnStandardErrorAndExitsWithOne) {
    const FailureCase& c = GetParam();
    auto result = runProcess(kelvaranBinary(), c.args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
}

// An argument that is not accepted is reported ahead of missing ones: `serve --help` names
// `--help`, though the connection string and the file are absent too. The error quotes the word as
// typed, so `-q --quiet` blames `--quiet`, and `--quiet=yes` is quoted whole. A repeated `--pg` is
// refused both before and after the store file. An option that ends the line without its value
// gives the help with no error line.
INSTANTIATE_TEST_SUITE_P(
    Screens, CommandLineFailure,
    testing::Values(
        FailureCase{"NoArguments", {}, withError("Missing: COMMAND", topHelp)},
        FailureCase{"ServeAlone", {"serve"}, withError("Missing: --pg PQ_STR DB_FILE", serveHelp)},
        FailureCase{"ServeWithoutStore", {"serve", "--pg", "x"}, withError("Missing: DB_FILE", serveHelp)},
        FailureCase{"ServeWithoutPg", {"serve", "data.db"}, withError("Missing: --pg PQ_STR", serveHelp)},
        FailureCase{"LongHelpIsNoOption", {"--help"}, withError("Invalid option `--help'", topHelp)},
        FailureCase{"ShortHelpIsNoOption", {"-h"}, withError("Invalid option `-h'", topHelp)},
        FailureCase{"HelpAfterServe", {"serve", "--help"}, withError("Invalid option `--help'", serveHelp)},
        FailureCase{"UnknownCommand", {"frobnicate"}, withError("Invalid argument `frobnicate'", topHelp)},
        FailureCase{"NoPrefixesOfLongNames",
                    {"serve", "--lis", ":80", "--pg", "x", "data.db"},
                    withError("Invalid option `--lis'", serveHelp)},
        FailureCase{"ArgumentAfterVersion", {"version", "extra"}, withError("Invalid argument `extra'", versionHelp)},
        FailureCase{"OptionAfterVersion", {"version", "-q"}, withError("Invalid option `-q'", versionHelp)},
        FailureCase{"SecondStoreFile",
                    {"serve", "--pg", "x", "a.db", "b.db"},
                    withError("Invalid argument `b.db'", serveHelp)},
        FailureCase{"OptionTwiceBeforeComplete",
                    {"serve", "--pg", "x", "--pg", "y", "a.db"},
                    withError("Invalid option `--pg'", serveHelp)},
        FailureCase{"OptionTwiceAfterComplete",
                    {"serve", "--pg", "x", "a.db", "--pg", "y"},
                    withError("Invalid option `--pg'", serveHelp)},
        FailureCase{"SwitchTwice", {"serve", "-q", "--quiet", "--pg", "x", "a.db"},
                    withError("Invalid option `--quiet'", serveHelp)},
        FailureCase{"SwitchGivenAValue", {"serve", "--quiet=yes", "--pg", "x", "a.db"},
                    withError("Invalid option `--quiet=yes'", serveHelp)},
        FailureCase{"ValueOptionLast", {"serve", "a.db", "--pg"}, serveHelp},
        FailureCase{"ShortValueOptionLast", {"serve", "--pg", "x", "a.db", "-l"}, serveHelp}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Run under the name `/opt/tools/kv`, the usage line must say `kv`, whereas the other screens say
// `kelvaran`.
TEST(CommandLine, ProgramNameIsTheLastPathComponent) {
    auto result = runProcess(kelvaranBinary(), {"serve"}, {}, "/opt/tools/kv");
    // Cuts the screen before the command's description, leaving the error and usage lines. If the
    // marker were absent, find would give npos and the whole text would be compared.
    EXPECT_EQ(result.err.substr(0, result.err.find("\n  Serves")),
              "Missing: --pg PQ_STR DB_FILE\n\nUsage: kv serve [-l|--listen ADDR] --pg PQ_STR [-q|--quiet] DB_FILE");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(CommandLine, VersionPrintsItsLineOnStandardOutput) {
    auto result = runProcess(kelvaranBinary(), {"version"});
    EXPECT_EQ(result.out, "Version 0.1.0.0\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
}

// `args` starts at the command, without a program name. `config` lists the listen address, the
// connection string, the quiet flag and the store file, in that order.
struct AcceptedCase {
    std::string name;
    std::vector<std::string> args;
    Config config;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class AcceptedCommandLine : public testing::TestWithParam<AcceptedCase> {};

// Goes through the parser and requestFrom inside the test process, so no server is started and no
// database or store file is needed.
TEST_P(AcceptedCommandLine, BuildsTheConfig) {
    const AcceptedCase& c = GetParam();
    auto parsed = kelvaran::cli::parseArgs(kelvaran::service::parserPrefs(), kelvaran::service::programInfo(), c.args);
    // Has to stop the test here, because the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto request = kelvaran::service::requestFrom(*parsed);
    // Also fatal on mismatch: std::get on another alternative would throw instead of reporting a
    // plain failure.
    ASSERT_TRUE(std::holds_alternative<kelvaran::service::ServeRequest>(request));
    EXPECT_EQ(std::get<kelvaran::service::ServeRequest>(request).config, c.config);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedCommandLine,
    testing::Values(
        AcceptedCase{"OptionsAfterTheStoreFile",
                     {"serve", "data.db", "--pg", "x", "-q"},
                     Config{"127.0.0.1:8888", DBPostgres{"x"}, true, "data.db"}},
        AcceptedCase{"EmptyConnectionString", {"serve", "--pg", "", "data.db"},
                     Config{"127.0.0.1:8888", DBPostgres{""}, false, "data.db"}},
        AcceptedCase{"AddressIsNotCheckedHere",
                     {"serve", "--listen", "nonsense", "--pg", "x", "data.db"},
                     Config{"nonsense", DBPostgres{"x"}, false, "data.db"}},
        AcceptedCase{"ShortListen", {"serve", "-l", ":80", "--pg", "host=db user=me", "s.db"},
                     Config{":80", DBPostgres{"host=db user=me"}, false, "s.db"}},
        AcceptedCase{"ValuesJoinedToLongNames", {"serve", "--listen=*:3000", "--pg=a=b", "s.db"},
                     Config{"*:3000", DBPostgres{"a=b"}, false, "s.db"}},
        AcceptedCase{"ValueJoinedToShortName", {"serve", "-l:1", "--pg=", "s.db"},
                     Config{":1", DBPostgres{""}, false, "s.db"}},
        AcceptedCase{"GroupedShortOptions", {"serve", "-ql", "0.0.0.0:80", "--pg", "x", "s.db"},
                     Config{"0.0.0.0:80", DBPostgres{"x"}, true, "s.db"}},
        AcceptedCase{"ValueThatLooksLikeAnOption", {"serve", "--pg", "-q", "s.db"},
                     Config{"127.0.0.1:8888", DBPostgres{"-q"}, false, "s.db"}},
        AcceptedCase{"DoubleDashEndsOptions", {"serve", "--pg", "x", "--", "-odd.db"},
                     Config{"127.0.0.1:8888", DBPostgres{"x"}, false, "-odd.db"}},
        AcceptedCase{"LoneDashIsAStoreFile", {"serve", "-", "--pg", "x"},
                     Config{"127.0.0.1:8888", DBPostgres{"x"}, false, "-"}}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

// `version` needs none of the arguments that `serve` requires, and must yield its own request
// alternative.
TEST(CommandLine, VersionIsRequested) {
    auto parsed = kelvaran::cli::parseArgs(kelvaran::service::parserPrefs(), kelvaran::service::programInfo(),
                                           std::vector<std::string>{"version"});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(std::holds_alternative<kelvaran::service::VersionRequest>(kelvaran::service::requestFrom(*parsed)));
}

}  // namespace
