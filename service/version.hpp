#pragma once
// The `version` command.

#include <string>
#include <string_view>

namespace kelvaran::service {

// "Version 0.1.0.0" and a newline.
std::string versionLine();

// Writes the version line to standard output. When that write fails the program ends with a
// message on standard error and exit status 1 (cli::writeOutput).
void printVersion(std::string_view programName);

}  // namespace kelvaran::service
