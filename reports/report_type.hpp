#pragma once
// The kind of a report: how its query's result is shaped and shown. Outside the program a
// report type exists only as its word, "table", "progress" or "ratio"; these are the
// conversions between the type and its outside forms.

#include "lib/persist/entity.hpp"
#include "lib/persist/value.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaran::reports {

enum class ReportType { Table, Progress, Ratio };

// "table", "progress" or "ratio".
std::string_view reportTypeText(ReportType type);

struct ReportTypeReading {
    ReportType type;
    std::size_t end;  // the position just after what was read
    bool operator==(const ReportTypeReading&) const = default;
};

// Reads one report type at `start`: white space, then either a word or "(" a reading (to any
// depth), white space and ")". Stops right after the word or the last ")"; whatever follows,
// trailing white space included, is left unread.
std::optional<ReportTypeReading> readReportType(std::u32string_view input, std::size_t start = 0);

// A request parameter: one reading that takes the whole text. Leading white space and
// enclosing parentheses are fine; any trailing character makes it fail.
std::expected<ReportType, std::string> parseReportTypeParam(std::string_view text);

// The parameter split at every ",", each piece read as above; the first failure wins.
std::expected<std::vector<ReportType>, std::string> parseReportTypeParamList(std::string_view text);

// The stored form: a text holding the word, in a text column.
persist::Value reportTypeToPersist(ReportType type);
std::expected<ReportType, std::string> reportTypeFromPersist(const persist::Value& value);
persist::SqlType reportTypeSqlType();

// The JSON form: a string holding the word.
boost::json::value reportTypeToJSON(ReportType type);
std::expected<ReportType, std::string> reportTypeFromJSON(const boost::json::value& value);

}  // namespace kelvaran::reports
