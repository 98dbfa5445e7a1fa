#pragma once
// The error of a query result that does not fit its report's type.

#include <exception>
#include <string>
#include <utility>

namespace kelvaran::reports {

class ConvError : public std::exception {
public:
    explicit ConvError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    // The message alone, with no prefix.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace kelvaran::reports
