#pragma once
// A query's result as the server sent it: the column names and types, and every row's cell texts
// with the NULL cells marked. Every text makes a value of its column's kind: the connection
// checked them while it read them.
//
// The rows are in one of two places, which a reader need not tell apart. Read row by row, each is
// copied into a TextRows as it arrives. Read whole, libpq keeps the result in its own memory: it
// is checked under the connection and copied out only when a reader takes the rows, once the
// connection has gone back; a reader that reads the texts in place copies nothing at all.
//
// A reader that wants values rather than texts takes the result's cells.

#include "lib/pg/cell.hpp"
#include "lib/pg/type_oids.hpp"
#include "lib/pg/text_rows.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_result;

namespace kelvaran::pg {

// The column names and every row of a query's result, each cell made a value.
struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

// A cell text that makes no value of its column's type (see cellFromText).
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RawResult {
public:
    std::vector<std::string> columns;
    std::vector<Oid> types;

    std::size_t rowCount() const;
    // The text of cell `column` of row `row`; nothing for a NULL. Valid while the result lives and
    // until its rows are taken.
    std::optional<std::string_view> text(std::size_t row, std::size_t column) const;
    // The bytes of all the cells' texts.
    std::size_t textSize() const;
    // Whether libpq holds the rows (the result was read whole): reading them in place then copies
    // nothing, where taking them copies every text. Either way gives the same rows.
    bool heldByLibpq() const { return whole_ != nullptr; }

    // Takes the rows out, copying them from libpq's memory when it holds them (and freeing it);
    // the result is left without rows.
    TextRows takeRows();
    // Uses the result up: the column names, and every row with each cell made (cellFromText, a
    // NULL as Null), the texts dropped as their cells are made. Throws ValueError, naming the
    // column, for a text that makes no value.
    QueryResult cells() &&;

    // For the connection that reads the result. Adds row `row` of `result`; `texts` is room for
    // the row's texts, kept by the caller so that reading row by row allocates nothing per row,
    // and holds them afterwards (nothing for a NULL).
    void addRow(const pg_result* result, int row, std::vector<std::optional<std::string_view>>& texts);
    // Keeps `result`, a whole result whose texts have been checked, for the rows after those
    // already added; it is freed with the result or when the rows are taken.
    void keepWhole(pg_result* result);

private:
    TextRows rows_;
    std::shared_ptr<pg_result> whole_;
    std::size_t wholeTextSize_ = 0;
};

// The text of a cell of a libpq result; nothing for a NULL.
std::optional<std::string_view> resultText(const pg_result* result, int row, int column);

}  // namespace kelvaran::pg
