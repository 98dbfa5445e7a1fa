/*
 * Converts finished cells to display text, to a double or to a local date-time. appendCellText
 * holds the text form of each kind and cellText wraps it for callers that want a string of their
 * own. cellDouble and cellLocalTimestamp take typed cells directly and send text cells through
 * readNumber and readDateTime, which trim white space and then use the strict parsers of cell.cpp.
 * A kind with no sensible result gives a failure, or false from appendCellText.
 */
#include "lib/pg/cell_conv.hpp"

#include "lib/chrono/civil.hpp"
#include "lib/num/integer_text.hpp"
#include "lib/num/nearest_double.hpp"
#include "lib/num/shortest.hpp"
#include "lib/visit/overloaded.hpp"

#include <cmath>
#include <cstdlib>

namespace kelvaran::pg {

namespace {

constexpr std::int64_t picosPerSecond = chrono::picosPerSecond;

// The range from tab to carriage return also covers newline, vertical tab and form feed, whatever
// the locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

void appendTimeOfDay(std::string& out, TimeOfDay time) {
    // 45296 seconds split into 12, 34 and 56. The end of the day, 86400 seconds, comes out as hour
    // 24 and is not wrapped to 0.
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
    // Puts hours and minutes side by side as one decimal number: 330 minutes give 5 * 100 + 30 =
    // 530, which the lines below pad to 0530. Zero gets three zeros and its own digit.
    const int hhmm = magnitude / 60 * 100 + magnitude % 60;
    if (hhmm < 1000) out.push_back('0');
    if (hhmm < 100) out.push_back('0');
    if (hhmm < 10) out.push_back('0');
    num::appendInteger(out, hhmm);
}

// Minus five halves is written as (-5) % 2, and a whole number keeps its denominator, as in 3 % 1.
void appendFraction(std::string& out, const mpq_class& value) {
    const bool negative = sgn(value) < 0;
    if (negative) out.push_back('(');
    out += value.get_num().get_str();
    if (negative) out.push_back(')');
    out += " % ";
    out += value.get_den().get_str();
}

void appendDuration(std::string& out, const Duration& duration) {
    // Either part may be zero, so both are asked for the sign; minus half a second has 0 in
    // seconds.
    if (duration.seconds < 0 || duration.picoseconds < 0) out.push_back('-');
    num::appendInteger(out, std::abs(duration.seconds));
    chrono::appendFraction(out, std::abs(duration.picoseconds));
}

// seconds + picoseconds / 10^12 as the nearest double.
double secondsDouble(std::int64_t seconds, std::int64_t picoseconds) {
    if (picoseconds == 0) return static_cast<double>(seconds);
    // The sum is made exactly, so that rounding happens once, in nearestDouble. Big integers are
    // needed because a count of picoseconds outgrows 64 bits after about 9.2 million seconds, or
    // some 106 days.
    const mpz_class total = mpz_class(static_cast<long>(seconds)) * static_cast<long>(picosPerSecond) +
                            mpz_class(static_cast<long>(picoseconds));
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, 12);
    mpq_class value(total, scale);
    value.canonicalize();
    return num::nearestDouble(value);
}

const std::unexpected<std::string> noText{"NULL has no text form"};

}  // namespace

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
    // The digits stand behind a decimal point and are scaled by 10^exponent: 1234.5 is 12345 with
    // exponent 4. Values from 0.1 up to, but not including, 10^7 are written plainly, the rest in
    // exponent form. NaN and the infinities have no digits and are dealt with first.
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
        // Too few digits to reach the point: 100 has the digit 1 and exponent 3, so two zeros and
        // .0 follow, giving 100.0.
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

// Only leading white space is dropped; parseDouble refuses a number with a space after it.
// readDateTime trims both ends.
std::expected<double, std::string> readNumber(std::string_view text) {
    return parseDouble(trimLeft(text));
}

std::expected<LocalTimestamp, std::string> readDateTime(std::string_view text) {
    text = trimLeft(text);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return parseLocalTimestamp(text);
}

// Returns false for a null and leaves out untouched, so the caller can tell a null from an empty
// text.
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
    // Takes the string out of a text cell without copying it; the caller's cell should not be read
    // afterwards.
    if (auto* text = std::get_if<std::string>(&cell)) return std::move(*text);
    return cellText(static_cast<const Cell&>(cell));
}

std::expected<double, std::string> cellDouble(const Cell& cell) {
    using Result = std::expected<double, std::string>;
    // The return type is spelled out because std::visit needs the same type from each handler.
    const auto no = [](const char* kind) -> Result {
        return std::unexpected(std::string(kind) + " is not a number");
    };
    return std::visit(
        visit::Overloaded{
            [&](const Null&) { return no("NULL"); },
            [](bool b) -> Result { return b ? 1.0 : 0.0; },
            [](std::int64_t i) -> Result { return static_cast<double>(i); },
            [](double x) -> Result { return x; },
            [](const mpq_class& q) -> Result { return num::nearestDouble(q); },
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
                // Seconds since 1970-01-01 00:00 UTC. The offset is subtracted because a zone
                // ahead of UTC shows a later clock: 1970-01-02 02:00:00+02 gives 86400 + 7200 -
                // 7200 = 86400. A date cell, by contrast, gives its Modified Julian Day number.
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
    // Keeps the clock time as the server wrote it and drops the offset: 12:00:00+02 stays 12:00:00
    // and is not moved to UTC.
    if (const auto* stamp = std::get_if<ZonedTimestamp>(&cell)) return stamp->local;
    if (const auto* text = std::get_if<std::string>(&cell)) return readDateTime(*text);
    return std::unexpected(std::string("not a date-time"));
}

}  // namespace kelvaran::pg
