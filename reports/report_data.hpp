#pragma once
// The shaped result of running a report.

#include "lib/pg/text_rows.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvaran::reports {

// The date-time of a progress row as the chart is given it: a calendar date and a clock time with
// picosecond fraction, no zone (a server's pg::LocalTimestamp in calendar fields).
struct ChartDateTime {
    std::int64_t year = 1858;
    int month = 11;
    int day = 17;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t picoseconds = 0;  // fraction of the second, 0 .. 10^12 - 1

    bool operator==(const ChartDateTime&) const = default;
};

// The rows' cell texts lie in one flat buffer (pg::TextRows), which the view page writes from.
struct TableData {
    std::vector<std::string> columns;
    pg::TextRows rows;

    bool operator==(const TableData&) const = default;
};

struct ProgressData {
    std::vector<std::string> labels;
    std::vector<std::pair<ChartDateTime, std::vector<double>>> rows;

    bool operator==(const ProgressData&) const = default;
};

struct RatioData {
    std::vector<std::pair<std::string, double>> rows;

    bool operator==(const RatioData&) const = default;
};

using ReportData = std::variant<TableData, ProgressData, RatioData>;

inline const TableData emptyTableData{};

}  // namespace kelvaran::reports
