#pragma once
// Every URL that a page emits, one alternative per page or asset.

#include "reports/report.hpp"

#include <string>
#include <variant>

namespace kelvaran::pages {

struct ReportList {};
struct ReportShow {
    reports::ReportId reportId;
};
struct ReportCreate {};
struct ReportUpdate {
    reports::ReportId reportId;
};
struct ReportDelete {
    reports::ReportId reportId;
};
struct AssetScript {};
struct AssetChartJS {};
struct AssetStyle {};
struct AssetFont {};
struct AssetBootstrap {};

using PageUrl = std::variant<ReportList, ReportShow, ReportCreate, ReportUpdate, ReportDelete,
                             AssetScript, AssetChartJS, AssetStyle, AssetFont, AssetBootstrap>;

// The URL text: a path only. A report's key text is appended unchanged, so a key holding "/"
// puts that "/" into the path.
std::string renderPageUrl(const PageUrl& url);

// Appends the URL text of `url`, HTML-escaped, as pages insert it into markup.
void appendPageUrl(std::string& out, const PageUrl& url);

}  // namespace kelvaran::pages
