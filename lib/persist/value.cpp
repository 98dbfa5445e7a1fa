/*
 * Gives stored values two text forms. The debug text names the kind, then spells the content, and
 * recurses into lists and maps; the conversion to text gives the bare content, or an error for
 * kinds that have none. Both choose their case by visiting the value's variant and share the
 * helpers for doubles, dates and times, so a change to a helper shows in both forms.
 */
#include "lib/persist/value.hpp"

#include "lib/num/integer_text.hpp"
#include "lib/text/quoted.hpp"
#include "lib/visit/overloaded.hpp"
#include "lib/text/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvaran::persist {

bool List::operator==(const List& other) const { return items == other.items; }
// Entries are compared in their stored order, so the same pairs in another order make a different
// map.
bool Map::operator==(const Map& other) const { return entries == other.entries; }

namespace {

// GMP compares and prints fractions correctly only in lowest terms.
mpq_class canonical(const mpq_class& q) {
    // canonicalize works in place, hence the copy: 2/4 becomes 1/2 and the caller's fraction stays
    // as it was. The denominator must not be zero, which GMP treats as a division by zero.
    mpq_class copy = q;
    copy.canonicalize();
    return copy;
}

}  // namespace

bool Rational::operator==(const Rational& other) const {
    return canonical(value) == canonical(other.value);
}

namespace {

// Looked up by the variant's index, so the names must stand in the order of its alternatives. The
// size follows the variant, but a missing name would still compile and leave an empty one at the
// end.
constexpr std::array<std::string_view, std::variant_size_v<ValueVariant>> kindNames = {
    "Text", "ByteString", "Int64",     "Double", "Rational", "Boolean",  "Date",
    "TimeOfDay", "Timestamp", "Null", "List", "Map", "ObjectId", "BackendSpecific"};

// The display text of a stored double: the shortest digits that read back as it, in the
// standard library's plain form (0.01, 1e+22); not the cell text of a query result's double.
std::string storedDoubleText(double d) {
    // to_chars would spell these nan and inf, so they are handled before it.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    char digits[32];
    // The longest such text has 24 characters, as in -2.2250738585072014e-308, so the buffer
    // always holds it.
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, d).ptr);
}

std::string dateText(const Date& d) {
    char buffer[48];
    // The sign is written apart because a width of 4 would count it: year -5 gives -0005 here, but
    // would give -005 if printed with its sign.
    const int n = std::snprintf(buffer, sizeof buffer, "%s%04lld-%02d-%02d", d.year < 0 ? "-" : "",
                                static_cast<long long>(d.year < 0 ? -d.year : d.year), d.month,
                                d.day);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string timeText(const TimeOfDay& t) {
    char buffer[48];
    int n = std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    std::string out(buffer, static_cast<std::size_t>(n));
    if (t.picoseconds != 0) {
        n = std::snprintf(buffer, sizeof buffer, "%012lld", static_cast<long long>(t.picoseconds));
        std::string fraction(buffer, static_cast<std::size_t>(n));
        // The padding to 12 digits keeps the leading zeros that give the fraction its place, and
        // only trailing zeros are cut: 500000000 picoseconds become 000500000000 and then .0005.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += '.';
        out += fraction;
    }
    return out;
}

std::string timestampText(const UtcTimestamp& t) {
    return dateText(t.date) + 'T' + timeText(t.time) + 'Z';
}

// A display text that starts with a minus sign stands in parentheses inside a debug text.
void appendSigned(std::string& out, const std::string& shown) {
    // Tests the text and not a number, so -0 and -Infinity are put in parentheses as well.
    if (!shown.empty() && shown.front() == '-') {
        out += '(';
        out += shown;
        out += ')';
    } else {
        out += shown;
    }
}

// A list of the integer -3 and a null comes out as List [Int64 (-3),Null]: each nested value
// carries its own kind name, and a null adds nothing after it.
void appendValue(std::string& out, const Value& value) {
    out.append(kindName(value));
    std::visit(
        visit::Overloaded{
            [&](const Text& v) { out += ' '; text::appendQuotedLiteral(out, v.text); },
            [&](const ByteString& v) { out += ' '; text::appendQuotedBytes(out, v.bytes); },
            [&](const Int64& v) {
                out += ' ';
                // The same rule as in appendSigned, but tested on the number so that the digits go
                // straight into the output.
                if (v.value < 0) out += '(';
                num::appendInteger(out, v.value);
                if (v.value < 0) out += ')';
            },
            [&](const Double& v) { out += ' '; appendSigned(out, storedDoubleText(v.value)); },
            [&](const Rational& v) {
                // A fraction gets parentheses whatever its sign: one half is Rational (1/2), and a
                // whole 3 is Rational (3).
                out += " (";
                out += canonical(v.value).get_str();
                out += ')';
            },
            [&](const Boolean& v) { out += v.value ? " true" : " false"; },
            [&](const Date& v) { out += ' '; appendSigned(out, dateText(v)); },
            [&](const TimeOfDay& v) { out += ' '; out += timeText(v); },
            [&](const UtcTimestamp& v) { out += ' '; appendSigned(out, timestampText(v)); },
            [&](const Null&) {},
            [&](const List& v) { out += ' '; appendValuesDebugText(out, v.items); },
            [&](const Map& v) {
                out += " [";
                for (std::size_t i = 0; i < v.entries.size(); ++i) {
                    if (i != 0) out += ',';
                    out += '(';
                    text::appendQuotedLiteral(out, v.entries[i].first);
                    out += ',';
                    appendValue(out, v.entries[i].second);
                    out += ')';
                }
                out += ']';
            },
            [&](const ObjectId& v) { out += ' '; text::appendQuotedBytes(out, v.bytes); },
            [&](const BackendSpecific& v) { out += ' '; text::appendQuotedBytes(out, v.bytes); },
        },
        value.variant());
}

}  // namespace

std::string_view kindName(const Value& value) { return kindNames[value.index()]; }

std::string valueDebugText(const Value& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

// For nested lists this and appendValue call each other, so the recursion goes as deep as the
// nesting. An empty span gives [].
void appendValuesDebugText(std::string& out, std::span<const Value> values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ',';
        appendValue(out, values[i]);
    }
    out += ']';
}

std::string valuesDebugText(std::span<const Value> values) {
    std::string out;
    appendValuesDebugText(out, values);
    return out;
}

std::expected<std::string, std::string> valueToText(const Value& value) {
    using Result = std::expected<std::string, std::string>;
    // Shared by the kinds that hold other values or raw identifiers; for a list the message is
    // Cannot convert List to Text.
    const auto cannot = [&] {
        return Result(std::unexpect, "Cannot convert " + std::string(kindName(value)) + " to Text");
    };
    // Without kind name or parentheses, the integer -3 is just -3 here. A null is an error with
    // its own message, not an empty text.
    return std::visit(
        visit::Overloaded{
            [](const Text& v) -> Result { return v.text; },
            [](const ByteString& v) -> Result { return text::toValidUtf8(v.bytes); },
            [](const Int64& v) -> Result { return std::to_string(v.value); },
            [](const Double& v) -> Result { return storedDoubleText(v.value); },
            [](const Rational& v) -> Result { return canonical(v.value).get_str(); },
            [](const Boolean& v) -> Result { return v.value ? "true" : "false"; },
            [](const Date& v) -> Result { return dateText(v); },
            [](const TimeOfDay& v) -> Result { return timeText(v); },
            [](const UtcTimestamp& v) -> Result { return timestampText(v); },
            [](const Null&) -> Result { return std::unexpected("Unexpected null"); },
            [&](const List&) { return cannot(); },
            [&](const Map&) { return cannot(); },
            [&](const ObjectId&) { return cannot(); },
            [&](const BackendSpecific&) { return cannot(); },
        },
        value.variant());
}

}  // namespace kelvaran::persist
