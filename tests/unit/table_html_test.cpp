// A table's HTML written in parts at measured offsets: a plan that disagrees with the rows fails
// the table, whichever way it is off, and writes nothing past the part it belongs to.

#include "pages/table_html.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace kelvaran::pages {
namespace {

// A table large enough to be written in several parts; some cells need escaping.
reports::TableData bigTable() {
    reports::TableData table{{"n", "t"}, {}};
    for (int i = 0; i < 70000; ++i) {
        const std::string n = std::to_string(i);
        const std::string text = i % 7 == 0 ? "<" + n + "&>" : std::string(static_cast<std::size_t>(i % 50), 'x');
        pg::TextRows::RowWriter writer = table.rows.addRow(2, n.size() + text.size());
        writer.cell(n);
        writer.cell(text);
    }
    return table;
}

std::string written(const reports::TableData& table, const TablePlan& plan, bool consume) {
    reports::TableData copy = table;
    std::string out = "before";
    appendTable(out, copy, plan, consume ? &copy.rows : nullptr);
    return out;
}

TEST(TableHtml, APlanThatDisagreesWithTheRowsFailsTheTable) {
    const reports::TableData table = bigTable();
    const TablePlan plan = planTable(table);
    ASSERT_GT(plan.partSizes.size(), 2u);
    const std::string whole = written(table, plan, false);
    EXPECT_EQ(whole.size(), 6 + plan.size);
    EXPECT_EQ(written(table, plan, true), whole);

    const std::pair<const char*, std::function<void(TablePlan&)>> corruptions[] = {
        // A part measured short would run into the next part (or, the last one, past the table).
        {"first part short", [](TablePlan& p) { p.partSizes.front() -= 1; p.size -= 1; }},
        {"last part short", [](TablePlan& p) { p.partSizes.back() -= 40; p.size -= 40; }},
        // A part measured long would leave bytes that nothing wrote.
        {"middle part long", [](TablePlan& p) { p.partSizes[1] += 1; p.size += 1; }},
        // Bytes moved from one part to the next: the total still agrees.
        {"bytes moved between parts", [](TablePlan& p) { p.partSizes[0] -= 5; p.partSizes[1] += 5; }},
        // Parts that split the rows elsewhere than where they were measured.
        {"runs moved", [](TablePlan& p) { p.runs[1] += 1; }},
        {"total off", [](TablePlan& p) { p.size += 1; }},
        {"a part too few", [](TablePlan& p) { p.runs.pop_back(); }},
    };
    for (const auto& [name, corrupt] : corruptions) {
        for (const bool consume : {false, true}) {
            TablePlan bad = plan;
            corrupt(bad);
            reports::TableData copy = table;
            std::string out = "before";
            try {
                appendTable(out, copy, bad, consume ? &copy.rows : nullptr);
                ADD_FAILURE() << name << " gave a table";
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(std::string(e.what()).starts_with("the table's HTML did not come out as measured"))
                    << name << ": " << e.what();
            }
            EXPECT_EQ(out, "before") << name;
        }
    }
}

TEST(TableHtml, ASmallTableIsOnePart) {
    const reports::TableData table{{"a&"}, {{"<1>"}, {""}}};
    const TablePlan plan = planTable(table);
    EXPECT_EQ(plan.partSizes.size(), 1u);
    EXPECT_EQ(written(table, plan, false),
              "before<table class=\"table table-striped table-hover\"><thead><tr><th> a&amp;</th>\n"
              "</tr>\n</thead>\n<tbody><tr><td>&lt;1&gt;</td>\n</tr>\n<tr><td></td>\n</tr>\n"
              "</tbody>\n</table>\n");
    TablePlan bad = plan;
    bad.partSizes[0] -= 1;
    bad.size -= 1;
    reports::TableData copy = table;
    std::string out;
    EXPECT_THROW(appendTable(out, copy, bad, &copy.rows), std::runtime_error);
}

}  // namespace
}  // namespace kelvaran::pages
