#pragma once
// The HTML table of a report's rows, measured first and then written in place: a large table in
// parts at the same time, each part at an offset worked out from the measured sizes of the parts
// before it. The writing checks itself against the measure, so that a disagreement between the
// two fails the page instead of letting parts overwrite each other.

#include "lib/pg/text_rows.hpp"
#include "reports/report_data.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace kelvaran::pages {

// How a table's HTML is written: its rows in parts (runs of the rows' chunks, as
// TextRows::chunkRuns gives them), the bytes of each part's rows, and the bytes of the whole.
struct TablePlan {
    std::vector<std::size_t> runs;
    std::vector<std::size_t> partSizes;
    std::size_t size = 0;
};

// Measures the table; a table of many rows is measured in parts at the same time.
TablePlan planTable(const reports::TableData& table);

// Appends the table as `plan` measured it, each part written at its measured offset at the same
// time as the others. With `consume` (the table's own rows) the rows' buffer is dropped chunk by
// chunk behind the writing, so that a large table and its page are not both held in full.
// Throws std::runtime_error, and appends nothing, when a part's rows would pass the part's
// measured end or stop short of it: no part ever writes into another's bytes or past the table.
void appendTable(std::string& out, const reports::TableData& table, const TablePlan& plan,
                 pg::TextRows* consume);

}  // namespace kelvaran::pages
