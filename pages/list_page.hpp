#pragma once
// The start page: a "Create report" button and one linked row per report.

#include "reports/report.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kelvaran::pages {

// The report list page of `reports`, one row per element in the given order.
std::string reportListPage(const std::vector<std::pair<reports::ReportId, reports::Report>>& reports);

}  // namespace kelvaran::pages
