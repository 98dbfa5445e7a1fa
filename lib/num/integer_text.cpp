#include "lib/num/integer_text.hpp"

#include <charconv>

namespace kelvaran::num {

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];  // 19 digits and a sign at most
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace kelvaran::num
