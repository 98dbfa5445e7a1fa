#include "lib/pg/cell_text_from_server.hpp"

#include "lib/chrono/civil.hpp"
#include "lib/num/digit_run.hpp"
#include "lib/pg/cell_conv.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kelvaran::pg {

namespace {

// Two decimal digits as a number, or -1.
int twoDigits(const char* p) {
    const unsigned high = static_cast<unsigned char>(p[0]) - unsigned{'0'};
    const unsigned low = static_cast<unsigned char>(p[1]) - unsigned{'0'};
    return high < 10 && low < 10 ? static_cast<int>(high * 10 + low) : -1;
}

// "YYYY-MM-DD" of a real day at the start of the text.
bool plainDate(std::string_view t) {
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
    const int century = twoDigits(t.data());
    const int year = twoDigits(t.data() + 2);
    const int month = twoDigits(t.data() + 5);
    const int day = twoDigits(t.data() + 8);
    if (century < 0 || year < 0) return false;
    // Every month has its first 28 days.
    if (month >= 1 && month <= 12 && day >= 1 && day <= 28) return true;
    return chrono::validDate(century * 100 + year, month, day);
}

// "HH:MM:SS" before 24:00, then nothing or a point and 1 to 12 digits, the last not 0 (as the
// cell text writes the fraction): the whole text.
bool plainClock(std::string_view t) {
    if (t.size() < 8 || t[2] != ':' || t[5] != ':') return false;
    const int hour = twoDigits(t.data());
    const int minute = twoDigits(t.data() + 3);
    const int second = twoDigits(t.data() + 6);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
    t.remove_prefix(8);
    if (t.empty()) return true;
    if (t.size() < 2 || t.size() > 13 || t[0] != '.' || t.back() == '0') return false;
    for (const char c : t.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

__extension__ typedef unsigned __int128 Wide;

// Writes the decimal digits of `value` ending just before `end`; returns where they start.
char* digitsBefore(char* end, std::uint64_t value) {
    do {
        *--end = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return end;
}

// The same for a value of at most 10^38, whose digits above the lowest 19 fit in 64 bits: a
// division of 128 bits is dear, so only one is made.
char* wideDigitsBefore(char* end, Wide value) {
    constexpr std::uint64_t tenTo19 = 10'000'000'000'000'000'000ULL;
    if (value <= std::numeric_limits<std::uint64_t>::max()) {
        return digitsBefore(end, static_cast<std::uint64_t>(value));
    }
    std::uint64_t low = static_cast<std::uint64_t>(value % tenTo19);
    for (int k = 0; k < 19; ++k) {
        *--end = static_cast<char>('0' + static_cast<int>(low % 10));
        low /= 10;
    }
    return digitsBefore(end, static_cast<std::uint64_t>(value / tenTo19));
}

// Writes the decimal digits of `value` at `p`; returns their end.
char* writeDigits(char* p, std::uint64_t value) { return std::to_chars(p, p + 20, value).ptr; }
char* writeDigits(char* p, Wide value) {
    if (value <= std::numeric_limits<std::uint64_t>::max()) return writeDigits(p, static_cast<std::uint64_t>(value));
    char digits[40];
    char* const end = digits + sizeof digits;
    const char* const start = wideDigitsBefore(end, value);
    std::memcpy(p, start, static_cast<std::size_t>(end - start));
    return p + (end - start);
}

// Appends the text of the fraction numerator / 10^scale, negated when `negative`: in lowest terms,
// as "n % d", or "(-n) % d". `Unsigned` holds both numerator and 10^scale (64 bits, the cheaper,
// for scales up to 19; 128 bits up to 38).
template <class Unsigned>
void appendDecimalFraction(std::string& out, bool negative, Unsigned numerator, int scale) {
    // The denominator 10^scale has only the prime factors 2 and 5: taking out the ones the
    // numerator shares leaves the fraction in lowest terms, as the gcd would.
    int twos = scale;
    int fives = scale;
    if (numerator == 0) {
        twos = fives = 0;
    } else {
        while (twos > 0 && (numerator & 1) == 0) {
            numerator >>= 1;
            --twos;
        }
        while (fives > 0 && numerator % 5 == 0) {
            numerator /= 5;
            --fives;
        }
    }
    Unsigned denominator = 1;
    for (int k = 0; k < twos; ++k) denominator *= 2;
    for (int k = 0; k < fives; ++k) denominator *= 5;
    // Written once into a buffer, each number at most 39 digits.
    char buffer[96];
    char* p = buffer;
    const bool parenthesised = negative && numerator != 0;
    if (parenthesised) {
        *p++ = '(';
        *p++ = '-';
    }
    p = writeDigits(p, numerator);
    if (parenthesised) *p++ = ')';
    for (const char c : {' ', '%', ' '}) *p++ = c;
    p = writeDigits(p, denominator);
    out.append(buffer, p);
}

// Appends the fraction text of a numeric's server text ([-]digits[.digits]) when its digits,
// leading zeros aside, and its scale both stay within 38 places, so that the numerator and
// 10^scale fit in 128 bits; false otherwise, and for any other text, which the exact path then
// reads.
bool appendSmallNumeric(std::string& out, std::string_view text) {
    constexpr int maxDigits = 38;  // 10^38 < 2^128
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    {
        // Most numerics have at most 19 digits, whose value fits in 64 bits.
        const char* const end = text.data() + text.size();
        const char* const whole = text.data() + i;
        const std::size_t wholeDigits = num::digitRun(whole, end);
        const char* const point = whole + wholeDigits;
        const bool hasPoint = point != end && *point == '.';
        const char* const fraction = hasPoint ? point + 1 : point;
        const std::size_t fractionDigits = hasPoint ? num::digitRun(fraction, end) : 0;
        const std::size_t digits = wholeDigits + fractionDigits;
        if (fraction + fractionDigits == end && digits > 0 && digits <= 19) {
            std::uint64_t value = 0;
            for (const char* p = whole; p != point; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
            for (const char* p = fraction; p != end; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
            appendDecimalFraction(out, negative, value, static_cast<int>(fractionDigits));
            return true;
        }
    }
    Wide numerator = 0;
    int significant = 0;
    int scale = 0;
    bool anyDigit = false;
    bool afterPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        anyDigit = true;
        if (afterPoint && ++scale > maxDigits) return false;
        if (numerator == 0 && c == '0') continue;
        if (++significant > maxDigits) return false;
        numerator = numerator * 10 + static_cast<unsigned>(c - '0');
    }
    if (!anyDigit) return false;
    appendDecimalFraction(out, negative, numerator, scale);
    return true;
}

}  // namespace

bool plainDateTimeText(CellKind kind, std::string_view text) {
    switch (kind) {
        case CellKind::Date:
            return text.size() == 10 && plainDate(text);
        case CellKind::Time:
            return plainClock(text);
        case CellKind::Timestamp:
            return text.size() > 10 && text[10] == ' ' && plainDate(text) && plainClock(text.substr(11));
        default:
            return false;
    }
}

std::expected<std::string, std::string> cellTextFromServer(Oid type, std::string_view text) {
    std::string out;
    if (!appendCellTextFromServer(out, type, text)) {
        return std::unexpected(cellFromText(type, text).error());
    }
    return out;
}

bool appendCellTextFromServer(std::string& out, Oid type, std::string_view text) {
    const CellKind kind = cellKind(type);
    switch (kind) {
        case CellKind::Text:
            out += text;
            return true;
        case CellKind::Numeric:
            if (appendSmallNumeric(out, text)) return true;
            break;
        case CellKind::Date:
        case CellKind::Time:
        case CellKind::Timestamp:
            if (plainDateTimeText(kind, text)) {
                out += text;
                return true;
            }
            break;
        default:
            break;
    }
    auto cell = cellFromText(type, text);
    return cell && appendCellText(out, *cell);
}

}  // namespace kelvaran::pg
