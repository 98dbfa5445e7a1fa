/*
 * Copies the path into a string because a literal and a view cannot be joined.
 */
#include "service/request_log.hpp"

#include "lib/http/handler.hpp"

#include <string>

namespace kelvaran::service {

void logServingRequest(std::string_view path) {
    http::log(http::LogLevel::Info, "serving request " + std::string(path));
}

}  // namespace kelvaran::service
