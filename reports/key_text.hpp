#pragma once
// The text form of a report key in URLs: the key as a base-64 numeral, most significant digit
// first, with the digits A-Z a-z 0-9 + / (values 0 to 63). It is a positional numeral, not the
// base64 encoding of the key's bytes: no padding, no leading "A" digits.

#include "reports/report.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kelvaran::reports {

// The key text of a key that is 0 or positive; throws std::invalid_argument for a negative key,
// which has no text form (no stored key is negative).
std::string encodeReportId(ReportId id);

// The key of any text: none when a character is outside the digit alphabet; otherwise the sum
// of digit * 64^position (position 0 at the end) in wrapping 64-bit arithmetic, so leading
// digits beyond the eleventh from the end count for nothing and the eleventh can make the key
// negative. The empty text gives key 0.
std::optional<ReportId> decodeReportId(std::string_view text);

// The character of a digit value; throws std::out_of_range("out of range") outside 0..63.
char idDigitChar(int digit);

// The digit value of a character, or none outside the alphabet.
std::optional<int> idCharDigit(char c);

}  // namespace kelvaran::reports
