#include "reports/runner.hpp"

#include "lib/chrono/civil.hpp"

namespace kelvaran::reports {

namespace {

constexpr std::int64_t picosPerSecond = chrono::picosPerSecond;

const char* const progressCellMessage = "expected (Time, Double...)";
const char* const ratioCellMessage = "unexpected (String, Double) tuples";
const char* const nullCellMessage = "a table cell is NULL, which has no text form";

TableData shapeTable(QueryResult result) {
    TableData data;
    data.columns = std::move(result.columns);
    data.rows.reserve(result.rows.size());
    for (auto& cells : result.rows) {
        std::vector<std::string>& row = data.rows.emplace_back();
        row.reserve(cells.size());
        for (auto& cell : cells) {
            auto text = cellText(std::move(cell));
            if (!text) throw ConvError(nullCellMessage);
            row.push_back(std::move(*text));
        }
        // Give each row's memory back as soon as it is shaped, so that the cells and the texts
        // are not both held in full.
        std::vector<Cell>().swap(cells);
    }
    return data;
}

ProgressData shapeProgress(QueryResult result) {
    if (result.columns.size() < 2) throw ConvError("expected at least two columns");
    ProgressData data;
    data.rows = convProgressRows(result.columns.size(), result.rows);
    data.labels.assign(std::make_move_iterator(result.columns.begin() + 1),
                       std::make_move_iterator(result.columns.end()));
    return data;
}

// A table report's rows as texts, made while the rows arrive so that the cells are never all
// held at once. A NULL is noted here and refused once the connection has gone back, like every
// other result that does not fit its type.
struct FetchedTable {
    TableData data;
    bool sawNull = false;
};

FetchedTable fetchTable(pg::Connection& connection, std::string_view query) {
    FetchedTable out;
    connection.streamTexts(
        query, [&](const std::vector<std::string>& columns) { out.data.columns = columns; },
        [&](std::vector<std::string>&& row, bool hasNull) {
            if (out.sawNull) return;
            if (hasNull) {
                out.sawNull = true;
                return;
            }
            out.data.rows.push_back(std::move(row));
        });
    return out;
}

ReportData finishTable(FetchedTable fetched) {
    if (fetched.sawNull) throw ConvError(nullCellMessage);
    return std::move(fetched.data);
}

}  // namespace

LocalDateTime toLocalDateTime(const pg::LocalTimestamp& stamp) {
    const chrono::CivilDate date = chrono::civilFromDays(stamp.date.mjd - chrono::mjdOfUnixEpoch);
    const std::int64_t seconds = stamp.time.picoseconds / picosPerSecond;
    return LocalDateTime{date.year,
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

std::vector<std::pair<LocalDateTime, std::vector<double>>> convProgressRows(
    std::size_t columns, const std::vector<std::vector<Cell>>& rows) {
    std::vector<std::pair<LocalDateTime, std::vector<double>>> out;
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
        out.emplace_back(toLocalDateTime(*time), std::move(values));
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

QueryResult fetchQueryResult(pg::Connection& connection, std::string_view query) {
    return connection.query(query);
}

ReportData shapeResult(ReportType type, QueryResult result) {
    switch (type) {
        case ReportType::Table: return shapeTable(std::move(result));
        case ReportType::Progress: return shapeProgress(std::move(result));
        case ReportType::Ratio: return RatioData{convRatioRows(result.rows)};
    }
    return shapeTable(std::move(result));
}

boost::asio::awaitable<ReportData> runReport(Report report, DBPool pool) {
    const std::string& query = report.reportQuery;
    if (report.reportVariant == ReportType::Table) {
        auto fetchingTable = pool.dbPool->withResourceAsync(
            [&query](pg::Connection& connection) { return fetchTable(connection, query); });
        FetchedTable table = co_await std::move(fetchingTable);
        co_return finishTable(std::move(table));
    }
    auto fetching = pool.dbPool->withResourceAsync(
        [&query](pg::Connection& connection) { return fetchQueryResult(connection, query); });
    QueryResult result = co_await std::move(fetching);
    co_return shapeResult(report.reportVariant, std::move(result));
}

ReportData runReportSync(const Report& report, const DBPool& pool) {
    if (report.reportVariant == ReportType::Table) {
        return finishTable(pool.dbPool->withResource(
            [&](pg::Connection& connection) { return fetchTable(connection, report.reportQuery); }));
    }
    QueryResult result = pool.dbPool->withResource([&](pg::Connection& connection) {
        return fetchQueryResult(connection, report.reportQuery);
    });
    return shapeResult(report.reportVariant, std::move(result));
}

}  // namespace kelvaran::reports
