/*
 * Compares the HTML of the create and update report pages with the expected text byte for byte.
 * Each expected page is joined from pageHead(), formTop, the part that differs per page, and
 * formEnd, with options() supplying the type list in the middle. The expected side calls
 * pageHead() rather than spelling out its text, so these tests do not pin what it returns.
 * Everything else is literal: a change of whitespace, attribute order or class name in a page has
 * to be made here too.
 */
#include "pages/form_pages.hpp"
#include "pages/frame.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kelvaran::pages;
using namespace kelvaran::reports;

namespace {

// Begins by closing an attribute value and tag that pageHead() leaves open, and stops inside the
// href of the Cancel link. What is appended next must therefore be that link's target: "/" on the
// create page, "/report/A" for key 0.
const std::string formTop =
    "\">\n</head>\n<body><div class=\"container\"><div class=\"page-header\"><div class=\"pull-right\">"
    "<div class=\"btn-group\"><a class=\"btn btn-lg btn-default\" href=\"";
// The three closing divs match the container, row and column opened right after the form tag; the
// form itself closes only after the scripts.
const std::string formEnd =
    "</div>\n</div>\n</div>\n<script src=\"/assets/js/script.js\"></script>\n"
    "<script>allowTextareaTabs();</script>\n</form>\n</body>\n</html>\n";

// The order table, progress, ratio is fixed and only the mark moves: "ratio" gives two plain
// options, then the selected one. A word outside the three would mark none.
std::string options(const std::string& selected) {
    std::string out;
    // `selected` being a std::string makes == compare characters, not pointers, and
    // std::string(word) is needed for + to join text.
    for (const char* word : {"table", "progress", "ratio"})
        out += (word == selected ? "<option selected=\"selected\">" : "<option>") + std::string(word) +
               "</option>\n";
    return out;
}

}  // namespace

TEST(ReportCreatePage, IsOneSharedConstantPage) {
    // A new report starts with table preselected.
    EXPECT_EQ(reportCreatePage(),
              pageHead() + formTop +
                  "/\"><span class=\"fa fa-caret-left\"></span>\nCancel</a>\n"
                  "<button class=\"btn btn-lg btn-primary\" type=\"submit\" form=\"create-form\">"
                  "<span class=\"fa fa-plus\"></span>\nCreate</button>\n</div>\n</div>\n"
                  "<h1><a href=\"/\">Reports</a>\n/\nNew</h1>\n</div>\n</div>\n"
                  "<form method=\"POST\" id=\"create-form\" action=\"/report\">"
                  "<div class=\"container\"><div class=\"row\"><div class=\"col-md-12\">\n"
                  "<div class=\"form-group\"><label for=\"name\">Name (unique)</label>\n"
                  "<input class=\"form-control input-lg\" type=\"text\" name=\"name\" "
                  "placeholder=\"Name\" minlength=\"3\" required>\n</div>\n"
                  "<div class=\"form-group\"><label for=\"variant\">Type</label>\n"
                  "<select class=\"form-control input-lg\" name=\"variant\" required>" +
                  options("table") +
                  "</select>\n</div>\n<div class=\"form-group\"><label for=\"query\">Query</label>\n"
                  "<textarea class=\"form-control input-lg\" name=\"query\" minlength=\"3\" "
                  "required rows=\"15\"></textarea>\n</div>\n" + formEnd);
    // Equal addresses show that both calls return a reference to the same object, not merely equal
    // text.
    EXPECT_EQ(&reportCreatePage(), &reportCreatePage());
}

TEST(ReportUpdatePage, FillsTheFormsWithTheEscapedReport) {
    struct Case {
        std::int64_t key;
        // The key as it must appear in the URLs.
        std::string keyText;
        Report report;
        // Expected output: `word` is the option to be marked, `name` and `query` are the report's
        // texts after escaping.
        std::string icon, word, name, query;
    };
    // The rows cover the three types and the keys 0, 62 and 63. The last has a name and a query
    // shorter than the form's minlength of 3, which are still filled in as they are.
    const Case cases[] = {
        {63, "/", {"a\"b<", "select '</textarea>' as x", ReportType::Ratio}, "fa-pie-chart",
         "ratio", "a&quot;b&lt;", "select &#39;&lt;/textarea&gt;&#39; as x"},
        {0, "A", {"\xC3\xBC&", "\nselect 1", ReportType::Table}, "fa-table", "table",
         "\xC3\xBC&amp;", "\nselect 1"},
        {62, "+", {"p", "", ReportType::Progress}, "fa-line-chart", "progress", "p", ""},
    };
    for (const Case& c : cases) {
        const std::string show = "/report/" + c.keyText;
        // The buttons stand outside both forms and reach them through their form attributes, so
        // these must equal the ids delete-form and update-form. The escaped name is expected
        // twice, in the heading and in the input's value.
        EXPECT_EQ(reportUpdatePage(ReportKey(c.key), c.report),
                  pageHead() + formTop + show +
                      "\"><span class=\"fa fa-caret-left\"></span>\nCancel</a>\n"
                      "<button class=\"btn btn-lg btn-danger\" type=\"submit\" form=\"delete-form\">"
                      "<span class=\"fa fa-trash\"></span>\nDelete</button>\n"
                      "<button class=\"btn btn-lg btn-primary\" type=\"submit\" form=\"update-form\">"
                      "<span class=\"fa fa-save\"></span>\nUpdate</button>\n</div>\n</div>\n"
                      "<h1><a href=\"/\">Reports</a>\n/\n<span class=\"fa " + c.icon +
                      "\"></span>\n" + c.name +
                      "</h1>\n</div>\n</div>\n<form method=\"DELETE\" id=\"delete-form\" action=\"" +
                      show + "\"><input type=\"hidden\" name=\"delete\" value=\"1\">\n</form>\n"
                      "<form method=\"POST\" id=\"update-form\" action=\"" + show + "/edit\">"
                      "<div class=\"container\"><div class=\"row\"><div class=\"col-md-12\">\n"
                      "<div class=\"form-group\"><label for=\"name\">Name (unique)</label>\n"
                      "<input class=\"form-control input-lg\" type=\"text\" name=\"name\" "
                      "placeholder=\"Name\" minlength=\"3\" required value=\"" + c.name + "\">\n"
                      "</div>\n<div class=\"form-group\"><label for=\"variant\">Type</label>\n"
                      "<select class=\"form-control input-lg\" name=\"variant\" required>" +
                      options(c.word) +
                      "</select>\n</div>\n<div class=\"form-group\"><label for=\"query\">Query"
                      "</label>\n<textarea class=\"form-control input-lg\" name=\"query\" "
                      "minlength=\"3\" required rows=\"15\">" + c.query + "</textarea>\n</div>\n" + formEnd)
            << c.key;
    }
}
