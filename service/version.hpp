#pragma once
// The `version` command.

namespace kelvaran::service {

// Writes "Version 0.1.0.0" and a newline to standard output.
void printVersion();

}  // namespace kelvaran::service
