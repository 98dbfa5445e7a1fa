#pragma once
// The shortest decimal digits of a double: the fewest significant digits that read back as
// exactly the same double (the closest such when there are several). Both the JSON writer and
// the text form of query values spell doubles from these digits.

#include <string>

namespace kelvaran::num {

// |x| = 0.d1 d2 ... dn × 10^exponent, with d1 != 0. For zero the digits are "0" and the
// exponent 0. Only for finite doubles.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

ShortestDigits shortestDigits(double x);

// Appends the exponent form of the digits without sign: d1 "." the other digits (or "0") "e" and
// exponent - 1, as in 1.0e-2 or 1.23456785e7.
void appendExponentForm(std::string& out, const ShortestDigits& digits);

}  // namespace kelvaran::num
