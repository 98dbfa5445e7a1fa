/*
 * Builds the two form pages by joining fixed markup with addresses and escaped report fields. Many
 * pieces end inside an open attribute, and the next piece after the address or value starts with
 * the closing quote, so the order of the appends is part of the markup. The text that does not
 * depend on a report is built once and kept in function-local statics; the edit page is put
 * together anew for each call from that text and the constants below.
 */
#include "pages/form_pages.hpp"

#include "lib/html/escape.hpp"
#include "pages/frame.hpp"
#include "pages/page_url.hpp"
#include "reports/report_type.hpp"

#include <string_view>

namespace kelvaran::pages {

namespace {

using reports::ReportType;

// The form-page header up to the address of the Cancel link.
std::string formPageTop() {
    // A copy, because pageHead returns a reference to text that other pages share. The first thing
    // appended closes the href that the head leaves open.
    std::string out = pageHead();
    out += "\">\n</head>\n<body><div class=\"container\"><div class=\"page-header\">"
           "<div class=\"pull-right\"><div class=\"btn-group\"><a class=\"btn btn-lg btn-default\" href=\"";
    return out;
}

// The end of both form pages, from the address of the browser script on.
std::string formPageEnd() {
    std::string out;
    // Comes first without markup of its own, because the text before it ends in an open src
    // attribute. The closing form tag further on ends the create form or the update form,
    // whichever page this is.
    appendPageUrl(out, AssetScript{});
    out += "\"></script>\n<script>allowTextareaTabs();</script>\n</form>\n</body>\n</html>\n";
    return out;
}

const std::string& editPageTop() {
    // Initialised at the first call, which C++ makes once even when several threads arrive
    // together. Later edit pages copy from the same string.
    static const std::string top = formPageTop();
    return top;
}

const std::string& editPageEnd() {
    static const std::string end = formPageEnd();
    return end;
}

// The buttons stand in the page header, outside both forms, and reach them through their form
// attributes. The ids named here must stay equal to those in deleteForm and updateForm, or a
// button submits nothing.
constexpr std::string_view editButtons =
    "\"><span class=\"fa fa-caret-left\"></span>\nCancel</a>\n"
    "<button class=\"btn btn-lg btn-danger\" type=\"submit\" form=\"delete-form\">"
    "<span class=\"fa fa-trash\"></span>\nDelete</button>\n"
    "<button class=\"btn btn-lg btn-primary\" type=\"submit\" form=\"update-form\">"
    "<span class=\"fa fa-save\"></span>\nUpdate</button>\n</div>\n</div>\n"
    "<h1><a href=\"/\">Reports</a>\n/\n<span class=\"fa ";
constexpr std::string_view editName = "\"></span>\n";
constexpr std::string_view deleteForm =
    "</h1>\n</div>\n</div>\n<form method=\"DELETE\" id=\"delete-form\" action=\"";
// Ends the delete form before the update form opens, since HTML forms cannot be nested.
constexpr std::string_view updateForm =
    "\"><input type=\"hidden\" name=\"delete\" value=\"1\">\n</form>\n"
    "<form method=\"POST\" id=\"update-form\" action=\"";
constexpr std::string_view nameValue =
    "\"><div class=\"container\"><div class=\"row\"><div class=\"col-md-12\">\n"
    "<div class=\"form-group\"><label for=\"name\">Name (unique)</label>\n"
    "<input class=\"form-control input-lg\" type=\"text\" name=\"name\" placeholder=\"Name\" "
    "minlength=\"3\" required value=\"";
constexpr std::string_view variantSelect =
    "\">\n</div>\n<div class=\"form-group\"><label for=\"variant\">Type</label>\n"
    "<select class=\"form-control input-lg\" name=\"variant\" required>";
constexpr std::string_view queryText =
    "</select>\n</div>\n<div class=\"form-group\"><label for=\"query\">Query</label>\n"
    "<textarea class=\"form-control input-lg\" name=\"query\" minlength=\"3\" required rows=\"15\">";
// Stops inside the script's src attribute, which editPageEnd continues.
constexpr std::string_view formEnd =
    "</textarea>\n</div>\n</div>\n</div>\n</div>\n<script src=\"";

struct Option {
    ReportType type;
    std::string_view word;
};
// The array order is the order in the select box. The options carry no value attribute, so the
// word shown is also the text submitted as the variant field. The create page writes the same
// three words by hand, so a change here has to be made there too.
constexpr Option options[] = {
    {ReportType::Table, "table"}, {ReportType::Progress, "progress"}, {ReportType::Ratio, "ratio"}};

}  // namespace

const std::string& reportCreatePage() {
    static const std::string page = [] {
        std::string out = formPageTop();
        appendPageUrl(out, ReportList{});
        out += "\"><span class=\"fa fa-caret-left\"></span>\nCancel</a>\n"
               "<button class=\"btn btn-lg btn-primary\" type=\"submit\" form=\"create-form\">"
               "<span class=\"fa fa-plus\"></span>\nCreate</button>\n</div>\n</div>\n"
               "<h1><a href=\"/\">Reports</a>\n/\nNew</h1>\n</div>\n</div>\n"
               "<form method=\"POST\" id=\"create-form\" action=\"";
        appendPageUrl(out, ReportCreate{});
        out += "\"><div class=\"container\"><div class=\"row\"><div class=\"col-md-12\">\n";
        out += "<div class=\"form-group\"><label for=\"name\">Name (unique)</label>\n"
               "<input class=\"form-control input-lg\" type=\"text\" name=\"name\" "
               "placeholder=\"Name\" minlength=\"3\" required>\n</div>\n";
        out += "<div class=\"form-group\"><label for=\"variant\">Type</label>\n"
               "<select class=\"form-control input-lg\" name=\"variant\" required>";
        // The new-report page has no stored type to go by, so table is preselected.
        out += "<option selected=\"selected\">table</option>\n<option>progress</option>\n"
               "<option>ratio</option>\n";
        out += "</select>\n</div>\n<div class=\"form-group\"><label for=\"query\">Query</label>\n"
               "<textarea class=\"form-control input-lg\" name=\"query\" minlength=\"3\" "
               "required rows=\"15\"></textarea>\n</div>\n</div>\n</div>\n</div>\n<script src=\"";
        out += formPageEnd();
        return out;
    }();
    return page;
}

std::string reportUpdatePage(reports::ReportId id, const reports::Report& report) {
    const std::string& top = editPageTop();
    const std::string& end = editPageEnd();
    std::string out;
    // The name counts twice because it is written in the heading and again in the input. This is
    // an estimate: escaping can make the name or the query longer, and then the string grows while
    // it is written.
    out.reserve(top.size() + end.size() + editButtons.size() + editName.size() +
                deleteForm.size() + updateForm.size() + nameValue.size() + variantSelect.size() +
                queryText.size() + formEnd.size() + 160 + 2 * report.reportName.size() +
                report.reportQuery.size());
    out += top;
    appendPageUrl(out, ReportShow{id});
    out += editButtons;
    html::appendEscaped(out, reportIcon(report.reportVariant));
    out += editName;
    html::appendEscaped(out, report.reportName);
    out += deleteForm;
    appendPageUrl(out, ReportDelete{id});
    out += updateForm;
    appendPageUrl(out, ReportUpdate{id});
    out += nameValue;
    // Lands inside a double-quoted attribute, where an unescaped quote in the name would end the
    // value early.
    html::appendEscaped(out, report.reportName);
    out += variantSelect;
    for (const Option& option : options) {
        // Compares each option with the stored type, so a Ratio report gets plain options for
        // table and progress and a selected one for ratio.
        out += option.type == report.reportVariant ? "<option selected=\"selected\">" : "<option>";
        out += option.word;
        out += "</option>\n";
    }
    out += queryText;
    // The query is placed as the content of the textarea, so text such as a closing textarea tag
    // has to be escaped to stay part of the field.
    html::appendEscaped(out, report.reportQuery);
    out += formEnd;
    out += end;
    return out;
}

}  // namespace kelvaran::pages
