#pragma once
// A report definition and its key to and from the forms that other layers use: the column
// values of a store row, the key's stored value, the whole-record stored form, JSON, and the
// debug text of a definition.

#include "lib/persist/entity.hpp"
#include "lib/persist/value.hpp"
#include "reports/report.hpp"

#include <boost/json/fwd.hpp>

#include <expected>
#include <span>
#include <string>

namespace kelvaran::reports {

// The three column values in column order: name, query and the type's word, all texts.
persist::Values reportToFields(const Report& report);

// Builds a report from exactly three column values, examined in the order name, query,
// variant; the first failure is the result ("field <column>: <failure>").
std::expected<Report, std::string> reportFromValues(std::span<const persist::Value> values);

// The key's stored values: the one 64-bit integer.
persist::Values reportKeyToValues(ReportId id);
std::expected<ReportId, std::string> reportKeyFromValues(std::span<const persist::Value> values);

// The whole record as one map value: ("name", name), ("query", query), ("variant", word);
// kept in a text column.
persist::Value reportToStoredValue(const Report& report);
std::expected<Report, std::string> reportFromStoredValue(const persist::Value& value);
persist::SqlType reportStoredValueSqlType();

// {"name": ..., "query": ..., "variant": ...}, and the same with "id" for a stored report.
boost::json::value reportToJSON(const Report& report);
std::expected<Report, std::string> reportFromJSON(const boost::json::value& value);
boost::json::value storedReportToJSON(ReportId id, const Report& report);
std::expected<ReportEntity, std::string> storedReportFromJSON(const boost::json::value& value);

// Report {reportName = "...", reportQuery = "...", reportVariant = table}, in parentheses at
// function-argument precedence (11) or higher.
std::string showReport(int precedence, const Report& report);

}  // namespace kelvaran::reports
