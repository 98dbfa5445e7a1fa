#pragma once
// A stored report definition and its key.

#include "lib/persist/entity.hpp"
#include "reports/report_type.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// A stored report: its key and its definition.
using ReportEntity = persist::Entity<ReportId, Report>;

// The key in the store's own form and back; both are exact.
inline persist::StoreKey toStoreKey(ReportId id) { return persist::StoreKey{id.unReportKey}; }
inline ReportId fromStoreKey(persist::StoreKey key) { return ReportId{key.unStoreKey}; }

// "ReportKey {unReportKey = StoreKey {unStoreKey = 7}}", in parentheses at function-argument
// precedence (11) or higher.
std::string showReportId(int precedence, ReportId id);

// Reads that debug text back: white space may stand between its tokens (and around the whole)
// and any part may be enclosed in parentheses. Any other text is no key.
std::optional<ReportId> readReportId(std::string_view text);

}  // namespace kelvaran::reports
