#include "lib/pg/cell_conv.hpp"

#include "lib/chrono/civil.hpp"
#include "lib/num/digit_run.hpp"
#include "lib/num/integer_text.hpp"
#include "lib/num/shortest.hpp"
#include "lib/visit/overloaded.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace kelvaran::pg {

namespace {

constexpr std::int64_t picosPerSecond = chrono::picosPerSecond;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

void appendTimeOfDay(std::string& out, TimeOfDay time) {
    const std::int64_t seconds = time.picoseconds / picosPerSecond;
    chrono::appendClock(out, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                        static_cast<int>(seconds % 60), time.picoseconds % picosPerSecond);
}

void appendLocalTimestamp(std::string& out, const LocalTimestamp& stamp) {
    chrono::appendDate(out, chrono::civilFromDays(stamp.date.mjd - chrono::mjdOfUnixEpoch));
    out.push_back(' ');
    appendTimeOfDay(out, stamp.time);
}

// " +HHMM" / " -HHMM".
void appendOffset(std::string& out, int offsetMinutes) {
    out.push_back(' ');
    out.push_back(offsetMinutes < 0 ? '-' : '+');
    const int magnitude = std::abs(offsetMinutes);
    const int hhmm = magnitude / 60 * 100 + magnitude % 60;
    if (hhmm < 1000) out.push_back('0');
    if (hhmm < 100) out.push_back('0');
    if (hhmm < 10) out.push_back('0');
    num::appendInteger(out, hhmm);
}

void appendFraction(std::string& out, const mpq_class& value) {
    const bool negative = sgn(value) < 0;
    if (negative) out.push_back('(');
    out += value.get_num().get_str();
    if (negative) out.push_back(')');
    out += " % ";
    out += value.get_den().get_str();
}

void appendDuration(std::string& out, const Duration& duration) {
    if (duration.seconds < 0 || duration.picoseconds < 0) out.push_back('-');
    num::appendInteger(out, std::abs(duration.seconds));
    chrono::appendFraction(out, std::abs(duration.picoseconds));
}

// seconds + picoseconds / 10^12 as the nearest double.
double secondsDouble(std::int64_t seconds, std::int64_t picoseconds) {
    if (picoseconds == 0) return static_cast<double>(seconds);
    const mpz_class total = mpz_class(static_cast<long>(seconds)) * static_cast<long>(picosPerSecond) +
                            mpz_class(static_cast<long>(picoseconds));
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, 12);
    mpq_class value(total, scale);
    value.canonicalize();
    return nearestDouble(value);
}

const std::unexpected<std::string> noText{"NULL has no text form"};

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

double nearestDouble(const mpq_class& value) {
    const int sign = sgn(value);
    if (sign == 0) return 0.0;
    mpz_class n = abs(value.get_num());
    mpz_class d = value.get_den();
    // Scale so that the quotient has 55 or 56 bits: 53 kept, the rest and the remainder decide
    // the rounding.
    const long shift = 55 - (static_cast<long>(mpz_sizeinbase(n.get_mpz_t(), 2)) -
                             static_cast<long>(mpz_sizeinbase(d.get_mpz_t(), 2)));
    if (shift > 0) {
        n <<= static_cast<mp_bitcnt_t>(shift);
    } else if (shift < 0) {
        d <<= static_cast<mp_bitcnt_t>(-shift);
    }
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    // 53 bits are kept, fewer when the result is subnormal: its last bit is then worth 2^-1074,
    // and rounding once to 53 bits and again in ldexp could round a value just above a tie down.
    const long drop = std::max(static_cast<long>(mpz_sizeinbase(q.get_mpz_t(), 2)) - 53, shift - 1074);
    mpz_class kept = q >> static_cast<mp_bitcnt_t>(drop);
    const mpz_class rest = q - (kept << static_cast<mp_bitcnt_t>(drop));
    const mpz_class half = mpz_class(1) << static_cast<mp_bitcnt_t>(drop - 1);
    if (rest > half || (rest == half && (r != 0 || mpz_odd_p(kept.get_mpz_t())))) ++kept;
    const double mantissa = kept.get_d();  // at most 2^53: exact
    return sign * std::ldexp(mantissa, static_cast<int>(drop - shift));
}

std::string doubleCellText(double x) {
    std::string out;
    appendDoubleCellText(out, x);
    return out;
}

void appendDoubleCellText(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-Infinity" : "Infinity";
        return;
    }
    const num::ShortestDigits d = num::shortestDigits(x);
    if (d.negative) out.push_back('-');
    if (x == 0) {
        out += "0.0";
        return;
    }
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    if (e == 0) {
        out += "0.";
        out += d.digits;
    } else if (e > 0 && e <= 7) {
        if (n <= e) {
            out += d.digits;
            out.append(static_cast<std::size_t>(e - n), '0');
            out += ".0";
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(e));
            out.push_back('.');
            out.append(d.digits, static_cast<std::size_t>(e));
        }
    } else {
        num::appendExponentForm(out, d);
    }
}

std::expected<double, std::string> readNumber(std::string_view text) {
    return parseDouble(trimLeft(text));
}

std::expected<LocalTimestamp, std::string> readDateTime(std::string_view text) {
    text = trimLeft(text);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return parseLocalTimestamp(text);
}

bool appendCellText(std::string& out, const Cell& cell) {
    return std::visit(
        visit::Overloaded{
            [](const Null&) { return false; },
            [&](bool b) {
                out += b ? "True" : "False";
                return true;
            },
            [&](std::int64_t i) {
                num::appendInteger(out, i);
                return true;
            },
            [&](double x) {
                appendDoubleCellText(out, x);
                return true;
            },
            [&](const mpq_class& q) {
                appendFraction(out, q);
                return true;
            },
            [&](const Date& date) {
                chrono::appendDate(out, chrono::civilFromDays(date.mjd - chrono::mjdOfUnixEpoch));
                return true;
            },
            [&](const TimeOfDay& time) {
                appendTimeOfDay(out, time);
                return true;
            },
            [&](const ZonedTimeOfDay& time) {
                appendTimeOfDay(out, time.time);
                appendOffset(out, time.offsetMinutes);
                return true;
            },
            [&](const LocalTimestamp& stamp) {
                appendLocalTimestamp(out, stamp);
                return true;
            },
            [&](const ZonedTimestamp& stamp) {
                appendLocalTimestamp(out, stamp.local);
                appendOffset(out, stamp.offsetMinutes);
                return true;
            },
            [&](const Duration& duration) {
                appendDuration(out, duration);
                return true;
            },
            [&](const std::string& text) {
                out += text;
                return true;
            },
        },
        cell);
}

std::expected<std::string, std::string> cellText(const Cell& cell) {
    std::string out;
    if (!appendCellText(out, cell)) return noText;
    return out;
}

std::expected<std::string, std::string> cellText(Cell&& cell) {
    if (auto* text = std::get_if<std::string>(&cell)) return std::move(*text);
    return cellText(static_cast<const Cell&>(cell));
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

std::expected<double, std::string> cellDouble(const Cell& cell) {
    using Result = std::expected<double, std::string>;
    const auto no = [](const char* kind) -> Result {
        return std::unexpected(std::string(kind) + " is not a number");
    };
    return std::visit(
        visit::Overloaded{
            [&](const Null&) { return no("NULL"); },
            [](bool b) -> Result { return b ? 1.0 : 0.0; },
            [](std::int64_t i) -> Result { return static_cast<double>(i); },
            [](double x) -> Result { return x; },
            [](const mpq_class& q) -> Result { return nearestDouble(q); },
            [](const Date& date) -> Result { return static_cast<double>(date.mjd); },
            [](const TimeOfDay& time) -> Result {
                return secondsDouble(time.picoseconds / picosPerSecond,
                                     time.picoseconds % picosPerSecond);
            },
            [&](const ZonedTimeOfDay&) { return no("a time of day with offset"); },
            [&](const LocalTimestamp&) { return no("a local date-time"); },
            [](const ZonedTimestamp& stamp) -> Result {
                const std::int64_t days = stamp.local.date.mjd - chrono::mjdOfUnixEpoch;
                const std::int64_t clock = stamp.local.time.picoseconds;
                const std::int64_t seconds = days * 86400 + clock / picosPerSecond -
                                             std::int64_t{stamp.offsetMinutes} * 60;
                return secondsDouble(seconds, clock % picosPerSecond);
            },
            [](const Duration& duration) -> Result {
                return secondsDouble(duration.seconds, duration.picoseconds);
            },
            [](const std::string& text) -> Result { return readNumber(text); },
        },
        cell);
}

std::expected<LocalTimestamp, std::string> cellLocalTimestamp(const Cell& cell) {
    if (const auto* stamp = std::get_if<LocalTimestamp>(&cell)) return *stamp;
    if (const auto* stamp = std::get_if<ZonedTimestamp>(&cell)) return stamp->local;
    if (const auto* text = std::get_if<std::string>(&cell)) return readDateTime(*text);
    return std::unexpected(std::string("not a date-time"));
}

}  // namespace kelvaran::pg
