/*
 * Converts report keys to and from base-64 numerals, one digit at a time. Encoding divides by 64
 * and decoding sums from the last character backwards, so a key of 0 or more comes back unchanged.
 */
#include "reports/key_text.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace kelvaran::reports {

namespace {
constexpr std::string_view digitChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

char idDigitChar(int digit) {
    if (digit < 0 || digit > 63) throw std::out_of_range("out of range");
    return digitChars[static_cast<std::size_t>(digit)];
}

std::optional<int> idCharDigit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return std::nullopt;
}

std::string encodeReportId(ReportId id) {
    std::int64_t key = id.unReportKey;
    if (key < 0) throw std::invalid_argument("a negative report key has no text form");
    // The loop below yields no digit for 0, so zero gets its single digit here.
    if (key == 0) return std::string(1, idDigitChar(0));
    std::string text;
    // Remainders come out lowest digit first, hence the reversal: 64 gives "A", then "B", and ends
    // as "BA".
    for (; key > 0; key /= 64) text.push_back(idDigitChar(static_cast<int>(key % 64)));
    std::reverse(text.begin(), text.end());
    return text;
}

std::optional<ReportId> decodeReportId(std::string_view text) {
    // Unsigned arithmetic wraps by definition; the cast back is two's complement.
    std::uint64_t key = 0;
    std::uint64_t power = 1;  // 64^position, 0 from position 11 on
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        auto digit = idCharDigit(*it);
        // This fails the whole text even at a position whose power has already wrapped to 0.
        if (!digit) return std::nullopt;
        key += static_cast<std::uint64_t>(*digit) * power;
        power *= 64;
    }
    return ReportId{static_cast<std::int64_t>(key)};
}

}  // namespace kelvaran::reports
