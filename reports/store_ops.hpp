#pragma once
// The operations through which the handlers read and change stored report definitions. Each is
// one unit of store work: one borrowed connection, one transaction, every statement logged.
//
// Each operation comes in two forms with the same arguments and result:
//  - getReport(...) etc. block the calling thread (start-up, tests, benchmarks);
//  - getReportAsync(...) etc. are awaitables for request handlers: the wait for a connection
//    holds no thread and the SQLite work runs on the blocking executor.
// Failures are thrown: the store error (sqlite::SqliteError) for any SQLite failure, among
// them a name that another report already has (ErrorConstraint at "step"), and a
// std::runtime_error for a stored row that does not convert into a report.

#include "reports/report.hpp"
#include "reports/store.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace kelvaran::reports {

using StoredReport = std::pair<ReportId, Report>;

// The placeholder of the view page's error form: empty name and query, type Table.
const Report& emptyReport();

// The pair of a stored entity's key and its report.
StoredReport reportEntityPair(const ReportEntity& entity);

// Every stored report on a borrowed connection, ascending by name (byte order).
std::vector<ReportEntity> selectReports(sqlite::Connection& connection);

std::optional<Report> getReport(ReportId id, const StorePool& store);
ReportId createReport(const Report& report, const StorePool& store);
void updateReport(ReportId id, const Report& report, const StorePool& store);
void deleteReport(ReportId id, const StorePool& store);
std::vector<StoredReport> listReports(const StorePool& store);

boost::asio::awaitable<std::optional<Report>> getReportAsync(ReportId id, StorePool store);
boost::asio::awaitable<ReportId> createReportAsync(Report report, StorePool store);
boost::asio::awaitable<void> updateReportAsync(ReportId id, Report report, StorePool store);
boost::asio::awaitable<void> deleteReportAsync(ReportId id, StorePool store);
boost::asio::awaitable<std::vector<StoredReport>> listReportsAsync(StorePool store);

}  // namespace kelvaran::reports
