/*
 * Compares the report list page byte for byte with expected HTML. The page is the common head, a
 * fixed top with the create link, one row per report in the given order, and a fixed end; an empty
 * list leaves out just the rows.
 */
#include "pages/frame.hpp"
#include "pages/list_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using kelvaran::pages::pageHead;
using kelvaran::pages::reportListPage;
using kelvaran::reports::Report;
using kelvaran::reports::ReportId;
using kelvaran::reports::ReportKey;
using kelvaran::reports::ReportType;

namespace {

// Begins with a closing quote because the text of pageHead ends inside an attribute, which the
// page itself has to finish.
const std::string top =
    "\">\n</head>\n<body><div class=\"container\"><div class=\"page-header\"><div class=\"pull-right\">"
    "<a class=\"btn btn-lg btn-primary\" href=\"/report\"><span class=\"fa fa-plus\"> Create report"
    "</span>\n</a>\n</div>\n<h1>Reports</h1>\n</div>\n</div>\n<div class=\"container\">";
const std::string end = "</div>\n</body>\n</html>\n";

}  // namespace

TEST(ReportListPage, EmptyListKeepsAnEmptyRowContainer) {
    EXPECT_EQ(reportListPage({}), pageHead() + top + end);
}

TEST(ReportListPage, OneRowPerReportInTheGivenOrder) {
    // Key 63 stands twice and the keys are unsorted, so merging or sorting would show. The titles
    // cover markup characters, non-ASCII text and an empty title.
    const std::vector<std::pair<ReportId, Report>> reports = {
        {ReportKey(63), {"<b>&", "select 1", ReportType::Table}},
        {ReportKey(0), {"<>&\"'", "", ReportType::Ratio}},
        {ReportKey(62), {"\xC3\xBC\xE4\xB8\xAD", "", ReportType::Progress}},
        {ReportKey(63), {"", "", ReportType::Table}},
    };
    // Keys 63 and 62 have the texts "/" and "+", which go into the link unescaped, hence
    // "/report//". The type picks the icon, and the query text "select 1" appears nowhere.
    const std::string rows =
        "<div class=\"row\"><a class=\"col-md-12 report\" href=\"/report//\"><h3><span class=\"fa "
        "fa-table\"></span>\n&lt;b&gt;&amp;</h3>\n</a>\n</div>\n"
        "<div class=\"row\"><a class=\"col-md-12 report\" href=\"/report/A\"><h3><span class=\"fa "
        "fa-pie-chart\"></span>\n&lt;&gt;&amp;&quot;&#39;</h3>\n</a>\n</div>\n"
        "<div class=\"row\"><a class=\"col-md-12 report\" href=\"/report/+\"><h3><span class=\"fa "
        "fa-line-chart\"></span>\n\xC3\xBC\xE4\xB8\xAD</h3>\n</a>\n</div>\n"
        "<div class=\"row\"><a class=\"col-md-12 report\" href=\"/report//\"><h3><span class=\"fa "
        "fa-table\"></span>\n</h3>\n</a>\n</div>\n";
    EXPECT_EQ(reportListPage(reports), pageHead() + top + rows + end);
}
