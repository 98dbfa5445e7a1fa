/*
 * Moves a report definition and its key between records and the shapes used around them: column
 * values, a whole-record map, JSON and debug text. The map reader rebuilds a row of column values
 * and passes it to the row reader, and both JSON readers share one object reader, so the checks on
 * a definition sit in one place per form. Readers hand back bad input as an error text in
 * std::expected and stop at the first failure.
 */
#include "reports/report_conv.hpp"

#include "lib/json/kind.hpp"
#include "lib/text/quoted.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace kelvaran::reports {

namespace {

// The order must match that of reportToFields, because reportFromValues and reportToStoredValue
// pair names with values by index.
constexpr std::array<std::string_view, 3> columns = {"name", "query", "variant"};

std::unexpected<std::string> fieldFailure(std::string_view column, const std::string& failure) {
    return std::unexpected("field " + std::string(column) + ": " + failure);
}

std::unexpected<std::string> notPresent(std::string_view key) {
    return std::unexpected("key " + text::quotedLiteral(key) + " not present");
}

// Reads a required text member. An absent key and a value of another kind fail with different
// messages.
std::expected<std::string, std::string> jsonText(const boost::json::object& object,
                                                 std::string_view key) {
    const auto* member = object.if_contains(key);
    if (!member) return notPresent(key);
    if (const auto* string = member->if_string()) return std::string(*string);
    return std::unexpected(json::unexpectedKind("Text", *member));
}

// An object that lacks both name and query is reported for name alone. Members other than these
// three are ignored, which lets storedReportFromJSON pass in an object that also holds an id.
std::expected<Report, std::string> reportFromObject(const boost::json::object& object) {
    auto name = jsonText(object, "name");
    if (!name) return std::unexpected(name.error());
    auto query = jsonText(object, "query");
    if (!query) return std::unexpected(query.error());
    const auto* variant = object.if_contains("variant");
    if (!variant) return notPresent("variant");
    const auto type = reportTypeFromJSON(*variant);
    if (!type) return std::unexpected(type.error());
    return Report{std::move(*name), std::move(*query), *type};
}

// A JSON number that is exactly a signed 64-bit integer.
std::optional<std::int64_t> jsonInteger(const boost::json::value& value) {
    if (const auto* n = value.if_int64()) return *n;
    if (const auto* n = value.if_uint64()) {
        // An unsigned value above 2^63 - 1 has no signed counterpart, so it is refused rather than
        // cast to a negative key.
        if (*n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*n);
        return std::nullopt;
    }
    // A whole double counts as an integer: 7.0 gives 7 and 7.5 gives none. The range is tested
    // before the cast because casting a double outside it is undefined behaviour. NaN fails the
    // first comparison and the infinities fail the range test.
    if (const auto* d = value.if_double()) {
        // -2^63 is exact as a double; 2^63 is the first value past the range.
        if (std::trunc(*d) == *d && *d >= -0x1p63 && *d < 0x1p63)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

}  // namespace

persist::Values reportToFields(const Report& report) {
    return {persist::Text{report.reportName}, persist::Text{report.reportQuery},
            reportTypeToPersist(report.reportVariant)};
}

std::expected<Report, std::string> reportFromValues(std::span<const persist::Value> values) {
    // The count comes first because the code below indexes values 0 to 2 without further checks.
    if (values.size() != columns.size())
        return std::unexpected("Report: cannot build the record from the stored values: " +
                               persist::valuesDebugText(values));
    auto name = persist::valueToText(values[0]);
    if (!name) return fieldFailure(columns[0], name.error());
    auto query = persist::valueToText(values[1]);
    if (!query) return fieldFailure(columns[1], query.error());
    const auto type = reportTypeFromPersist(values[2]);
    if (!type) return fieldFailure(columns[2], type.error());
    return Report{std::move(*name), std::move(*query), *type};
}

persist::Values reportKeyToValues(ReportId id) { return {persist::Int64{id.unReportKey}}; }

std::expected<ReportId, std::string> reportKeyFromValues(std::span<const persist::Value> values) {
    // A wrong count and a single value of another kind both fall through to the same error; a text
    // that spells a number is not converted.
    if (values.size() == 1)
        if (const auto* key = std::get_if<persist::Int64>(&values[0].variant()))
            return ReportKey(key->value);
    return std::unexpected("ReportId: expected one Int64, got " + persist::valuesDebugText(values));
}

persist::Value reportToStoredValue(const Report& report) {
    persist::Values fields = reportToFields(report);
    persist::Map map;
    // Each field is moved out once, so the fields list must not be read after this loop.
    for (std::size_t i = 0; i < columns.size(); ++i)
        map.entries.emplace_back(std::string(columns[i]), std::move(fields[i]));
    return map;
}

std::expected<Report, std::string> reportFromStoredValue(const persist::Value& value) {
    const auto* map = std::get_if<persist::Map>(&value.variant());
    if (!map)
        return std::unexpected("Report: expected a Map, got " + persist::valueDebugText(value));
    persist::Values fields;
    for (std::string_view column : columns) {
        // A column that the map lacks stays Null, so the row always has three values and the
        // conversion of that column decides the outcome. The break makes the first of several
        // entries with the same key win, and entries under other keys are never looked at.
        persist::Value found = persist::Null{};
        for (const auto& [key, stored] : map->entries) {
            if (key == column) {
                found = stored;
                break;
            }
        }
        fields.push_back(std::move(found));
    }
    return reportFromValues(fields);
}

persist::SqlType reportStoredValueSqlType() { return persist::SqlType::Text; }

boost::json::value reportToJSON(const Report& report) {
    boost::json::object object;
    object["name"] = report.reportName;
    object["query"] = report.reportQuery;
    object["variant"] = reportTypeToJSON(report.reportVariant);
    return object;
}

std::expected<Report, std::string> reportFromJSON(const boost::json::value& value) {
    const auto* object = value.if_object();
    if (!object) return std::unexpected(json::unexpectedKind("Report", value));
    return reportFromObject(*object);
}

boost::json::value storedReportToJSON(ReportId id, const Report& report) {
    boost::json::value value = reportToJSON(report);
    // The as_object call relies on reportToJSON returning an object in every case.
    value.as_object()["id"] = id.unReportKey;
    return value;
}

std::expected<ReportEntity, std::string> storedReportFromJSON(const boost::json::value& value) {
    const auto* object = value.if_object();
    if (!object) return std::unexpected(json::unexpectedKind("StoredReport", value));
    const auto* id = object->if_contains("id");
    if (!id) return notPresent("id");
    // The id is examined before the definition, so when both are wrong the error is about the id.
    const auto key = jsonInteger(*id);
    if (!key) return std::unexpected(json::unexpectedKind("ReportId", *id));
    auto report = reportFromObject(*object);
    if (!report) return std::unexpected(report.error());
    return ReportEntity{ReportKey(*key), std::move(*report)};
}

std::string showReport(int precedence, const Report& report) {
    std::string text;
    if (precedence >= 11) text += '(';
    text += "Report {reportName = ";
    // Name and query are free text and go through the quoting helper, while the type is one of
    // three fixed words and stands bare.
    text::appendQuotedLiteral(text, report.reportName);
    text += ", reportQuery = ";
    text::appendQuotedLiteral(text, report.reportQuery);
    text += ", reportVariant = ";
    text += reportTypeText(report.reportVariant);
    text += '}';
    if (precedence >= 11) text += ')';
    return text;
}

}  // namespace kelvaran::reports
