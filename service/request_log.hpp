#pragma once
// The handlers' log lines: "[Info] serving request /" and the like, on standard error.

#include <string_view>

namespace kelvaran::service {

// Logs "serving request " followed by the path, at level Info.
void logServingRequest(std::string_view path);

}  // namespace kelvaran::service
