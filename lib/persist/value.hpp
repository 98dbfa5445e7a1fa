#pragma once
// The stored value of the relational mapping layer: one value of a column or of a bound
// statement parameter, tagged with its kind.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvaran::persist {

struct Value;

struct Text {
    std::string text;  // UTF-8
    bool operator==(const Text&) const = default;
};

struct ByteString {
    std::string bytes;
    bool operator==(const ByteString&) const = default;
};

struct Int64 {
    std::int64_t value = 0;
    bool operator==(const Int64&) const = default;
};

struct Double {
    double value = 0;
    bool operator==(const Double&) const = default;
};

struct Rational {
    mpq_class value;
    bool operator==(const Rational& other) const;
};

struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
};

// A calendar date (proleptic Gregorian).
struct Date {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const Date&) const = default;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t picoseconds = 0;  // fraction of the second, 0 .. 10^12 - 1
    bool operator==(const TimeOfDay&) const = default;
};

// A stored point in time, in UTC (the mapping layer's timestamp kind; the report pages' date-times
// are pg::LocalTimestamp and reports::ChartDateTime).
struct UtcTimestamp {
    Date date;
    TimeOfDay time;
    bool operator==(const UtcTimestamp&) const = default;
};

struct Null {
    bool operator==(const Null&) const = default;
};

struct List {
    std::vector<Value> items;
    bool operator==(const List&) const;
};

struct Map {
    std::vector<std::pair<std::string, Value>> entries;  // in order, keys are texts
    bool operator==(const Map&) const;
};

struct ObjectId {
    std::string bytes;
    bool operator==(const ObjectId&) const = default;
};

// A value of a kind that only one database knows, carried as its bytes.
struct BackendSpecific {
    std::string bytes;
    bool operator==(const BackendSpecific&) const = default;
};

using ValueVariant = std::variant<Text, ByteString, Int64, Double, Rational, Boolean, Date,
                                  TimeOfDay, UtcTimestamp, Null, List, Map, ObjectId, BackendSpecific>;

struct Value : ValueVariant {
    using ValueVariant::ValueVariant;
    const ValueVariant& variant() const { return *this; }
    bool operator==(const Value& other) const { return variant() == other.variant(); }
};

using Values = std::vector<Value>;

// The one-word name of a value's kind ("Text", "Int64", "Null", ...).
std::string_view kindName(const Value& value);

// The debug text of one value: its kind's name and, for kinds with content, a space and the
// content (texts and bytes as quoted literals, negative numbers in parentheses).
std::string valueDebugText(const Value& value);

// "[" the debug texts of the values, separated by "," "]".
std::string valuesDebugText(std::span<const Value> values);
void appendValuesDebugText(std::string& out, std::span<const Value> values);

// A value read as a text column: texts unchanged, byte strings decoded as UTF-8 (ill-formed
// bytes become U+FFFD), numbers, Booleans and times as their display text. Fails with
// "Unexpected null" for a null and "Cannot convert <kind> to Text" for a list, a map, an
// object id or a backend-specific value.
std::expected<std::string, std::string> valueToText(const Value& value);

}  // namespace kelvaran::persist
