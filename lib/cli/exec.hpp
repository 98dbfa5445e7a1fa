#pragma once
// Running the parser over the process arguments: a failure is printed and ends the process.

#include "lib/cli/parser.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvaran::cli {

// The last component of the path a program was started by ("/usr/bin/tool" gives "tool").
std::string programNameFrom(std::string_view path);

// The arguments after the program name.
std::vector<std::string> argumentsOf(int argc, const char* const* argv);

// Writes `text` to standard output whole. When the write fails (a full disk, a closed stream),
// the program name, ": standard output: " and the reason go to standard error and the process
// ends with the program's failure exit status: output that was lost is no success.
void writeOutput(const ParserInfo& info, std::string_view programName, std::string_view text);

// Parses `args`; on failure writes the failure screen to standard error (nothing to standard
// output) and ends the process with the program's failure exit status.
Parsed execParser(const ParserPrefs& prefs, const ParserInfo& info, std::string_view programName,
                  const std::vector<std::string>& args);

}  // namespace kelvaran::cli
