#pragma once
// The decimal text of an integer, appended to a text without a temporary string.

#include <cstdint>
#include <string>

namespace kelvaran::num {

// Appends the decimal digits of `value`, with "-" before a negative one.
void appendInteger(std::string& out, std::int64_t value);

}  // namespace kelvaran::num
