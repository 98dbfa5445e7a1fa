/*
 * Compares rendered report pages with expected HTML, put together in page order: head and heading,
 * result container, table or canvas, closing tags. Table and error pages must match to the byte.
 * Chart pages are cut around their data, so that the script call is compared as text and the JSON
 * by its parsed value. The tests share the string constants and helpers below, so a change to the
 * page's markup is made there once.
 */
#include "pages/frame.hpp"
#include "pages/view_page.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>
#include <string>

using namespace kelvaran::pages;
using namespace kelvaran::reports;

namespace {

// The page up to the heading's icon class, for the report with key text `key`.
std::string top(const std::string& key) {
    // pageHead() ends inside an attribute value, which the first characters here close. Its own
    // text is taken as it comes, so these tests do not pin it.
    return pageHead() +
           "\">\n<script src=\"/assets/js/chart.min.js\"></script>\n</head>\n<body>"
           "<div class=\"container\"><div class=\"page-header\"><div class=\"pull-right\">"
           "<a class=\"btn btn-lg btn-default\" href=\"/report/" + key + "/edit\">"
           "<span class=\"fa fa-pencil\"></span>\nEdit report</a>\n</div>\n"
           "<h1><a href=\"/\">Reports</a>\n/\n<span class=\"fa ";
}

// The name is inserted as given, so a caller passes it already escaped.
std::string heading(const std::string& key, const std::string& icon, const std::string& name) {
    return top(key) + icon + "\"></span>\n" + name + "</h1>\n</div>\n</div>\n";
}

// Opens two div elements, which resultEnd closes again; the canvas or table goes between them.
const std::string resultStart = "<div class=\"container adjust\"><div class=\"row\">";
const std::string resultEnd = "</div>\n</div>\n";
const std::string end = "</body>\n</html>\n";
const std::string progressCanvas =
    "<div class=\"col-md-12\" id=\"chart-space\"><canvas id=\"chart\" width=\"1200\" "
    "height=\"600\"></canvas>\n</div>\n";
const std::string ratioCanvas =
    "<div class=\"col-md-offset-1 col-md-10\" id=\"chart-space\"><canvas id=\"chart\" "
    "width=\"1000\" height=\"750\"></canvas>\n</div>\n<div class=\"col-md-4 vcenter\" "
    "id=\"chart-legend\"></div>\n";

// Splits a chart page after its canvas into the call around the data and the data's text.
struct ChartCall {
    // From the end of the prefix up to and including "data: ".
    std::string before;
    std::string json;
    std::string after;
};
// A wrong prefix is recorded as a failure without stopping. When the data mark is not found, the
// result is empty, so the callers' comparisons fail instead of substr throwing on a bad position.
ChartCall splitChartCall(const std::string& page, const std::string& prefix) {
    const std::string dataMark = "\",\ndata: ";
    const std::string endMark = "});</script>\n" + end;
    EXPECT_EQ(page.substr(0, prefix.size()), prefix);
    const std::size_t data = page.find(dataMark, prefix.size());
    if (data == std::string::npos || page.size() < endMark.size()) return {};
    const std::size_t json = data + dataMark.size();
    return {page.substr(prefix.size(), json - prefix.size()),
            page.substr(json, page.size() - endMark.size() - json),
            page.substr(page.size() - endMark.size())};
}

}  // namespace

TEST(ReportViewPage, ErrorFormShowsTheEmptyReportAndTheEscapedText) {
    // Key texts are base64 digits: 63 is the last one, a slash, and it goes into the edit link
    // unescaped. With no report to show, the heading falls back to the table icon and an empty
    // name.
    const std::string page = reportErrorPage(ReportKey(63), "execute: <bad> & \"worse\" 'x'");
    EXPECT_EQ(page, heading("/", "fa-table", "") +
                        "<div class=\"container\"><div class=\"alert alert-danger\" role=\"alert\">"
                        "execute: &lt;bad&gt; &amp; &quot;worse&quot; &#39;x&#39;</div>\n</div>\n" +
                        end);
}

TEST(ReportViewPage, ErrorTextWinsOverDataAndWritesNoChartCall) {
    const Report report{"Sales", "select 1", ReportType::Progress};
    // The data matches the report's type, so only the error text can be what keeps the canvas and
    // the script out of the page.
    const ProgressData data{{"a"}, {}};
    EXPECT_EQ(reportPage("no", ReportKey(1), report, data),
              heading("B", "fa-line-chart", "Sales") +
                  "<div class=\"container\"><div class=\"alert alert-danger\" role=\"alert\">no"
                  "</div>\n</div>\n" + end);
}

TEST(ReportViewPage, TableWithEscapedNamesAndCellsAndNoScript) {
    const Report report{"T<&>", "select", ReportType::Table};
    // The last row has one cell for three columns and is written with just that cell, not padded.
    // The ü passes through as its UTF-8 bytes, and the empty cell still gets its td.
    const TableData data{{"a<b", "\xC3\xBC", "'q'"},
                         {{"1", "x&y", "\"z\""}, {"", std::string(5000, 'w'), "3"}, {"short"}}};
    EXPECT_EQ(reportShowPage(ReportKey(62), report, data),
              heading("+", "fa-table", "T&lt;&amp;&gt;") + resultStart +
                  "<table class=\"table table-striped table-hover\"><thead><tr>"
                  "<th> a&lt;b</th>\n<th> \xC3\xBC</th>\n<th> &#39;q&#39;</th>\n"
                  "</tr>\n</thead>\n<tbody>"
                  "<tr><td>1</td>\n<td>x&amp;y</td>\n<td>&quot;z&quot;</td>\n</tr>\n"
                  "<tr><td></td>\n<td>" + std::string(5000, 'w') + "</td>\n<td>3</td>\n</tr>\n"
                  "<tr><td>short</td>\n</tr>\n"
                  "</tbody>\n</table>\n" + resultEnd + end);
}

// A large table's rows are measured and written in parts at the same time; the page is the same
// rows in order, whether the table is kept or taken over.
TEST(ReportViewPage, LargeTableWrittenInPartsKeepsItsRowsInOrder) {
    const Report report{"Big", "select", ReportType::Table};
    TableData data{{"n", "t"}, {}};
    std::string rows;
    for (int i = 0; i < 70000; ++i) {
        const std::string n = std::to_string(i);
        // Every seventh row needs escaping, which makes its HTML longer than its text: row 7 holds
        // <7&>. The others vary from 0 to 49 characters, so row 50 has an empty cell.
        const std::string text = i % 7 == 0 ? "<" + n + "&>" : std::string(static_cast<std::size_t>(i % 50), 'x');
        // The cell count and the total text length are given before any cell is written, so they
        // must match the cells that follow: for row 7, 2 cells and 1 + 4 bytes.
        kelvaran::pg::TextRows::RowWriter writer = data.rows.addRow(2, n.size() + text.size());
        writer.cell(n);
        writer.cell(text);
        rows += "<tr><td>" + n + "</td>\n<td>" +
                (i % 7 == 0 ? "&lt;" + n + "&amp;&gt;" : text) + "</td>\n</tr>\n";
    }
    // Guards the test itself: with too few chunks the table might not be split, and the order of
    // parts would go untested.
    ASSERT_GT(data.rows.chunkCount(), 4u);
    const std::string expected =
        heading("D", "fa-table", "Big") + resultStart +
        "<table class=\"table table-striped table-hover\"><thead><tr><th> n</th>\n<th> t</th>\n"
        "</tr>\n</thead>\n<tbody>" + rows + "</tbody>\n</table>\n" + resultEnd + end;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two pages of several megabytes.
    EXPECT_TRUE(reportShowPage(ReportKey(3), report, data) == expected);
    // This call has to come last, because it gives the rows away; the call above needs them
    // intact.
    EXPECT_TRUE(reportShowPage(ReportKey(3), report, ReportData(std::move(data))) == expected);
}

// Without columns or rows the table keeps its frame: an empty header row and an empty body.
TEST(ReportViewPage, TableWithoutColumnsOrRows) {
    EXPECT_EQ(reportShowPage(ReportKey(0), Report{"E", "", ReportType::Table}, emptyTableData),
              heading("A", "fa-table", "E") + resultStart +
                  "<table class=\"table table-striped table-hover\"><thead><tr></tr>\n</thead>\n"
                  "<tbody></tbody>\n</table>\n" + resultEnd + end);
}

TEST(ReportViewPage, ProgressCanvasAndChartCallWithScriptSafeJson) {
    const Report report{"P", "q", ReportType::Progress};
    // The last number of the time is a fraction in units of 10^-12 seconds: 500000000000 is half a
    // second, expected below as 09.5 without trailing zeros. NaN has no JSON form and is expected
    // as null.
    const ProgressData data{{"a</script><b>", "b"},
                            {{ChartDateTime{2016, 3, 1, 14, 5, 9, 500000000000},
                              {1.5, std::numeric_limits<double>::quiet_NaN()}}}};
    const std::string page = reportShowPage(ReportKey(1), report, data);
    const ChartCall call = splitChartCall(page, heading("B", "fa-line-chart", "P") + resultStart +
                                                    progressCanvas + resultEnd);
    EXPECT_EQ(call.before,
              "<script src=\"/assets/js/script.js\"></script>\n<script>renderChart({type: "
              "\"progress\",\ndata: ");
    EXPECT_EQ(call.json.find('<'), std::string::npos);
    EXPECT_NE(call.json.find("a\\u003c/script>\\u003cb>"), std::string::npos);
    EXPECT_EQ(boost::json::parse(call.json),
              boost::json::parse(R"({"labels":["a</script><b>","b"],)"
                                 R"("rows":[{"timestamp":"2016-03-01T14:05:09.5","values":[1.5,null]}]})"));
}

TEST(ReportViewPage, RatioCanvasLegendAndChartCall) {
    const Report report{"R", "q", ReportType::Ratio};
    const RatioData data{{{"</script><script>alert(1)</script>", 2.0}, {"\xC3\xA9/", 0.5}}};
    // Key 64 is 1 * 64 + 0, so its text is BA, with the most significant digit first.
    const std::string page = reportShowPage(ReportKey(64), report, data);
    const ChartCall call = splitChartCall(page, heading("BA", "fa-pie-chart", "R") + resultStart +
                                                    ratioCanvas + resultEnd);
    EXPECT_EQ(call.before,
              "<script src=\"/assets/js/script.js\"></script>\n<script>renderChart({type: "
              "\"ratio\",\ndata: ");
    EXPECT_EQ(call.json.find('<'), std::string::npos);
    // Boost.JSON does not hold the integer 2 equal to the double 2.0, so this also requires the
    // value 2.0 to be written as a plain 2.
    EXPECT_EQ(boost::json::parse(call.json),
              boost::json::parse(R"({"rows":[{"label":"</script><script>alert(1)</script>","value":2},)"
                                 R"({"label":"\u00e9/","value":0.5}]})"));
}

// The heading's icon follows the report's type as well, so the page expected here pairs the table
// icon with a progress canvas.
TEST(ReportViewPage, DataDecidesTheBodyAndTheTypeDecidesTheScript) {
    // Progress data on a table report: the canvas without a chart call.
    EXPECT_EQ(reportShowPage(ReportKey(1), Report{"X", "", ReportType::Table}, ProgressData{}),
              heading("B", "fa-table", "X") + resultStart + progressCanvas + resultEnd + end);
}
