#include "reports/runner.hpp"

#include "lib/chrono/civil.hpp"
#include "lib/exec/parallel.hpp"
#include "lib/pg/cell_text_from_server.hpp"

namespace kelvaran::reports {

namespace {

constexpr std::int64_t picosPerSecond = chrono::picosPerSecond;

const char* const progressCellMessage = "expected (Time, Double...)";
const char* const ratioCellMessage = "unexpected (String, Double) tuples";
const char* const nullCellMessage = "a table cell is NULL, which has no text form";

// Adds a row whose cell texts lie one after the other in `texts`, each ending at its `ends`.
void addRow(pg::TextRows& rows, std::string_view texts, const std::vector<std::size_t>& ends) {
    pg::TextRows::RowWriter row = rows.addRow(ends.size(), texts.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        row.cell(texts.substr(begin, end - begin));
        begin = end;
    }
}

ProgressData shapeProgress(QueryResult result) {
    if (result.columns.size() < 2) throw ConvError("expected at least two columns");
    ProgressData data;
    data.rows = convProgressRows(result.columns.size(), result.rows);
    data.labels.assign(std::make_move_iterator(result.columns.begin() + 1),
                       std::make_move_iterator(result.columns.end()));
    return data;
}

// A server text whose cell text is the text itself: texts, and integers, which the server writes
// in the same decimal form as the cell text.
bool shownAsSent(pg::Oid type) {
    const pg::CellKind kind = pg::cellKind(type);
    return kind == pg::CellKind::Text || kind == pg::CellKind::Integer;
}

// A result of at least this many rows is shaped in parts at the same time, in at most
// maxShapingParts parts: the rows are independent, and a large report's page waits for them all.
constexpr std::size_t parallelShapingRows = 16384;
constexpr std::size_t maxShapingParts = 4;

// Makes the rows of a table from the server's texts, one row at a time; each row's texts are made
// in buffers kept from row to row. Every text is known to make a value.
class RowShaper {
public:
    RowShaper(const std::vector<pg::Oid>& types, const std::vector<std::string>& columns)
        : types_(types), columns_(columns) {
        for (const pg::Oid type : types) asSent_.push_back(shownAsSent(type));
    }

    // Adds the row whose cell texts `textOf(c)` gives (nothing for a NULL, which fails the run).
    template <class TextOf>
    void add(pg::TextRows& rows, TextOf textOf) {
        texts_.clear();
        ends_.clear();
        for (std::size_t c = 0; c < types_.size(); ++c) {
            const std::optional<std::string_view> text = textOf(c);
            if (!text) throw ConvError(nullCellMessage);
            if (asSent_[c]) {
                texts_ += *text;
            } else if (!pg::appendCellTextFromServer(texts_, types_[c], *text)) {
                throw pg::ValueError(pg::cellTextFromServer(types_[c], *text).error() + " in column " +
                                     columns_[c]);
            }
            ends_.push_back(texts_.size());
        }
        addRow(rows, texts_, ends_);
    }

private:
    const std::vector<pg::Oid>& types_;
    const std::vector<std::string>& columns_;
    std::vector<bool> asSent_;
    std::string texts_;
    std::vector<std::size_t> ends_;
};

// The table of a result made straight from its texts where they are, row by row.
TableData shapeInPlace(pg::RawResult raw) {
    TableData data;
    data.columns = std::move(raw.columns);
    RowShaper shaper(raw.types, data.columns);
    const std::size_t rows = raw.rowCount();
    for (std::size_t r = 0; r < rows; ++r) {
        shaper.add(data.rows, [&](std::size_t c) { return raw.text(r, c); });
    }
    return data;
}

// The table of a raw result: the cell texts made from the server's texts. A small result that
// libpq holds is shaped in place, its texts never copied; any other is taken out and its rows
// dropped chunk by chunk as they are made, so that the two are never both held in full, a large
// one in parts at the same time. Runs after the connection has gone back.
TableData shapeRawTable(pg::RawResult raw) {
    if (raw.heldByLibpq() && raw.rowCount() < parallelShapingRows) return shapeInPlace(std::move(raw));
    pg::TextRows rows = raw.takeRows();
    for (const pg::TextRows::Row row : rows) {
        if (row.hasNull()) throw ConvError(nullCellMessage);
    }
    TableData data;
    data.columns = std::move(raw.columns);
    bool allAsSent = true;
    for (const pg::Oid type : raw.types) allAsSent = allAsSent && shownAsSent(type);
    if (allAsSent) {
        data.rows = std::move(rows);
        return data;
    }
    const std::vector<std::size_t> runs =
        rows.chunkRuns(rows.size() >= parallelShapingRows ? maxShapingParts : 1);
    std::vector<pg::TextRows> shaped(runs.size() - 1);
    exec::runParts(shaped.size(), [&](std::size_t part) {
        RowShaper shaper(raw.types, data.columns);
        rows.drainChunks(runs[part], runs[part + 1], [&](const pg::TextRows::Row& row) {
            shaper.add(shaped[part], [&](std::size_t c) { return std::optional<std::string_view>(row[c]); });
        });
    });
    rows.clear();
    for (pg::TextRows& part : shaped) data.rows.append(std::move(part));
    return data;
}

}  // namespace

ChartDateTime toChartDateTime(const pg::LocalTimestamp& stamp) {
    const chrono::CivilDate date = chrono::civilFromDays(stamp.date.mjd - chrono::mjdOfUnixEpoch);
    const std::int64_t seconds = stamp.time.picoseconds / picosPerSecond;
    return ChartDateTime{date.year,
                         date.month,
                         date.day,
                         static_cast<int>(seconds / 3600),
                         static_cast<int>(seconds / 60 % 60),
                         static_cast<int>(seconds % 60),
                         stamp.time.picoseconds % picosPerSecond};
}

std::expected<std::vector<double>, std::string> convDoubles(const std::vector<Cell>& cells) {
    std::vector<double> values;
    values.reserve(cells.size());
    for (const Cell& cell : cells) {
        auto value = pg::cellDouble(cell);
        if (!value) return std::unexpected(std::move(value.error()));
        values.push_back(*value);
    }
    return values;
}

std::vector<std::pair<ChartDateTime, std::vector<double>>> convProgressRows(
    std::size_t columns, const std::vector<std::vector<Cell>>& rows) {
    std::vector<std::pair<ChartDateTime, std::vector<double>>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.size() != columns) throw ConvError("wrong number of columns");
        const auto time = pg::cellLocalTimestamp(row.front());
        if (!time) throw ConvError(progressCellMessage);
        std::vector<double> values;
        values.reserve(row.size() - 1);
        for (auto cell = row.begin() + 1; cell != row.end(); ++cell) {
            const auto value = pg::cellDouble(*cell);
            if (!value) throw ConvError(progressCellMessage);
            values.push_back(*value);
        }
        out.emplace_back(toChartDateTime(*time), std::move(values));
    }
    return out;
}

std::vector<std::pair<std::string, double>> convRatioRows(const std::vector<std::vector<Cell>>& rows) {
    std::vector<std::pair<std::string, double>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.size() != 2) throw ConvError("expected exactly two columns");
        auto label = cellText(row[0]);
        if (!label) throw ConvError(ratioCellMessage);
        const auto value = pg::cellDouble(row[1]);
        if (!value) throw ConvError(ratioCellMessage);
        out.emplace_back(std::move(*label), *value);
    }
    return out;
}

ReportData shapeRawResult(ReportType type, pg::RawResult raw) {
    if (type == ReportType::Table) return shapeRawTable(std::move(raw));
    QueryResult cells = std::move(raw).cells();
    if (type == ReportType::Progress) return shapeProgress(std::move(cells));
    return RatioData{convRatioRows(cells.rows)};
}

namespace {

// The rows of `query` read on the connection in the way the plan gives for it.
pg::RawResult fetchPlanned(pg::Connection& connection, pg::FetchPlan& plan, std::string_view query,
                           std::stop_token stop = {}) {
    return connection.fetch(query, plan.modeFor(query), std::move(stop));
}

// Records the result's size, measured alike however it was read, for the next run of the query.
void recordSize(pg::FetchPlan& plan, std::string_view query, const pg::RawResult& raw) {
    plan.record(query, pg::FetchPlan::wholeResultBytes(raw.rowCount(), raw.columns.size(), raw.textSize()));
}

}  // namespace

boost::asio::awaitable<ReportData> runReport(Report report, DBPool pool) {
    // Under the connection only the statement and the reading of its rows (with the check that
    // every text makes a value, whose failure closes the connection); the shaping follows once
    // the connection is back, so a ConvError leaves it open. A run cancelled while it waits for
    // a connection takes none; one cancelled once handed a connection (or a slot) but before its
    // statement is sent gives it back unused; one cancelled while its statement runs has the
    // statement cancelled on the server and its connection closed; each ends in operation_aborted.
    const std::string& query = report.reportQuery;
    const ReportType type = report.reportVariant;
    pg::FetchPlan& plan = *pool.fetchPlan;
    auto running = pool.dbPool->withResourceThenAsync(
        [&query, &plan](pg::Connection& connection, std::stop_token stop) {
            return fetchPlanned(connection, plan, query, std::move(stop));
        },
        [type, &query, &plan](pg::RawResult raw) {
            recordSize(plan, query, raw);
            return shapeRawResult(type, std::move(raw));
        });
    co_return co_await std::move(running);
}

ReportData runReportSync(const Report& report, const DBPool& pool) {
    pg::RawResult raw = pool.dbPool->withResource(
        [&](pg::Connection& connection) { return fetchPlanned(connection, *pool.fetchPlan, report.reportQuery); });
    recordSize(*pool.fetchPlan, report.reportQuery, raw);
    return shapeRawResult(report.reportVariant, std::move(raw));
}

}  // namespace kelvaran::reports
