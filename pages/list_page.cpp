/*
 * Writes the report list in two passes over the same vector: the first adds up the space the rows
 * are likely to need, the second appends them. The part above the rows is the same for each
 * request and is kept in a static string.
 */
#include "pages/list_page.hpp"

#include "lib/html/escape.hpp"
#include "pages/frame.hpp"
#include "pages/page_url.hpp"

#include <string_view>

namespace kelvaran::pages {

namespace {

const std::string& listPageTop() {
    static const std::string top = [] {
        // Copied so that the shared head stays unchanged; the next append closes its open href.
        std::string out = pageHead();
        out += "\">\n</head>\n<body><div class=\"container\"><div class=\"page-header\">"
               "<div class=\"pull-right\"><a class=\"btn btn-lg btn-primary\" href=\"";
        appendPageUrl(out, ReportCreate{});
        out += "\"><span class=\"fa fa-plus\"> Create report</span>\n</a>\n</div>\n"
               "<h1>Reports</h1>\n</div>\n</div>\n<div class=\"container\">";
        return out;
    }();
    return top;
}

constexpr std::string_view rowStart = "<div class=\"row\"><a class=\"col-md-12 report\" href=\"";
// The row pieces are split where a value goes in: the address before this one, the icon class
// after it.
constexpr std::string_view rowIcon = "\"><h3><span class=\"fa ";
constexpr std::string_view rowName = "\"></span>\n";
constexpr std::string_view rowEnd = "</h3>\n</a>\n</div>\n";
constexpr std::string_view pageEnd = "</div>\n</body>\n</html>\n";

}  // namespace

std::string reportListPage(const std::vector<std::pair<reports::ReportId, reports::Report>>& reports) {
    const std::string& top = listPageTop();
    // Room for every row with an unescaped name and a long key, so that the common page is
    // written without growing.
    constexpr std::size_t rowFixed =
        rowStart.size() + rowIcon.size() + rowName.size() + rowEnd.size() + 32;
    std::size_t size = top.size() + pageEnd.size();
    for (const auto& [id, report] : reports) size += rowFixed + report.reportName.size();

    std::string out;
    // Names that grow in escaping, or long addresses, can exceed this room; the string then
    // reallocates and the text is the same.
    out.reserve(size);
    out += top;
    // With no reports the loop adds nothing, and the page consists of the heading, the button and
    // an empty container.
    for (const auto& [id, report] : reports) {
        out += rowStart;
        appendPageUrl(out, ReportShow{id});
        out += rowIcon;
        html::appendEscaped(out, reportIcon(report.reportVariant));
        out += rowName;
        html::appendEscaped(out, report.reportName);
        out += rowEnd;
    }
    out += pageEnd;
    return out;
}

}  // namespace kelvaran::pages
