/*
 * Maps each page or asset to its path. renderPageUrl picks the text by the variant's alternative,
 * and appendPageUrl puts the escaped form into markup.
 */
#include "pages/page_url.hpp"

#include "lib/html/escape.hpp"
#include "reports/key_text.hpp"

#include <string_view>

namespace kelvaran::pages {

namespace {

// One overload for each alternative of PageUrl. std::visit needs them all, so an alternative added
// without its overload does not compile.
struct UrlText {
    std::string operator()(ReportList) const { return "/"; }
    std::string operator()(const ReportShow& u) const {
        return "/report/" + reports::encodeReportId(u.reportId);
    }
    std::string operator()(ReportCreate) const { return "/report"; }
    std::string operator()(const ReportUpdate& u) const {
        return "/report/" + reports::encodeReportId(u.reportId) + "/edit";
    }
    // The same path as ReportShow, so the address alone does not tell the two apart.
    std::string operator()(const ReportDelete& u) const {
        return "/report/" + reports::encodeReportId(u.reportId);
    }
    std::string operator()(AssetScript) const { return "/assets/js/script.js"; }
    std::string operator()(AssetChartJS) const { return "/assets/js/chart.min.js"; }
    std::string operator()(AssetStyle) const { return "/assets/css/style.css"; }
    std::string operator()(AssetFont) const { return "/assets/css/font-awesome.min.css"; }
    std::string operator()(AssetBootstrap) const { return "/assets/css/bootstrap.min.css"; }
};

}  // namespace

std::string renderPageUrl(const PageUrl& url) { return std::visit(UrlText{}, url); }

void appendPageUrl(std::string& out, const PageUrl& url) {
    // Escaped as a whole, because the text goes into quoted attributes and includes a report's
    // key.
    html::appendEscaped(out, renderPageUrl(url));
}

}  // namespace kelvaran::pages
