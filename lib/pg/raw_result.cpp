/*
 * Moves rows from libpq's memory into a TextRows and hides from readers which of the two holds a
 * row. Row numbers run through rows_ first and then whole_, so wherever both can hold rows, those
 * in whole_ are the later ones. To keep that order, addRow and keepWhole first fold a held whole_
 * into rows_ through takeRows. Both the row-by-row path and takeRows copy with appendRows.
 */
#include "lib/pg/raw_result.hpp"

#include <libpq-fe.h>

#include <utility>

namespace kelvaran::pg {

namespace {

// Copies rows [first, end) of `result` to `rows`; `texts` as for RawResult::addRow.
void appendRows(TextRows& rows, const PGresult* result, int first, int end,
                std::vector<std::optional<std::string_view>>& texts) {
    const int columns = PQnfields(result);
    texts.resize(static_cast<std::size_t>(columns));
    for (int r = first; r < end; ++r) {
        // TextRows::addRow needs the row's full text size before a text is written, so the views
        // are gathered first and copied in a second pass.
        std::size_t size = 0;
        for (int c = 0; c < columns; ++c) {
            auto& text = texts[static_cast<std::size_t>(c)];
            text = resultText(result, r, c);
            if (text) size += text->size();
        }
        TextRows::RowWriter row = rows.addRow(static_cast<std::size_t>(columns), size);
        for (const auto& text : texts) {
            if (text) {
                row.cell(*text);
            } else {
                row.null();
            }
        }
    }
}

}  // namespace

std::optional<std::string_view> resultText(const PGresult* result, int row, int column) {
    // libpq gives a NULL an empty text, so only an empty one needs asking whether it is NULL.
    const int length = PQgetlength(result, row, column);
    if (length == 0 && PQgetisnull(result, row, column)) return std::nullopt;
    return std::string_view(PQgetvalue(result, row, column), static_cast<std::size_t>(length));
}

std::size_t RawResult::rowCount() const {
    return rows_.size() + (whole_ ? static_cast<std::size_t>(PQntuples(whole_.get())) : 0);
}

std::optional<std::string_view> RawResult::text(std::size_t row, std::size_t column) const {
    // With 3 rows in rows_, row 5 is row 2 of whole_.
    if (row >= rows_.size()) {
        return resultText(whole_.get(), static_cast<int>(row - rows_.size()), static_cast<int>(column));
    }
    const TextRows::Row cells = rows_[row];
    if (cells.isNull(column)) return std::nullopt;
    return cells[column];
}

std::size_t RawResult::textSize() const { return rows_.textSize() + wholeTextSize_; }

TextRows RawResult::takeRows() {
    if (whole_) {
        std::vector<std::optional<std::string_view>> texts;
        appendRows(rows_, whole_.get(), 0, PQntuples(whole_.get()), texts);
        whole_.reset();
        // These bytes are now counted by rows_, so textSize would count them twice.
        wholeTextSize_ = 0;
    }
    return std::move(rows_);
}

QueryResult RawResult::cells() && {
    QueryResult out;
    out.columns = std::move(columns);
    out.rows.reserve(rowCount());
    takeRows().drain([&](const TextRows::Row& row) {
        std::vector<Cell>& cells = out.rows.emplace_back();
        cells.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row.isNull(c)) {
                cells.emplace_back(Null{});
            } else if (auto cell = cellFromText(types[c], row[c])) {
                cells.push_back(std::move(*cell));
            } else {
                // The name comes from out.columns because columns has already been moved from.
                throw ValueError(cell.error() + " in column " + out.columns[c]);
            }
        }
    });
    return out;
}

void RawResult::addRow(const pg_result* result, int row, std::vector<std::optional<std::string_view>>& texts) {
    if (whole_) rows_ = takeRows();
    appendRows(rows_, result, row, row + 1, texts);
}

void RawResult::keepWhole(pg_result* result) {
    // Takes ownership before anything can throw, so a failure while folding the earlier rows still
    // frees the result.
    std::shared_ptr<pg_result> kept(result, PQclear);
    if (whole_) rows_ = takeRows();
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    std::size_t size = 0;
    for (int r = 0; r < rows; ++r) {
        // A NULL has length 0 and adds nothing.
        for (int c = 0; c < columns; ++c) size += static_cast<std::size_t>(PQgetlength(result, r, c));
    }
    whole_ = std::move(kept);
    wholeTextSize_ = size;
}

}  // namespace kelvaran::pg
