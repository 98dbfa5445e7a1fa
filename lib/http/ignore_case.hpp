#pragma once
// Comparison of protocol names without regard to case: header field names, media types and their
// parameter names are case-insensitive in HTTP.

#include <string_view>

namespace kelvaran::http {

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case; every
// other byte must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kelvaran::http
