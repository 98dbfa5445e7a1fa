/*
 * Reads and changes stored reports with SQL texts derived from the entity definition. Each get,
 * create, update, delete or list hands a work function to the store pool, which supplies the
 * connection and the transaction around it. An exception thrown by the work therefore also rolls
 * back its statements.
 */
#include "reports/store_ops.hpp"

#include "lib/sqlite/entity_sql.hpp"
#include "lib/text/text_failure.hpp"
#include "reports/report_conv.hpp"
#include "reports/report_entity.hpp"

#include <span>
#include <stdexcept>
#include <string>

namespace kelvaran::reports {

namespace {

// The statement texts, built once from the entity definition.
struct Statements {
    std::string get = sqlite::selectByKeySql(reportEntityDef());
    std::string insert = sqlite::insertSql(reportEntityDef());
    std::string insertedKey = sqlite::insertedKeySql(reportEntityDef());
    std::string replace = sqlite::replaceSql(reportEntityDef());
    std::string remove = sqlite::deleteSql(reportEntityDef());
    std::string selectAll =
        sqlite::selectAllSql(reportEntityDef(), reportFieldDef(ReportField::ReportName).columnName);
};

const Statements& statements() {
    // Built on the first call; the language runs this initialisation once even when several
    // threads arrive together, and afterwards the texts are only read.
    static const Statements s;
    return s;
}

// Each operation's work on one connection; the sync and async forms wrap the same work.

std::optional<Report> getWork(sqlite::Connection& c, ReportId id) {
    auto rows = c.query(statements().get, reportKeyToValues(id));
    // A missing row is an ordinary empty answer, whereas a row that does not convert throws, so
    // the two are not confused.
    if (rows.empty()) return std::nullopt;
    auto report = reportFromValues(rows.front());
    if (!report) throw text::TextFailure("get " + showReportId(0, id) + ": " + report.error());
    return std::move(*report);
}

ReportId createWork(sqlite::Connection& c, const Report& report) {
    c.query(statements().insert, reportToFields(report));
    // The key is read on the same connection inside the insert's transaction, so no other store
    // work comes between; a failure from here on undoes the insert too.
    auto rows = c.query(statements().insertedKey);
    if (rows.empty()) throw std::runtime_error("insert: the new row's key could not be read back");
    auto id = reportKeyFromValues(rows.front());
    if (!id) throw text::TextFailure("insert: " + id.error());
    return *id;
}

void updateWork(sqlite::Connection& c, ReportId id, const Report& report) {
    persist::Values params = reportToFields(report);
    // Values are bound by position: the report's fields first, the key last, which must match the
    // placeholders of the replace statement.
    for (auto& value : reportKeyToValues(id)) params.push_back(std::move(value));
    c.query(statements().replace, params);
}

void deleteWork(sqlite::Connection& c, ReportId id) {
    // No row count is looked at, so deleting an id that is not stored ends like any other delete.
    c.query(statements().remove, reportKeyToValues(id));
}

std::vector<StoredReport> listWork(sqlite::Connection& c) {
    std::vector<StoredReport> reports;
    for (const auto& entity : selectReports(c)) reports.push_back(reportEntityPair(entity));
    return reports;
}

}  // namespace

const Report& emptyReport() {
    static const Report empty{"", "", ReportType::Table};
    return empty;
}

StoredReport reportEntityPair(const ReportEntity& entity) {
    return {entity.entityKey, entity.entityVal};
}

std::vector<ReportEntity> selectReports(sqlite::Connection& connection) {
    auto rows = connection.query(statements().selectAll);
    std::vector<ReportEntity> entities;
    entities.reserve(rows.size());
    for (const auto& row : rows) {
        std::span<const persist::Value> values(row);
        // One key and three report fields make four. The check comes before the split because
        // first(1) is undefined on an empty row.
        if (values.size() != 4) throw std::runtime_error("select: a row without four columns");
        auto id = reportKeyFromValues(values.first(1));
        if (!id) throw text::TextFailure(id.error());
        auto report = reportFromValues(values.subspan(1));
        // A single row that does not convert fails the whole listing.
        if (!report) throw text::TextFailure(report.error());
        entities.push_back(ReportEntity{*id, std::move(*report)});
    }
    return entities;
}

std::optional<Report> getReport(ReportId id, const StorePool& store) {
    // Capturing by reference works because run blocks until the work is done.
    return store.run([&](sqlite::Connection& c) { return getWork(c, id); });
}

ReportId createReport(const Report& report, const StorePool& store) {
    return store.run([&](sqlite::Connection& c) { return createWork(c, report); });
}

void updateReport(ReportId id, const Report& report, const StorePool& store) {
    store.run([&](sqlite::Connection& c) { updateWork(c, id, report); });
}

void deleteReport(ReportId id, const StorePool& store) {
    store.run([&](sqlite::Connection& c) { deleteWork(c, id); });
}

std::vector<StoredReport> listReports(const StorePool& store) {
    return store.run([](sqlite::Connection& c) { return listWork(c); });
}

// The store is taken by value: the coroutine's copy shares the pool and keeps it alive while the
// operation waits.
boost::asio::awaitable<std::optional<Report>> getReportAsync(ReportId id, StorePool store) {
    auto op = store.runAsync([id](sqlite::Connection& c) { return getWork(c, id); });
    co_return co_await std::move(op);
}

boost::asio::awaitable<ReportId> createReportAsync(Report report, StorePool store) {
    // The report moves into the work, which then owns what it reads on the blocking thread; the
    // parameter must not be used afterwards.
    auto work = [report = std::move(report)](sqlite::Connection& c) { return createWork(c, report); };
    auto op = store.runAsync(std::move(work));
    co_return co_await std::move(op);
}

boost::asio::awaitable<void> updateReportAsync(ReportId id, Report report, StorePool store) {
    auto work = [id, report = std::move(report)](sqlite::Connection& c) { updateWork(c, id, report); };
    auto op = store.runAsync(std::move(work));
    co_await std::move(op);
}

boost::asio::awaitable<void> deleteReportAsync(ReportId id, StorePool store) {
    auto op = store.runAsync([id](sqlite::Connection& c) { deleteWork(c, id); });
    co_await std::move(op);
}

boost::asio::awaitable<std::vector<StoredReport>> listReportsAsync(StorePool store) {
    // Rows become reports inside the work, so the connection is not held while the caller handles
    // the list.
    auto op = store.runAsync([](sqlite::Connection& c) { return listWork(c); });
    co_return co_await std::move(op);
}

}  // namespace kelvaran::reports
