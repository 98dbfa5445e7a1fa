#pragma once
// A declarative command-line parser: a program declares its commands, options and positional
// arguments as plain data, and parsing yields either what was given or a failure whose screen
// (error line, usage and help) lib/cli/help.hpp renders.
//
// Rules of the command line it reads:
// - an option is named by its whole long name ("--listen") or its short name ("-l"); long names
//   are never matched by a prefix;
// - a value-taking option takes the following argument as its value, whatever it looks like;
//   "--listen=VALUE" and "-lVALUE" join the value to the name;
// - short switches may be grouped ("-qv"); a value-taking short option may end a group ("-ql :80");
// - each option and each positional argument is taken once;
// - options may follow positional arguments (unless the program turns that off);
// - "--" ends the options: every later word is a positional argument or a command name;
// - a lone "-" is a positional argument;
// - a command that has everything it needs hands a word it cannot use back to the level above.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvaran::cli {

// An option. Without a value name it is a switch (given or not); with one it takes a value and
// is required unless it has a default.
struct Option {
    char shortName = 0;     // 0 when the option has no short name
    std::string longName{};   // empty when the option has no long name
    std::string valueName{};  // empty for a switch
    std::optional<std::string> defaultValue{};
    std::string help{};       // an option without help text is left out of the help

    bool isSwitch() const { return valueName.empty(); }
    bool isRequired() const { return !isSwitch() && !defaultValue; }
    // The name under which its value is found in `Parsed`: the long name, else the short one.
    std::string key() const;
};

// A required positional argument; its value is found in `Parsed` under its value name.
struct Argument {
    std::string valueName{};
    std::string help{};
};

using Item = std::variant<Option, Argument>;

struct Command {
    // One level of the command line: its options and arguments in declaration order, then the
    // commands among which one must be chosen (when there are any). Declared inside `Command` so
    // that its member initializers are read where `Command` is complete, as libstdc++ 12's vector
    // needs; it is used everywhere as `cli::Parser`.
    struct Parser {
        std::vector<Item> items{};
        std::vector<Command> commands{};
    };

    std::string name{};
    std::string description{};  // shown in the command list and under the command's usage line
    Parser parser{};
};

using Parser = Command::Parser;

// The description of the whole program.
struct ParserInfo {
    std::string header{};       // shown only with a failure at the top level
    std::string description{};  // shown under the top-level usage line
    std::string footer{};       // closes the help of the top level
    int failureExitCode = 1;
    bool intersperse = true;    // options may follow positional arguments
    Parser parser{};
};

struct ParserPrefs {
    bool showHelpOnError = false;  // the full help (header and option lists) with every error
    int columns = 80;              // width at which help texts are flowed
    bool backtrack = true;         // a complete command hands unusable words to the level above
};

// What a successful parse found.
struct Parsed {
    std::vector<std::string> commands;          // the chosen command at each level, outermost first
    std::map<std::string, std::string> values;  // value-taking options (given or defaulted) and arguments
    std::set<std::string> switches;             // the switches that were given

    // The value under `key`; throws std::out_of_range when there is none.
    const std::string& value(std::string_view key) const;
    bool given(std::string_view key) const { return switches.contains(std::string(key)); }
};

// A failed parse: its error line (empty when there is none) and the commands that lead to the
// level whose help accompanies it (empty for the top level).
struct ParseError {
    std::string message;
    std::vector<std::string> context;

    bool operator==(const ParseError&) const = default;
};

// Parses the arguments that follow the program name.
std::expected<Parsed, ParseError> parseArgs(const ParserPrefs& prefs, const ParserInfo& info,
                                            std::span<const std::string> args);

}  // namespace kelvaran::cli
