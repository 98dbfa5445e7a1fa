#pragma once
// The page of one report: its heading with the "Edit report" button, then its result as a
// table or a chart, or the error that running it raised.

#include "reports/report.hpp"
#include "reports/report_data.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kelvaran::pages {

// The view page. With an error text the body is an alert box holding it; without one the body
// shows `data`, followed by the chart call when the report is a progress or ratio report.
// Throws std::runtime_error when a table's HTML does not come out at the size measured for it
// (see appendTable), rather than give a page whose parts overwrote each other.
std::string reportPage(std::optional<std::string_view> error, reports::ReportId id,
                       const reports::Report& report, const reports::ReportData& data);

// The same, taking `data` over: a table's rows are dropped as they are written, so that a large
// table and its page are never both held in full.
std::string reportPage(std::optional<std::string_view> error, reports::ReportId id,
                       const reports::Report& report, reports::ReportData&& data);

// The view page of a report whose run gave `data` (taken over by the second form).
std::string reportShowPage(reports::ReportId id, const reports::Report& report,
                           const reports::ReportData& data);
std::string reportShowPage(reports::ReportId id, const reports::Report& report,
                           reports::ReportData&& data);

// The view page of a report whose run failed with `error`; the heading shows the empty report.
std::string reportErrorPage(reports::ReportId id, std::string_view error);

}  // namespace kelvaran::pages
