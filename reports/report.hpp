#pragma once
// A stored report definition and its key.

#include "reports/report_type.hpp"

#include <compare>
#include <cstdint>
#include <string>

namespace kelvaran::reports {

struct Report {
    std::string reportName;
    std::string reportQuery;
    ReportType reportVariant = ReportType::Table;

    bool operator==(const Report&) const = default;
};

// The row id of a stored report.
struct ReportId {
    std::int64_t unReportKey = 0;

    auto operator<=>(const ReportId&) const = default;
};

inline ReportId ReportKey(std::int64_t key) { return ReportId{key}; }

}  // namespace kelvaran::reports
