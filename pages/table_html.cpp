#include "pages/table_html.hpp"

#include "lib/exec/parallel.hpp"
#include "lib/html/escape.hpp"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace kelvaran::pages {

namespace {

constexpr std::string_view tableStart = "<table class=\"table table-striped table-hover\"><thead><tr>";
constexpr std::string_view columnStart = "<th> ";
constexpr std::string_view columnEnd = "</th>\n";
constexpr std::string_view tableBody = "</tr>\n</thead>\n<tbody>";
constexpr std::string_view rowStart = "<tr>";
constexpr std::string_view cellStart = "<td>";
constexpr std::string_view cellEnd = "</td>\n";
constexpr std::string_view rowEnd = "</tr>\n";
constexpr std::string_view tableEnd = "</tbody>\n</table>\n";

// The most bytes that escaping makes of one byte ('"' becomes "&quot;").
constexpr std::size_t maxEscapedPerByte = 6;

// A table of at least this many rows is measured and written in parts at the same time, in at
// most maxTableParts parts: its rows' HTML pieces are independent and lie one after the other.
constexpr std::size_t parallelTableRows = 16384;
constexpr std::size_t maxTableParts = 4;

std::size_t rowFrameSize(const pg::TextRows::Row& row) {
    return rowStart.size() + rowEnd.size() + row.size() * (cellStart.size() + cellEnd.size());
}

std::size_t rowSize(const pg::TextRows::Row& row) {
    std::size_t size = rowFrameSize(row);
    for (const std::string_view cell : row) size += html::escapedSize(cell);
    return size;
}

// At least rowSize(row), found without reading the texts.
std::size_t rowSizeBound(const pg::TextRows::Row& row) {
    return rowFrameSize(row) + maxEscapedPerByte * row.textSize();
}

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* writeRow(char* out, const pg::TextRows::Row& row) {
    out = put(out, rowStart);
    for (const std::string_view cell : row) {
        out = put(out, cellStart);
        out = html::writeEscaped(out, cell);
        out = put(out, cellEnd);
    }
    return put(out, rowEnd);
}

[[noreturn]] void failPart(std::size_t part, std::size_t parts, const char* how) {
    throw std::runtime_error("the table's HTML did not come out as measured: the rows of part " +
                             std::to_string(part + 1) + " of " + std::to_string(parts) + " " + how);
}

// The bytes of the table around its rows, and the rows' bytes as the plan measured them.
std::size_t plannedSize(const reports::TableData& table, const TablePlan& plan) {
    std::size_t size = tableStart.size() + tableBody.size() + tableEnd.size();
    for (const std::string& column : table.columns)
        size += columnStart.size() + html::escapedSize(column) + columnEnd.size();
    for (const std::size_t part : plan.partSizes) size += part;
    return size;
}

}  // namespace

TablePlan planTable(const reports::TableData& table) {
    TablePlan plan;
    plan.runs = table.rows.chunkRuns(table.rows.size() >= parallelTableRows ? maxTableParts : 1);
    plan.partSizes.assign(plan.runs.size() - 1, 0);
    exec::runParts(plan.partSizes.size(), [&](std::size_t part) {
        std::size_t size = 0;
        table.rows.forEachInChunks(plan.runs[part], plan.runs[part + 1],
                                   [&size](const pg::TextRows::Row& row) { size += rowSize(row); });
        plan.partSizes[part] = size;
    });
    plan.size = plannedSize(table, plan);
    return plan;
}

void appendTable(std::string& out, const reports::TableData& table, const TablePlan& plan,
                 pg::TextRows* consume) {
    const std::size_t parts = plan.partSizes.size();
    if (plan.runs.size() != parts + 1 || plannedSize(table, plan) != plan.size) {
        throw std::runtime_error("the table's HTML did not come out as measured: its plan does not add up");
    }
    const std::size_t at = out.size();
    std::exception_ptr failure;
    out.resize_and_overwrite(at + plan.size, [&](char* buffer, std::size_t) {
        char* p = put(buffer + at, tableStart);
        for (const std::string& column : table.columns) {
            p = put(p, columnStart);
            p = html::writeEscaped(p, column);
            p = put(p, columnEnd);
        }
        p = put(p, tableBody);
        std::vector<char*> starts;
        for (const std::size_t size : plan.partSizes) {
            starts.push_back(p);
            p += size;
        }
        try {
            exec::runParts(parts, [&](std::size_t part) {
                char* q = starts[part];
                char* const end = q + plan.partSizes[part];
                // A row is written only where it fits before the part's end. The bound settles
                // that for all rows but the last few of a part, which are measured again.
                const auto write = [&](const pg::TextRows::Row& row) {
                    const auto room = static_cast<std::size_t>(end - q);
                    if (rowSizeBound(row) > room && rowSize(row) > room) failPart(part, parts, "pass its end");
                    q = writeRow(q, row);
                };
                if (consume) {
                    consume->drainChunks(plan.runs[part], plan.runs[part + 1], write);
                } else {
                    table.rows.forEachInChunks(plan.runs[part], plan.runs[part + 1], write);
                }
                if (q != end) failPart(part, parts, "stop short of its end");
            });
        } catch (...) {
            failure = std::current_exception();
        }
        if (consume) consume->clear();
        if (failure) return at;
        p = put(p, tableEnd);
        return static_cast<std::size_t>(p - buffer);
    });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kelvaran::pages
