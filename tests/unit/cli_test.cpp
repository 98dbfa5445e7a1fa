// The generic parser beyond what the program's own command line shows: layout of long forms and
// long texts, nested commands, and the preferences that change how words are read.

#include "lib/cli/help.hpp"
#include "lib/cli/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvaran::cli;

namespace {

// Joins count copies with single spaces and none at the ends, so thirty times "lorem" make 179
// characters, enough to force wrapping.
std::string words(int count, const std::string& word) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + word;
    return out;
}

// Builds a tree two commands deep: the top level has options and the command db, db takes FILE and
// has the command check, and check needs -n, which has no default. The long option's default holds
// quotes, a backslash and a newline so that the help has something to escape. The option hidden
// has no help text, so it appears in the usage line but not in the option list.
ParserInfo sample() {
    Parser inner{.items = {Option{.shortName = 'n', .valueName = "N", .help = "Count."}}};
    Parser db{.items = {Argument{.valueName = "FILE", .help = "File."}},
              .commands = {{.name = "check", .description = "Checks.", .parser = inner}}};
    return ParserInfo{
        .header = "Tool",
        .description = "Does things.",
        .footer = "See the manual.",
        .parser = {.items = {Option{.shortName = 'v', .longName = "verbose", .help = "Talk."},
                             Option{.longName = "a-rather-long-option-name",
                                    .valueName = "VALUE",
                                    .defaultValue = "say \"hi\"\\\n",
                                    .help = words(30, "lorem")},
                             Option{.longName = "hidden", .valueName = "H", .defaultValue = "x"}},
                   .commands = {{.name = "db", .description = "Works on a file.", .parser = db}}},
    };
}

// The shared starting point; tests copy it and switch off one preference, so that a difference in
// behaviour comes from that one alone.
const ParserPrefs full{.showHelpOnError = true, .columns = 60, .backtrack = true};

// Takes the words as a vector by value so that tests can write them as a brace list.
std::expected<Parsed, ParseError> parse(const ParserPrefs& prefs, const ParserInfo& info,
                                        std::vector<std::string> args) {
    return parseArgs(prefs, info, args);
}

TEST(CliHelp, FlowsTextsAndPutsLongFormsOnTheirOwnLine) {
    ParserInfo info = sample();
    auto error = parse(full, info, {"--bogus"});
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error(), (ParseError{"Invalid option `--bogus'", {}}));
    // Help texts start after 27 characters, which leaves 33 of the 60 columns: five times "lorem"
    // take 29, a sixth would need 35. The long form with its indent takes 35 characters, more than
    // the 27 before the help column, so its text starts on the next line. In the usage, the first
    // line has 26 characters and the next option would bring it to 62, so it moves down, where it
    // and --hidden fill exactly 60.
    EXPECT_EQ(renderFailure(full, info, "tool", error.error()),
              "Invalid option `--bogus'\n"
              "\n"
              "Tool\n"
              "\n"
              "Usage: tool [-v|--verbose]\n"
              "            [--a-rather-long-option-name VALUE] [--hidden H]\n"
              "            COMMAND\n"
              "  Does things.\n"
              "\n"
              "Available options:\n"
              "  -v,--verbose             Talk.\n"
              "  --a-rather-long-option-name VALUE\n"
              "                           lorem lorem lorem lorem lorem\n"
              "                           lorem lorem lorem lorem lorem\n"
              "                           lorem lorem lorem lorem lorem\n"
              "                           lorem lorem lorem lorem lorem\n"
              "                           lorem lorem lorem lorem lorem\n"
              "                           lorem lorem lorem lorem lorem\n"
              "                           (default: \"say \\\"hi\\\"\\\\\\n\")\n"
              "\n"
              "Available commands:\n"
              "  db                       Works on a file.\n"
              "\n"
              "See the manual.\n");
}

TEST(CliHelp, ShortScreenWithoutFullHelp) {
    ParserInfo info = sample();
    ParserPrefs terse = full;
    terse.showHelpOnError = false;
    // Every word is accepted, but check lacks its -n, so the failure comes from the end of the
    // input and not from a bad word.
    auto error = parse(terse, info, {"db", "f", "check"});
    ASSERT_FALSE(error.has_value());
    // The usage line follows the commands recorded in the error, so it shows what check expects
    // and not the options of the top level.
    EXPECT_EQ(renderFailure(terse, info, "tool", error.error()), "Missing: -n N\n\nUsage: tool db check -n N\n");
}

TEST(CliParse, NestedCommandsHandBackWhatTheyCannotUse) {
    ParserInfo info = sample();
    // Once check has its -n 3 it is complete and gives up the words it cannot use: f.txt goes to
    // db as FILE, although it comes after check, and -v goes on to the top level.
    auto parsed = parse(full, info, {"db", "check", "-n", "3", "f.txt", "-v"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->commands, (std::vector<std::string>{"db", "check"}));
    EXPECT_EQ(parsed->value("n"), "3");  // an option without a long name goes by its short one
    EXPECT_EQ(parsed->value("FILE"), "f.txt");
    EXPECT_TRUE(parsed->given("verbose"));
    // Options that were not given still report their defaults, with the quotes, backslash and
    // newline unescaped as they were set up.
    EXPECT_EQ(parsed->value("hidden"), "x");
    EXPECT_EQ(parsed->value("a-rather-long-option-name"), "say \"hi\"\\\n");

    // An incomplete command keeps the word and fails in its own context.
    EXPECT_EQ(parse(full, info, {"db", "check", "-v", "-n", "3", "f"}).error(),
              (ParseError{"Invalid option `-v'", {"db", "check"}}));
    // A word nobody takes fails in the context of the innermost command.
    EXPECT_EQ(parse(full, info, {"db", "check", "-n", "3", "f", "g"}).error(),
              (ParseError{"Invalid argument `g'", {"db", "check"}}));
}

TEST(CliParse, WithoutBacktrackingACommandKeepsEveryWord) {
    ParserInfo info = sample();
    ParserPrefs strict = full;
    strict.backtrack = false;
    // The option -v exists only at the top level, and db does not hand it back, so the error names
    // db as its context.
    EXPECT_EQ(parse(strict, info, {"db", "f", "-v"}).error(), (ParseError{"Invalid option `-v'", {"db"}}));
    // Succeeds because each word comes where its own level is reading: -v before db, f before
    // check, and -n after it.
    EXPECT_TRUE(parse(strict, info, {"-v", "db", "f", "check", "-n", "1"}).has_value());
}

TEST(CliParse, WithoutInterspersingOptionsEndAtTheFirstArgument) {
    // The setting for interspersing is left at its default here, under which -x is accepted on
    // either side of the argument.
    ParserInfo info{.parser = {.items = {Option{.shortName = 'x', .help = "X."}, Argument{.valueName = "A"}}}};
    auto before = parse(full, info, {"-x", "a"});
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->given("x"));
    EXPECT_TRUE(parse(full, info, {"a", "-x"}).has_value());
    info.intersperse = false;
    // After "a" the word -x counts as an argument. The only argument slot is already filled, so
    // the message speaks of an invalid argument and not of an invalid option.
    EXPECT_EQ(parse(full, info, {"a", "-x"}).error(), (ParseError{"Invalid argument `-x'", {}}));
}

// Each option can be used once, and the letters of a group may come in any order. In "-aa" the
// second letter finds no option left; in "-a -ab" the first word has used up a, so the group fails
// even though b is still free. The message quotes the whole group, not the letter that failed.
TEST(CliParse, AShortGroupIsTakenWholeOrNotAtAll) {
    ParserInfo info{.parser = {.items = {Option{.shortName = 'a'}, Option{.shortName = 'b'}}}};
    EXPECT_TRUE(parse(full, info, {"-ba"}).has_value());
    EXPECT_EQ(parse(full, info, {"-aa"}).error(), (ParseError{"Invalid option `-aa'", {}}));
    EXPECT_EQ(parse(full, info, {"-a", "-ab"}).error(), (ParseError{"Invalid option `-ab'", {}}));
    // After "--" the words are arguments even with a leading dash, and this parser takes none.
    EXPECT_EQ(parse(full, info, {"--", "-a"}).error(), (ParseError{"Invalid argument `-a'", {}}));
}

}  // namespace
