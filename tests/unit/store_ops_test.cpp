/*
 * Tests the report operations (create, read, list, update and delete) against a real SQLite file,
 * both by their results and by the SQL they log. Each test gets a fixture with its own temporary
 * directory and a store that is already migrated, so keys start at 1 and no rows pass from one
 * test to the next. The store's log callback appends formatted lines to a list under a mutex.
 * Taking the lines empties that list, so a test compares just the statements logged since it last
 * took them.
 */
#include "reports/store_ops.hpp"

#include "lib/sqlite/error.hpp"
#include "reports/report_conv.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <mutex>
#include <string>
#include <vector>

using namespace kelvaran;
using namespace kelvaran::reports;

namespace {

// A store on a fresh file whose statement log is collected; migration lines are dropped.
class StoreOps : public testing::Test {
protected:
    // Opening the store migrates it, so this callback already runs while the fixture is being
    // built. It can use the mutex and the list because both are declared before the store and are
    // therefore constructed first.
    StoreOps() : store(openReportStore(dir.file("reports.db"), [this](const log::Message& m) {
                     std::lock_guard lock(mutex);
                     lines.push_back(log::formatLine(m));
                 })) {
        lines.clear();
    }

    // Hands over the gathered lines and leaves an empty list in one step under the lock, so a line
    // logged meanwhile lands either in this result or in the next one.
    std::vector<std::string> takeLines() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }

    ReportId create(const std::string& name, ReportType type = ReportType::Table) {
        return createReport(Report{name, "select 1", type}, store);
    }

    // Keeps the order in which listReports returns the rows, so tests can check sorting with it.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& [id, report] : listReports(store)) out.push_back(report.reportName);
        return out;
    }

    // The order of these members matters. They are destroyed in reverse, so the store goes first,
    // while the list its callback writes to and the directory holding its file still exist.
    test::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> lines;
    StorePool store;
};

// The text names neither the column nor the value in conflict, so the same constant fits a failed
// insert and a failed update.
const std::string constraintFailure =
    "SQLite3 returned ErrorConstraint while attempting to perform step.";

}  // namespace

TEST_F(StoreOps, EachOperationLogsItsExactStatements) {
    EXPECT_TRUE(listReports(store).empty());
    EXPECT_EQ(takeLines(), std::vector<std::string>{
        "[Debug#SQL] SELECT \"id\", \"name\", \"query\", \"variant\" FROM \"reports\" ORDER BY \"name\"; []\n"});

    // A create logs two statements: the insert, then a select that reads the new key back through
    // last_insert_rowid(), which SQLite keeps per connection.
    EXPECT_EQ(createReport(Report{"Sales", "select 1", ReportType::Progress}, store), ReportKey(1));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
        "[Debug#SQL] INSERT INTO \"reports\"(\"name\",\"query\",\"variant\") VALUES(?,?,?); [Text \"Sales\",Text \"select 1\",Text \"progress\"]\n",
        "[Debug#SQL] SELECT \"id\" FROM \"reports\" WHERE _ROWID_=last_insert_rowid(); []\n"}));

    // A key without a row gives nullopt rather than an exception, and the select is still logged.
    EXPECT_EQ(getReport(ReportKey(42), store), std::nullopt);
    EXPECT_EQ(takeLines(), std::vector<std::string>{
        "[Debug#SQL] SELECT \"name\",\"query\",\"variant\" FROM \"reports\" WHERE \"id\"=? ; [Int64 42]\n"});

    updateReport(ReportKey(1), Report{"Sales", "select 2", ReportType::Ratio}, store);
    EXPECT_EQ(takeLines(), std::vector<std::string>{
        "[Debug#SQL] UPDATE \"reports\" SET \"name\"=?,\"query\"=?,\"variant\"=? WHERE \"id\"=? ; [Text \"Sales\",Text \"select 2\",Text \"ratio\",Int64 1]\n"});
    EXPECT_EQ(getReport(ReportKey(1), store), (Report{"Sales", "select 2", ReportType::Ratio}));
    // Drops the select logged by the check above, which would otherwise stand in front of the
    // delete in the next comparison.
    takeLines();

    deleteReport(ReportKey(1), store);
    EXPECT_EQ(takeLines(), std::vector<std::string>{
        "[Debug#SQL] DELETE FROM \"reports\" WHERE \"id\"=? ; [Int64 1]\n"});
    EXPECT_EQ(getReport(ReportKey(1), store), std::nullopt);
}

TEST_F(StoreOps, QuotesAndLineFeedsAreStoredUnchangedAndEscapedInTheLog) {
    const Report report{"say \"hi\"", "select 1\nfrom \"t\"\r\n", ReportType::Table};
    auto id = createReport(report, store);
    EXPECT_EQ(getReport(id, store), report);
    // The insert is the first line; the selects for the new key and for getReport come after it.
    // Only the logged parameters are escaped, since the row read back equals the original report.
    EXPECT_EQ(takeLines().front(),
              "[Debug#SQL] INSERT INTO \"reports\"(\"name\",\"query\",\"variant\") VALUES(?,?,?); "
              "[Text \"say \\\"hi\\\"\",Text \"select 1\\nfrom \\\"t\\\"\\r\\n\",Text \"table\"]\n");
}

TEST_F(StoreOps, ListIsOrderedByNameBytes) {
    // The last name is a two-byte UTF-8 letter. Its first byte, C3, is greater than any ASCII
    // byte, so it sorts last, and capitals sort before small letters.
    for (auto name : {"b", "A", "a", "B", "\xC3\xA9"}) create(name);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "a", "b", "\xC3\xA9"}));
    auto listed = listReports(store);
    // "A" was created second, so it heads the list with key 2: the order follows names, not keys.
    EXPECT_EQ(listed.front(), (StoredReport{ReportKey(2), Report{"A", "select 1", ReportType::Table}}));
}

TEST_F(StoreOps, DuplicateNamesFailAndChangeNothing) {
    auto a = create("a", ReportType::Table);
    auto b = create("b", ReportType::Ratio);
    try {
        createReport(Report{"a", "other", ReportType::Progress}, store);
        ADD_FAILURE();
    } catch (const sqlite::SqliteError& e) {
        EXPECT_EQ(std::string(e.what()), constraintFailure);
    }
    try {
        // Report b asks for the name that a holds. The whole update fails, so the new query and
        // type must not be stored either, which the reads below check.
        updateReport(b, Report{"a", "changed", ReportType::Table}, store);
        ADD_FAILURE();
    } catch (const sqlite::SqliteError& e) {
        EXPECT_EQ(std::string(e.what()), constraintFailure);
    }
    EXPECT_EQ(getReport(a, store), (Report{"a", "select 1", ReportType::Table}));
    EXPECT_EQ(getReport(b, store), (Report{"b", "select 1", ReportType::Ratio}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    // Keeping one's own name is no conflict.
    updateReport(a, Report{"a", "new query", ReportType::Progress}, store);
    EXPECT_EQ(getReport(a, store), (Report{"a", "new query", ReportType::Progress}));
    // The pool is still usable after the failures: a new report gets the next key.
    EXPECT_EQ(create("c"), ReportKey(3));
}

TEST_F(StoreOps, UnknownKeysChangeNothing) {
    auto a = create("a");
    // An update of an absent key neither throws nor inserts a row; the list at the end still holds
    // just the first report.
    updateReport(ReportKey(99), Report{"z", "q", ReportType::Ratio}, store);
    deleteReport(ReportKey(99), store);
    deleteReport(ReportKey(-5), store);
    EXPECT_EQ(getReport(ReportKey(-5), store), std::nullopt);
    EXPECT_EQ(listReports(store), (std::vector<StoredReport>{{a, Report{"a", "select 1", ReportType::Table}}}));
}

TEST_F(StoreOps, KeysAfterDeletion) {
    for (auto name : {"a", "b", "c"}) create(name);
    deleteReport(ReportKey(2), store);
    // The table's key is an INTEGER PRIMARY KEY without AUTOINCREMENT, so SQLite gives the highest
    // present key plus one. With 1 and 3 left that is 4, and the gap at 2 stays open.
    EXPECT_EQ(create("d"), ReportKey(4));
    deleteReport(ReportKey(4), store);  // the highest key is given again
    EXPECT_EQ(create("e"), ReportKey(4));
}

TEST_F(StoreOps, RowsThatDoNotConvertFailWithTheConversionText) {
    create("good");
    {
        // The row goes in through a separate connection because the store's own operations take a
        // ReportType and could not write "chart". The table accepts it, as its variant column is
        // plain text.
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("reports.db").c_str(), &db);
        sqlite3_exec(db, "INSERT INTO reports VALUES(5,'bad','q','chart')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const persist::Values badRow{persist::Text{"bad"}, persist::Text{"q"}, persist::Text{"chart"}};
    // Converting the same values directly yields the text that both store operations must carry in
    // their exceptions.
    const std::string conversion = reportFromValues(badRow).error();
    EXPECT_EQ(conversion, "field variant: Invalid ReportType: chart");
    try {
        // Reading by key puts the key in front of the conversion text, whereas the list below
        // reports the conversion text alone.
        getReport(ReportKey(5), store);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "get ReportKey {unReportKey = StoreKey {unStoreKey = 5}}: " + conversion);
    }
    try {
        // One row that does not convert fails the whole list; the good row is not returned on its
        // own.
        listReports(store);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), conversion);
    }
    EXPECT_EQ(getReport(ReportKey(1), store), (Report{"good", "select 1", ReportType::Table}));
}

TEST_F(StoreOps, SelectReportsAndPairs) {
    create("b");
    create("a");
    // The entities come back ordered by name: "a" first with key 2, then "b" with key 1.
    auto entities = store.run([](sqlite::Connection& c) { return selectReports(c); });
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0], (ReportEntity{ReportKey(2), Report{"a", "select 1", ReportType::Table}}));
    EXPECT_EQ(reportEntityPair(entities[1]), (StoredReport{ReportKey(1), Report{"b", "select 1", ReportType::Table}}));
    EXPECT_EQ(emptyReport(), (Report{"", "", ReportType::Table}));
}

TEST_F(StoreOps, AwaitableForms) {
    namespace asio = boost::asio;
    asio::io_context io;
    std::vector<StoredReport> listed;
    std::optional<Report> got, gone;
    std::string failure;
    const Report x{"x", "select 1", ReportType::Table};
    const Report w{"w", "select 2", ReportType::Ratio};
    const Report y{"y", "select 3", ReportType::Progress};
    const Report duplicate{"w", "dup", ReportType::Table};
    // The locals are captured by reference, which holds because io.run() below finishes the
    // coroutine before they go out of scope. With detached, an exception that escapes the
    // coroutine is dropped, so a failing step shows up only in the checks after the run.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        ReportId id = co_await createReportAsync(x, store);
        co_await createReportAsync(w, store);
        co_await updateReportAsync(id, y, store);
        got = co_await getReportAsync(id, store);
        listed = co_await listReportsAsync(store);
        co_await deleteReportAsync(id, store);
        gone = co_await getReportAsync(id, store);
        try {
            co_await createReportAsync(duplicate, store);
        } catch (const sqlite::SqliteError& e) {
            failure = e.what();
        }
    }, asio::detached);
    io.run();
    EXPECT_EQ(got, (Report{"y", "select 3", ReportType::Progress}));
    // Report x had key 1 and was renamed to "y", so it now sorts after "w", which has key 2.
    EXPECT_EQ(listed, (std::vector<StoredReport>{{ReportKey(2), Report{"w", "select 2", ReportType::Ratio}},
                                                 {ReportKey(1), Report{"y", "select 3", ReportType::Progress}}}));
    EXPECT_EQ(gone, std::nullopt);
    EXPECT_EQ(failure, constraintFailure);
    // Neither the deleted report nor the refused duplicate has left a row.
    EXPECT_EQ(names(), std::vector<std::string>{"w"});
}
