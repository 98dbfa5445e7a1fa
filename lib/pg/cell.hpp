#pragma once
// The value of one cell of a query result, made from the server's text by its column's type.

#include "lib/pg/type_oids.hpp"

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace kelvaran::pg {

struct Null {
    bool operator==(const Null&) const = default;
};

// A calendar date as its Modified Julian Day number (days since 1858-11-17).
struct Date {
    std::int64_t mjd = 0;
    bool operator==(const Date&) const = default;
};

// A time of day as picoseconds since midnight (24:00:00 is allowed, as the server allows it).
struct TimeOfDay {
    std::int64_t picoseconds = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// Offsets from UTC are whole hours; they are kept in minutes.
struct ZonedTimeOfDay {
    TimeOfDay time;
    int offsetMinutes = 0;
    bool operator==(const ZonedTimeOfDay&) const = default;
};

// A value of the server's timestamp without time zone: a day and a clock time, no zone. Report
// runs turn it into a progress row's reports::ChartDateTime; the store's timestamps are
// persist::UtcTimestamp.
struct LocalTimestamp {
    Date date;
    TimeOfDay time;
    bool operator==(const LocalTimestamp&) const = default;
};

// A value of the server's timestamp with time zone: the server's own clock time and its offset.
struct ZonedTimestamp {
    LocalTimestamp local;
    int offsetMinutes = 0;
    bool operator==(const ZonedTimestamp&) const = default;
};

// A signed length of time: whole seconds and a picosecond fraction, both carrying the sign.
struct Duration {
    std::int64_t seconds = 0;
    std::int64_t picoseconds = 0;  // -10^12 < picoseconds < 10^12, same sign as seconds
    bool operator==(const Duration&) const = default;
};

// integer kinds are std::int64_t (oid and xid reach 4294967295), real kinds double, numeric
// an exact fraction in lowest terms, every other type the server's text.
using Cell = std::variant<Null, bool, std::int64_t, double, mpq_class, Date, TimeOfDay,
                          ZonedTimeOfDay, LocalTimestamp, ZonedTimestamp, Duration, std::string>;

// The kind of value that a column of a PostgreSQL type holds.
enum class CellKind {
    Boolean, Integer, Double, Numeric, Date, Time, ZonedTime, Timestamp, ZonedTimestamp, Interval,
    Text,
};
CellKind cellKind(Oid type);

// Makes the cell of a column of type `type` from the server's text form of the value (a NULL
// is made by the caller). Fails with a description when the text makes no value of that kind
// (a numeric NaN, an interval with days, a date of infinity, an offset of 5:30 ...).
std::expected<Cell, std::string> cellFromText(Oid type, std::string_view text);

// Whether cellFromText makes a value of the kind from the text, decided without making it (and
// without allocating): the check that a result's texts need while they are read.
bool makesValue(CellKind kind, std::string_view text);

// The readers that both the server texts and the conversions of text cells use.

// [-]digits[.digits][(e|E)[+|-]digits], or NaN, Infinity, -Infinity; nothing else around it.
std::expected<double, std::string> parseDouble(std::string_view text);
// YYYY-MM-DD HH:MM:SS[.fraction], nothing else around it.
std::expected<LocalTimestamp, std::string> parseLocalTimestamp(std::string_view text);

}  // namespace kelvaran::pg
