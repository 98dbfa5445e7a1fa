#pragma once
// The error of the SQL access layer: what the PostgreSQL client library or server reported.

#include <exception>
#include <string>
#include <utility>

namespace kelvaran::pg {

class SqlError : public std::exception {
public:
    SqlError(std::string state, int nativeError, std::string message)
        : state_(std::move(state)), nativeError_(nativeError), message_(std::move(message)) {}

    // The SQLSTATE code ("" when there is none, as for a failed connect).
    const std::string& state() const { return state_; }
    // The client library's status number of the failed connection or result.
    int nativeError() const { return nativeError_; }
    const std::string& message() const { return message_; }

    // The message alone: this is what users are shown.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string state_;
    int nativeError_;
    std::string message_;
};

// The three parts for a diagnostic line, texts as quoted literals:
//     SqlError {state = "", nativeError = 1, message = "connect: ...\n"}
std::string sqlErrorDebugText(const SqlError& error);

}  // namespace kelvaran::pg
