/*
 * Splits a double into sign, digits and exponent by taking apart the scientific form that
 * std::to_chars writes, and spells such a split as text again.
 */
#include "lib/num/shortest.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kelvaran::num {

ShortestDigits shortestDigits(double x) {
    ShortestDigits result;
    // signbit also sees the sign of -0.0, which a test for x < 0 would miss.
    result.negative = std::signbit(x);
    if (x == 0) {
        result.digits.push_back('0');
        return result;
    }
    // Scientific form of the shortest round-trip digits: "d.ddde±XX" (or "de±XX").
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x),
                                   std::chars_format::scientific);
    (void)ec;  // 64 bytes always hold a double's scientific form
    const char* p = buffer;
    result.digits.push_back(*p++);
    if (*p == '.') {
        ++p;
        while (*p != 'e') result.digits.push_back(*p++);
    }
    ++p;  // 'e'
    int exponent = 0;
    // from_chars accepts a minus sign but no plus.
    if (*p == '+') ++p;
    std::from_chars(p, end, exponent);
    // The point moves from behind the first digit to before it: 12.5 is written 1.25e+01, which
    // gives digits 125 and exponent 2.
    result.exponent = exponent + 1;
    return result;
}

void appendExponentForm(std::string& out, const ShortestDigits& digits) {
    out.push_back(digits.digits[0]);
    out.push_back('.');
    if (digits.digits.size() == 1) {
        out.push_back('0');
    } else {
        out.append(digits.digits, 1);
    }
    out.push_back('e');
    char buffer[8];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, digits.exponent - 1).ptr);
}

}  // namespace kelvaran::num
