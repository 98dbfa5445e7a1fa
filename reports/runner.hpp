#pragma once
// Running a report: its query on a pooled PostgreSQL connection, the result shaped by its type.

#include "lib/pg/cell.hpp"
#include "lib/pg/cell_conv.hpp"
#include "lib/pg/connection.hpp"
#include "reports/conv_error.hpp"
#include "reports/db_pool.hpp"
#include "reports/report.hpp"
#include "reports/report_data.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaran::reports {

using pg::Cell;
using pg::cellText;
using pg::QueryResult;

// Borrows one connection, runs the report's query exactly as written (no parameters; "?" is sent
// as it stands), reads every row, gives the connection back and shapes the result by the
// report's type. Throws pg::SqlError (connect or execute failure), pg::ValueError (a server text
// that makes no value of its column's type) or ConvError (a result that does not fit the type).
// A failure before the shaping closes the connection; a ConvError does not. The rows are shaped
// after the connection has gone back: on the blocking thread that read them, unless the
// connection went straight to a waiting run, which then runs there while the shaping moves to
// another blocking thread; a large table is shaped in parts on several blocking threads at once.
// The run follows its coroutine's cancellation: cancelled, it leaves the pool's queue, or gives
// back unused the connection it was handed before its statement was sent (opening none), or has
// its statement cancelled on the server (and the connection closed), or skips the shaping, and
// throws boost::system::system_error with operation_aborted.
boost::asio::awaitable<ReportData> runReport(Report report, DBPool pool);
// The same, blocking the calling thread (start-up, tests, benchmarks).
ReportData runReportSync(const Report& report, const DBPool& pool);

// The result shaped by the report type from the server's texts (Connection::fetch), dropping
// them as they are shaped.
ReportData shapeRawResult(ReportType type, pg::RawResult raw);

// The doubles of the cells, in order; fails at the first cell that is not a number.
std::expected<std::vector<double>, std::string> convDoubles(const std::vector<Cell>& cells);

// Each row as a local date-time and doubles. ConvError "wrong number of columns" for a row whose
// length differs from `columns`, "expected (Time, Double...)" for a cell that does not convert.
std::vector<std::pair<ChartDateTime, std::vector<double>>> convProgressRows(
    std::size_t columns, const std::vector<std::vector<Cell>>& rows);

// Each row as a label and a double. ConvError "expected exactly two columns" for a row that
// has not two cells, "unexpected (String, Double) tuples" for one that does not convert.
std::vector<std::pair<std::string, double>> convRatioRows(const std::vector<std::vector<Cell>>& rows);

// A server's timestamp without time zone as a progress row's date-time.
ChartDateTime toChartDateTime(const pg::LocalTimestamp& stamp);

}  // namespace kelvaran::reports
