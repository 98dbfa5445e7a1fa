#pragma once
// The screen that a failed parse prints: the error line, the header (top level only), the usage
// block and the lists of options and commands, separated by empty lines.

#include "lib/cli/parser.hpp"

#include <string>
#include <string_view>

namespace kelvaran::cli {

// The whole text for standard error, ending in a newline.
std::string renderFailure(const ParserPrefs& prefs, const ParserInfo& info, std::string_view programName,
                          const ParseError& error);

}  // namespace kelvaran::cli
