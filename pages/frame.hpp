#pragma once
// What every page shares: the head with its three stylesheets, and the icon of a report type.

#include "reports/report_type.hpp"

#include <string>
#include <string_view>

namespace kelvaran::pages {

// The beginning of every page, up to the address of the third stylesheet. Each page goes on
// with its own markup, which starts by closing that link element. Built once.
const std::string& pageHead();

// The Font Awesome class that stands for a report type.
std::string_view reportIcon(reports::ReportType type);

}  // namespace kelvaran::pages
