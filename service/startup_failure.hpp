#pragma once
// Failures that end the program before it serves, and how they are printed.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvaran::service {

// A failure caused by what the user gave; its text is "user error (" + message + ")".
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error("user error (" + message + ")") {}
};

// Flushes standard output, writes programName + ": " + text and a newline to standard error and
// ends the process with status 1.
[[noreturn]] void exitWithFailure(std::string_view programName, std::string_view text);

}  // namespace kelvaran::service
