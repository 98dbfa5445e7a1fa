/*
 * Writes the page of a single report: its heading, then either an error box or the result as a
 * table or chart. The public functions all end in writePage, which first makes the chart JSON and
 * measures the table, then reserves the string, and only then writes. That order matters when the
 * caller gives its data away, since the table's rows are dropped during the writing and could not
 * be measured afterwards.
 */
#include "pages/view_page.hpp"

#include "lib/html/escape.hpp"
#include "pages/frame.hpp"
#include "pages/page_url.hpp"
#include "pages/table_html.hpp"
#include "reports/report_data_json.hpp"
#include "reports/report_type.hpp"
#include "reports/store_ops.hpp"

#include <type_traits>
#include <variant>

namespace kelvaran::pages {

namespace {

// Serves all report types, so the chart library is linked on table and error pages as well. It
// stops inside the href of the edit link.
const std::string& viewPageTop() {
    static const std::string top = [] {
        std::string out = pageHead();
        out += "\">\n<script src=\"";
        appendPageUrl(out, AssetChartJS{});
        out += "\"></script>\n</head>\n<body><div class=\"container\"><div class=\"page-header\">"
               "<div class=\"pull-right\"><a class=\"btn btn-lg btn-default\" href=\"";
        return out;
    }();
    return top;
}

// Stops inside the string literal for the chart type; chartData closes that literal and starts the
// data property, and chartEnd closes the call.
const std::string& chartScriptStart() {
    static const std::string start = [] {
        std::string out = "<script src=\"";
        appendPageUrl(out, AssetScript{});
        out += "\"></script>\n<script>renderChart({type: \"";
        return out;
    }();
    return start;
}

constexpr std::string_view headingIcon =
    "\"><span class=\"fa fa-pencil\"></span>\nEdit report</a>\n</div>\n"
    "<h1><a href=\"/\">Reports</a>\n/\n<span class=\"fa ";
constexpr std::string_view headingName = "\"></span>\n";
constexpr std::string_view headingEnd = "</h1>\n</div>\n</div>\n";

constexpr std::string_view errorStart =
    "<div class=\"container\"><div class=\"alert alert-danger\" role=\"alert\">";
constexpr std::string_view errorEnd = "</div>\n</div>\n";

constexpr std::string_view resultStart = "<div class=\"container adjust\"><div class=\"row\">";
constexpr std::string_view resultEnd = "</div>\n</div>\n";

constexpr std::string_view progressCanvas =
    "<div class=\"col-md-12\" id=\"chart-space\"><canvas id=\"chart\" width=\"1200\" "
    "height=\"600\"></canvas>\n</div>\n";
constexpr std::string_view ratioCanvas =
    "<div class=\"col-md-offset-1 col-md-10\" id=\"chart-space\"><canvas id=\"chart\" "
    "width=\"1000\" height=\"750\"></canvas>\n</div>\n"
    "<div class=\"col-md-4 vcenter\" id=\"chart-legend\"></div>\n";

constexpr std::string_view chartData = "\",\ndata: ";
constexpr std::string_view chartEnd = "});</script>\n";

constexpr std::string_view pageEnd = "</body>\n</html>\n";

// Appends JSON text inside a script element: every "<" becomes the JSON escape \u003c, which
// reads as the same value but can never start "</script>".
void appendScriptJson(std::string& out, std::string_view json) {
    std::size_t runStart = 0;
    for (std::size_t i = json.find('<'); i != std::string_view::npos; i = json.find('<', runStart)) {
        out.append(json.data() + runStart, i - runStart);
        out += "\\u003c";
        runStart = i + 1;
    }
    out.append(json.data() + runStart, json.size() - runStart);
}

// The page; with `consume` (the table of `data`) the table's rows are dropped as they are written.
std::string writePage(std::optional<std::string_view> error, reports::ReportId id,
                      const reports::Report& report, const reports::ReportData& data,
                      pg::TextRows* consume) {
    // The script depends on the report's type, while the markup inside the result depends on the
    // shape of the data. An error turns the script off for any type.
    const bool chart = !error && report.reportVariant != reports::ReportType::Table;
    // The chart JSON is made first so that the page can be reserved at its full size.
    const std::string json = chart ? reports::reportDataToJSON(data) : std::string();

    const std::string& top = viewPageTop();
    std::size_t size = top.size() + 64 + headingIcon.size() + headingName.size() +
                       html::escapedSize(report.reportName) + headingEnd.size() + pageEnd.size();
    // Stays empty unless the data holds a table. The visitor below uses it just in its table
    // branch, so it has been filled by then.
    TablePlan tablePlan;
    if (error) {
        size += errorStart.size() + error->size() + errorEnd.size();
    } else {
        // The ratio canvas is the longer of the two, so counting it covers either chart; for a
        // table it is spare room.
        size += resultStart.size() + resultEnd.size() + ratioCanvas.size();
        if (const auto* table = std::get_if<reports::TableData>(&data)) {
            tablePlan = planTable(*table);
            size += tablePlan.size;
        }
        if (chart) size += chartScriptStart().size() + 16 + chartData.size() + json.size() + chartEnd.size();
    }

    std::string out;
    out.reserve(size);
    out += top;
    appendPageUrl(out, ReportUpdate{id});
    out += headingIcon;
    html::appendEscaped(out, reportIcon(report.reportVariant));
    out += headingName;
    html::appendEscaped(out, report.reportName);
    out += headingEnd;

    if (error) {
        out += errorStart;
        html::appendEscaped(out, *error);
        out += errorEnd;
    } else {
        out += resultStart;
        // A shape that is neither a table nor progress data falls into the last branch and gets
        // the ratio canvas.
        std::visit(
            [&out, &tablePlan, consume](const auto& shaped) {
                using T = std::decay_t<decltype(shaped)>;
                if constexpr (std::is_same_v<T, reports::TableData>) {
                    // Writes by the plan made above from the same rows. If it throws, the
                    // exception leaves writePage and no partial page is returned.
                    appendTable(out, shaped, tablePlan, consume);
                } else if constexpr (std::is_same_v<T, reports::ProgressData>) {
                    out += progressCanvas;
                } else {
                    out += ratioCanvas;
                }
            },
            data);
        out += resultEnd;
        // Placed after the canvas, so that the element is already in the document when the browser
        // runs the script.
        if (chart) {
            out += chartScriptStart();
            html::appendEscaped(out, reports::reportTypeText(report.reportVariant));
            out += chartData;
            appendScriptJson(out, json);
            out += chartEnd;
        }
    }
    out += pageEnd;
    return out;
}

}  // namespace

// The data stays the caller's, so there is nothing to consume and the rows remain whole.
std::string reportPage(std::optional<std::string_view> error, reports::ReportId id,
                       const reports::Report& report, const reports::ReportData& data) {
    return writePage(error, id, report, data, nullptr);
}

std::string reportPage(std::optional<std::string_view> error, reports::ReportId id,
                       const reports::Report& report, reports::ReportData&& data) {
    auto* table = std::get_if<reports::TableData>(&data);
    // The pointer leads into data itself, so the rows the page is written from are the ones
    // dropped. With an error no table is written, and a null pointer leaves the rows alone; the
    // same holds when data has no table.
    return writePage(error, id, report, data, table && !error ? &table->rows : nullptr);
}

std::string reportShowPage(reports::ReportId id, const reports::Report& report,
                           const reports::ReportData& data) {
    return reportPage(std::nullopt, id, report, data);
}

std::string reportShowPage(reports::ReportId id, const reports::Report& report,
                           reports::ReportData&& data) {
    // A named rvalue reference is an lvalue, so without std::move this would choose the const
    // overload and keep the rows in memory beside the page.
    return reportPage(std::nullopt, id, report, std::move(data));
}

std::string reportErrorPage(reports::ReportId id, std::string_view error) {
    // The empty report fills the heading, while the edit link still carries the real id. The table
    // data merely completes the call, as writePage does not look into it when an error is set.
    return reportPage(error, id, reports::emptyReport(), reports::emptyTableData);
}

}  // namespace kelvaran::pages
