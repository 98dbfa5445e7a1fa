/*
 * Turns the text the server sent for one column value into a typed Cell, or tells whether that
 * would work without keeping a result. cellFromText picks a kind from the column's type and hands
 * the text to the reader for it. The date and time readers share a Cursor and run left to right,
 * each going on where the one before stopped. A failed reader gives no description; cellFromText
 * adds the kind, the text and the type number. makesValue goes through the same kinds and must
 * agree with cellFromText, so a rule changed in one has to change in the other.
 */
#include "lib/pg/cell.hpp"

#include "lib/pg/cell_text_from_server.hpp"

#include "lib/chrono/civil.hpp"
#include "lib/num/digit_run.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace kelvaran::pg {

namespace {

constexpr std::int64_t picosPerSecond = chrono::picosPerSecond;

// The failure of a reader; cellFromText writes the description.
std::unexpected<std::string> noValue() { return std::unexpected(std::string()); }

// A left-to-right reader of the server's fixed text forms.
struct Cursor {
    std::string_view s;
    // The next unread character. It moves only past a character already checked to exist, so it
    // stays within s.size(). A failed reader does not wind it back; its callers give up the text.
    std::size_t i = 0;

    bool done() const { return i == s.size(); }
    bool peek(char c) const { return i < s.size() && s[i] == c; }
    bool eat(char c) {
        if (!peek(c)) return false;
        ++i;
        return true;
    }
    bool isDigit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

    // Between `least` and `most` decimal digits.
    bool digits(int least, int most, std::int64_t& out) {
        out = 0;
        int n = 0;
        // Stopping at `most` also keeps the sum inside 64 bits: the widest call here asks for 12
        // digits.
        while (n < most && isDigit()) {
            out = out * 10 + (s[i++] - '0');
            ++n;
        }
        // A run longer than `most` fails instead of leaving its rest to the next reader: the month
        // in 2024-123-01 takes 12, sees the 3 and refuses.
        return n >= least && !(n == most && isDigit());
    }
    bool digits(int exactly, std::int64_t& out) { return digits(exactly, exactly, out); }

    // "." and one or more digits, as picoseconds (digits beyond the twelfth are dropped); nothing
    // when no point follows.
    bool fraction(std::int64_t& picoseconds) {
        picoseconds = 0;
        if (!eat('.')) return true;
        if (!isDigit()) return false;
        // The first digit counts 10^11 picoseconds, the next a tenth of that, so .25 gives
        // 250000000000. After twelve digits scale is 0: further digits are still consumed but add
        // nothing.
        std::int64_t scale = picosPerSecond / 10;
        while (isDigit()) {
            picoseconds += (s[i++] - '0') * scale;
            scale /= 10;
        }
        return true;
    }

    // Skips the white space that the text readers allow around a value.
    void skipSpace() {
        while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    }
};

bool readDate(Cursor& c, Date& date) {
    std::int64_t year, month, day;
    if (!c.digits(4, 9, year) || !c.eat('-') || !c.digits(2, month) || !c.eat('-') ||
        !c.digits(2, day))
        return false;
    if (!chrono::validDate(year, static_cast<int>(month), static_cast<int>(day))) return false;
    // 1970-01-01 becomes 40587, its Modified Julian Day. The conversions in cell_conv.cpp subtract
    // the same constant to get back.
    date.mjd = chrono::daysFromCivil({year, static_cast<int>(month), static_cast<int>(day)}) +
               chrono::mjdOfUnixEpoch;
    return true;
}

// HH:MM:SS[.fraction]; 24:00:00 is the end of the day.
bool readClock(Cursor& c, TimeOfDay& time) {
    std::int64_t hour, minute, second, picoseconds;
    if (!c.digits(2, hour) || !c.eat(':') || !c.digits(2, minute) || !c.eat(':') ||
        !c.digits(2, second) || !c.fraction(picoseconds))
        return false;
    if (minute > 59 || second > 59) return false;
    if (hour > 24 || (hour == 24 && (minute != 0 || second != 0 || picoseconds != 0)))
        return false;
    // 12:30:00.5 becomes 45000 * 10^12 + 5 * 10^11. The largest result, for 24:00:00, is 8.64 *
    // 10^16 and fits in 64 bits.
    time.picoseconds = ((hour * 60 + minute) * 60 + second) * picosPerSecond + picoseconds;
    return true;
}

// A sign and two digits of whole hours, ending the text.
bool readOffset(Cursor& c, int& offsetMinutes) {
    // The sign must be noted before eat moves past it. -05 gives -300 minutes; +05:30 fails
    // because text is left after the two hour digits.
    const bool negative = c.peek('-');
    if (!c.eat('+') && !c.eat('-')) return false;
    std::int64_t hours;
    if (!c.digits(2, hours) || !c.done()) return false;
    offsetMinutes = static_cast<int>(negative ? -hours * 60 : hours * 60);
    return true;
}

// Leaves the end of the text to the callers: a plain timestamp must stop here, while a zoned one
// goes on with its offset.
bool readLocalTimestamp(Cursor& c, LocalTimestamp& stamp) {
    return readDate(c, stamp.date) && c.eat(' ') && readClock(c, stamp.time);
}

// [-]H...:MM:SS[.fraction], the sign applying to the whole.
bool readDuration(Cursor& c, Duration& duration) {
    const bool negative = c.eat('-');
    std::int64_t hours, minutes, seconds, picoseconds;
    // An interval with a day part, such as 1 day 02:00:00, fails at the first colon. Twelve hour
    // digits make less than 3.6 * 10^15 seconds, so the sum below cannot overflow.
    if (!c.digits(1, 12, hours) || !c.eat(':') || !c.digits(2, minutes) || !c.eat(':') ||
        !c.digits(2, seconds) || !c.fraction(picoseconds) || !c.done())
        return false;
    if (minutes > 59 || seconds > 59) return false;
    duration.seconds = (hours * 60 + minutes) * 60 + seconds;
    duration.picoseconds = picoseconds;
    // Both parts take the sign because either may be zero: -00:00:00.5 has 0 seconds, and its sign
    // survives in the picoseconds alone.
    if (negative) {
        duration.seconds = -duration.seconds;
        duration.picoseconds = -duration.picoseconds;
    }
    return true;
}

std::expected<Cell, std::string> readInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at the first character it cannot use, so 12x is caught by
    // comparing end with the end of the text.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return noValue();
    return value;
}

// [-]digits[.digits] as an exact fraction.
std::expected<Cell, std::string> readNumeric(std::string_view text) {
    Cursor c{text};
    const bool negative = c.eat('-');
    std::string digits;
    // Counts the digits after the point. 12.50 collects 1250 with scale 2, which makes 1250/100
    // and, once reduced, 25/2.
    std::size_t scale = 0;
    while (c.isDigit()) digits.push_back(c.s[c.i++]);
    if (c.eat('.')) {
        while (c.isDigit()) {
            digits.push_back(c.s[c.i++]);
            ++scale;
        }
    }
    // One digit on either side of the point is enough: 5. and .5 pass, a lone sign and NaN fail.
    // The mpz_class constructor below would throw on an empty string.
    if (digits.empty() || !c.done()) return noValue();
    mpz_class denominator;
    mpz_ui_pow_ui(denominator.get_mpz_t(), 10, scale);
    mpq_class value(mpz_class(digits, 10), denominator);
    value.canonicalize();
    if (negative) value = -value;
    return value;
}

// The reader may stop early, so the end of the text is checked here: a plain timestamp followed by
// an offset fails, and the partly filled value is dropped.
template <class T, class Reader>
std::expected<Cell, std::string> readWhole(std::string_view text, Reader reader) {
    Cursor c{text};
    T value{};
    if (!reader(c, value) || !c.done()) return noValue();
    return value;
}

// Neither this nor readZonedTimestamp checks for the end of the text, because readOffset succeeds
// only there.
std::expected<Cell, std::string> readZonedTime(std::string_view text) {
    Cursor c{text};
    ZonedTimeOfDay value;
    if (!readClock(c, value.time) || !readOffset(c, value.offsetMinutes)) return noValue();
    return value;
}

std::expected<Cell, std::string> readZonedTimestamp(std::string_view text) {
    Cursor c{text};
    ZonedTimestamp value;
    if (!readLocalTimestamp(c, value.local) || !readOffset(c, value.offsetMinutes)) return noValue();
    return value;
}

const char* kindName(CellKind kind) {
    switch (kind) {
        case CellKind::Boolean: return "boolean";
        case CellKind::Integer: return "integer";
        case CellKind::Double: return "double";
        case CellKind::Numeric: return "numeric";
        case CellKind::Date: return "date";
        case CellKind::Time: return "time";
        case CellKind::ZonedTime: return "time with time zone";
        case CellKind::Timestamp: return "timestamp";
        case CellKind::ZonedTimestamp: return "timestamp with time zone";
        case CellKind::Interval: return "interval";
        case CellKind::Text: break;
    }
    return "text";
}

// [-]digits[.digits] with at least one digit: what readNumeric reads, checked without making
// the fraction.
bool numericShape(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p != end && *p == '-') ++p;
    // Digits before and after the point are added up, so that the answer matches readNumeric: -.5
    // passes and -. fails.
    std::size_t digits = num::digitRun(p, end);
    p += digits;
    if (p != end && *p == '.') {
        ++p;
        const std::size_t fraction = num::digitRun(p, end);
        p += fraction;
        digits += fraction;
    }
    return digits > 0 && p == end;
}

template <class T, class Reader>
bool readsWhole(std::string_view text, Reader reader) {
    Cursor c{text};
    T value{};
    return reader(c, value) && c.done();
}

}  // namespace

std::expected<double, std::string> parseDouble(std::string_view text) {
    const auto failure = [&] {
        return std::unexpected("cannot read " + std::string(text) + " as a number");
    };
    Cursor c{text};
    const bool negative = c.eat('-');
    // The sign is already consumed, so -NaN reads as NaN too. Other spellings that from_chars
    // would accept, such as inf, fail at the digit test below.
    if (c.s.substr(c.i) == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (c.s.substr(c.i) == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (!c.isDigit()) return failure();
    while (c.isDigit()) ++c.i;
    if (c.eat('.')) {
        if (!c.isDigit()) return failure();
        while (c.isDigit()) ++c.i;
    }
    if (c.eat('e') || c.eat('E')) {
        if (!c.eat('+')) c.eat('-');
        if (!c.isDigit()) return failure();
        while (c.isDigit()) ++c.i;
    }
    if (!c.done()) return failure();
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value at 0 in this case, which would turn 1e999 into zero.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest is an infinity or a zero, as strtod
        // gives them.
        const std::string copy(text);
        // strtod reads up to a terminating zero, which a string_view need not have; hence the
        // copy.
        value = std::strtod(copy.c_str(), nullptr);
    }
    (void)end;
    return value;
}

std::expected<LocalTimestamp, std::string> parseLocalTimestamp(std::string_view text) {
    Cursor c{text};
    LocalTimestamp value;
    if (!readLocalTimestamp(c, value) || !c.done())
        return std::unexpected("cannot read " + std::string(text) + " as a date-time");
    return value;
}

CellKind cellKind(Oid type) {
    switch (type) {
        case types::boolean: return CellKind::Boolean;
        case types::int8: case types::int2: case types::int4: case types::oid: case types::xid:
            return CellKind::Integer;
        case types::float4: case types::float8: return CellKind::Double;
        case types::numeric: return CellKind::Numeric;
        case types::date: return CellKind::Date;
        case types::time: return CellKind::Time;
        case types::timetz: return CellKind::ZonedTime;
        case types::timestamp: case types::oldTimestamp: return CellKind::Timestamp;
        case types::timestamptz: case types::abstime: return CellKind::ZonedTimestamp;
        case types::interval: case types::reltime: case types::tinterval: return CellKind::Interval;
        // A type not listed above keeps the server's text as its cell, so reading it cannot fail.
        default: return CellKind::Text;
    }
}

std::expected<Cell, std::string> cellFromText(Oid type, std::string_view text) {
    std::expected<Cell, std::string> cell;
    const CellKind kind = cellKind(type);
    switch (kind) {
        case CellKind::Boolean:
            // This kind has no failure: a text other than 1 that does not start with t or y, in
            // either case, is false, and so is an empty one.
            return text == "1" ||
                   (!text.empty() && (text[0] == 't' || text[0] == 'T' || text[0] == 'y' ||
                                      text[0] == 'Y'));
        case CellKind::Integer:
            cell = readInteger(text);
            break;
        case CellKind::Double:
            if (auto value = parseDouble(text)) return *value;
            cell = noValue();
            break;
        case CellKind::Numeric:
            cell = readNumeric(text);
            break;
        case CellKind::Date:
            cell = readWhole<Date>(text, readDate);
            break;
        case CellKind::Time:
            cell = readWhole<TimeOfDay>(text, readClock);
            break;
        case CellKind::ZonedTime:
            cell = readZonedTime(text);
            break;
        case CellKind::Timestamp:
            cell = readWhole<LocalTimestamp>(text, readLocalTimestamp);
            break;
        case CellKind::ZonedTimestamp:
            cell = readZonedTimestamp(text);
            break;
        case CellKind::Interval:
            cell = readWhole<Duration>(text, readDuration);
            break;
        case CellKind::Text:
            return std::string(text);
    }
    if (!cell)
        return std::unexpected("cannot read the " + std::string(kindName(kind)) + " value " +
                               std::string(text) + " (type " + std::to_string(type) + ")");
    return cell;
}

bool makesValue(CellKind kind, std::string_view text) {
    switch (kind) {
        case CellKind::Date:
        case CellKind::Time:
        case CellKind::Timestamp:
            // A yes is final here; a no settles nothing and leaves the text to the full reader in
            // the second switch.
            if (plainDateTimeText(kind, text)) return true;
            break;
        default:
            break;
    }
    switch (kind) {
        case CellKind::Boolean:
        case CellKind::Text:
            // cellFromText makes a cell of these two kinds from whatever text it gets, even an
            // empty one.
            return true;
        case CellKind::Integer: {
            std::int64_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            return ec == std::errc() && end == text.data() + text.size() && !text.empty();
        }
        case CellKind::Double:
            return parseDouble(text).has_value();
        case CellKind::Numeric:
            return numericShape(text);
        case CellKind::Date:
            return readsWhole<Date>(text, readDate);
        case CellKind::Time:
            return readsWhole<TimeOfDay>(text, readClock);
        case CellKind::ZonedTime:
            return readZonedTime(text).has_value();
        case CellKind::Timestamp:
            return readsWhole<LocalTimestamp>(text, readLocalTimestamp);
        case CellKind::ZonedTimestamp: {
            Cursor c{text};
            ZonedTimestamp value;
            return readLocalTimestamp(c, value.local) && readOffset(c, value.offsetMinutes);
        }
        case CellKind::Interval:
            return readsWhole<Duration>(text, readDuration);
    }
    return true;
}

}  // namespace kelvaran::pg
