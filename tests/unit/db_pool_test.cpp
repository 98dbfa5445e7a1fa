// The report connection pool as the server sees it: backends, their transactions and their
// statements.

#include "lib/pg/sql_error.hpp"
#include "reports/runner.hpp"
#include "support/gate.hpp"
#include "support/postgres.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>

namespace kelvaran::reports {
namespace {

// A name of this test process, so that concurrent runs against one server do not meet.
std::string unique(const std::string& name) { return "kelvaran_" + name + "_" + std::to_string(getpid()); }

std::string connectionString(const std::string& applicationName, const std::string& extra = "") {
    return test::testPostgres() + " application_name=" + applicationName + " " + extra;
}

struct Backend {
    std::string pid;
    std::string state;
};

// The client backends with this application name, read on a connection of its own.
std::vector<Backend> backends(const std::string& applicationName) {
    auto observer = pg::Connection::open(connectionString(unique("db_pool_observer")));
    pg::QueryResult result = observer->query(
        "SELECT pid::text, state FROM pg_stat_activity WHERE application_name = '" +
        applicationName + "' AND backend_type = 'client backend' ORDER BY pid");
    std::vector<Backend> out;
    for (auto& row : result.rows) {
        out.push_back({*pg::cellText(row[0]), *pg::cellText(row[1])});
    }
    return out;
}

// Waits a little for a closed connection's backend to leave.
std::vector<Backend> backendsSettled(const std::string& applicationName, std::size_t expected) {
    std::vector<Backend> found;
    for (int attempt = 0; attempt < 100; ++attempt) {
        found = backends(applicationName);
        if (found.size() == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

std::string cell(const ReportData& data, std::size_t row = 0, std::size_t column = 0) {
    return std::get<TableData>(data).rows.at(row).at(column);
}

ReportData run(const DBPool& pool, const std::string& query, ReportType type = ReportType::Table) {
    return runReportSync(Report{"r", query, type}, pool);
}

// How an asynchronous run ended: "finished", "aborted" (operation_aborted), or its failure's text.
std::string howItEnded(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        return "finished";
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted ? "aborted" : e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(DBPool, StartUpLeavesOneIdleConnectionInsideItsTransaction) {
    const std::string app = unique("db_pool_startup");
    DBPool pool = newDBPool(connectionString(app, "options='-c log_statement=all'"));
    EXPECT_EQ(pool.dbPool->counts().existing, 1);
    EXPECT_EQ(pool.dbPool->counts().idle, 1);
    const auto found = backends(app);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].state, "idle in transaction");

    // The server log holds the connection's statements in the order they were sent.
    const char* logPath = std::getenv("KELVARAN_TEST_PG_LOG");
    ASSERT_NE(logPath, nullptr);
    std::ifstream log(logPath);
    std::vector<std::string> statements;
    const std::string marker = "[" + found[0].pid + "] LOG:  execute <unnamed>: ";
    for (std::string line; std::getline(log, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos) statements.push_back(line.substr(at + marker.size()));
    }
    EXPECT_EQ(statements,
              (std::vector<std::string>{
                  "BEGIN", "SET client_encoding TO utf8;",
                  "select table_name from information_schema.tables where table_schema != "
                  "'pg_catalog' AND table_schema != 'information_schema'"}));
}

TEST(DBPool, AFailedRunClosesItsConnection) {
    const std::string app = unique("db_pool_failure");
    DBPool pool = newDBPool(connectionString(app));
    const std::string first = cell(run(pool, "SELECT pg_backend_pid()"));
    EXPECT_EQ(cell(run(pool, "SELECT pg_backend_pid()")), first);  // reused

    // A result that does not fit its type: the connection had gone back before shaping.
    EXPECT_THROW(run(pool, "SELECT 1 AS v", ReportType::Progress), ConvError);
    EXPECT_EQ(cell(run(pool, "SELECT pg_backend_pid()")), first);

    // Failures inside the run close the connection; the next run opens a new one.
    EXPECT_THROW(run(pool, "SELEC 1"), pg::SqlError);
    EXPECT_EQ(pool.dbPool->counts().existing, 0);
    EXPECT_TRUE(backendsSettled(app, 0).empty());
    const std::string second = cell(run(pool, "SELECT pg_backend_pid()"));
    EXPECT_NE(second, first);

    EXPECT_THROW(run(pool, "SELECT 'NaN'::numeric"), pg::ValueError);
    EXPECT_EQ(pool.dbPool->counts().existing, 0);
    const std::string third = cell(run(pool, "SELECT pg_backend_pid()"));
    EXPECT_NE(third, second);
    const auto found = backendsSettled(app, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, third);
}

TEST(DBPool, AtMostThreeRunsHoldAConnection) {
    const std::string app = unique("db_pool_limit");
    DBPool pool = newDBPool(connectionString(app));
    boost::asio::io_context io;
    const Report sleeper{"sleep",
                         "SELECT pg_backend_pid() AS pid, extract(epoch FROM clock_timestamp())::float8 "
                         "AS started, pg_sleep(1) AS slept",
                         ReportType::Table};
    std::vector<ReportData> results;
    for (int i = 0; i < 4; ++i) {
        boost::asio::co_spawn(io, runReport(sleeper, pool), [&](std::exception_ptr error, ReportData data) {
            EXPECT_FALSE(error);
            if (!error) results.push_back(std::move(data));
        });
    }
    io.run();
    ASSERT_EQ(results.size(), 4u);
    std::set<std::string> pids;
    std::vector<double> starts;
    for (const auto& data : results) {
        pids.insert(cell(data, 0, 0));
        starts.push_back(std::stod(cell(data, 0, 1)));
        EXPECT_EQ(cell(data, 0, 2), "");  // void
    }
    std::sort(starts.begin(), starts.end());
    // Three connections at once (a connection given back would have been reused, the most
    // recently returned first); the fourth run began only once one of them had slept its second.
    EXPECT_EQ(pids.size(), 3u);
    EXPECT_GE(starts[3] - starts[0], 0.95);
    EXPECT_EQ(pool.dbPool->counts().existing, 3);
    EXPECT_EQ(pool.dbPool->counts().idle, 3);
}

TEST(DBPool, ChangesStayInsideTheConnectionsTransaction) {
    const std::string table = unique("db_pool_insert");
    auto other = pg::Connection::open(connectionString(unique("db_pool_other")));
    other->query("CREATE TABLE " + table + " (n int)");
    other->query("COMMIT");

    DBPool pool = newDBPool(connectionString(unique("db_pool_insert")));
    EXPECT_EQ(run(pool, "INSERT INTO " + table + " VALUES (1)"), ReportData(emptyTableData));
    EXPECT_EQ(cell(run(pool, "SELECT count(*) FROM " + table)), "1");
    EXPECT_EQ(*pg::cellText(other->query("SELECT count(*) FROM " + table).rows.at(0).at(0)), "0");

    // Closing the connection discards the row.
    EXPECT_THROW(run(pool, "SELEC"), pg::SqlError);
    EXPECT_EQ(cell(run(pool, "SELECT count(*) FROM " + table)), "0");
}

// Where a run fails decides what becomes of its connection: a server text that makes no value
// fails while the rows are read and closes the connection (a fresh backend; the report's own
// uncommitted write is gone), while a result that does not fit its type (ConvError) is refused
// after the connection went back (the same backend; the write still there).
TEST(DBPool, ValueFailuresCloseTheConnectionConvErrorsGiveItBack) {
    const std::string table = unique("db_pool_split");
    auto other = pg::Connection::open(connectionString(unique("db_pool_split_other")));
    other->query("CREATE TABLE " + table + " (n int)");
    other->query("COMMIT");
    DBPool pool = newDBPool(connectionString(unique("db_pool_split")));
    const std::string write = "WITH w AS (INSERT INTO " + table + " VALUES (1) RETURNING n) ";
    struct Case {
        const char* name;
        std::string query;
        ReportType type;
        bool closes;
    };
    const Case cases[] = {
        {"numeric NaN", write + "SELECT 'NaN'::numeric AS v FROM w", ReportType::Table, true},
        {"interval of a day", write + "SELECT now() AS t, interval '1 day' AS v FROM w", ReportType::Progress, true},
        {"timestamp infinity", write + "SELECT 'infinity'::timestamp AS l, n FROM w", ReportType::Ratio, true},
        {"bad row after good ones",
         "WITH w AS (INSERT INTO " + table + " VALUES (1) RETURNING n) SELECT g, CASE WHEN g = 900 "
         "THEN 'NaN'::numeric ELSE g::numeric END FROM w, generate_series(1, 1000) AS g",
         ReportType::Table, true},
        {"NULL table cell", write + "SELECT n, NULL::int AS v FROM w", ReportType::Table, false},
        {"progress shape", write + "SELECT n FROM w", ReportType::Progress, false},
        {"ratio shape", write + "SELECT 'x'::text AS l, 'y'::text AS v FROM w", ReportType::Ratio, false},
    };
    // Each case is read row by row (as a query that has not run before) and whole (as one whose
    // last result was small).
    for (const pg::FetchMode mode : {pg::FetchMode::RowByRow, pg::FetchMode::Whole}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (mode == pg::FetchMode::Whole ? " (whole)" : "");
            const std::size_t resultBytes = mode == pg::FetchMode::Whole ? 1 : pg::FetchPlan::wholeLimit + 1;
            pool.fetchPlan->record(c.query, resultBytes);
            ASSERT_EQ(pool.fetchPlan->modeFor(c.query), mode) << name;
            const std::string before = cell(run(pool, "SELECT pg_backend_pid()"));
            try {
                run(pool, c.query, c.type);
                ADD_FAILURE() << name << ": no failure";
            } catch (const pg::ValueError&) {
                EXPECT_TRUE(c.closes) << name;
            } catch (const ConvError&) {
                EXPECT_FALSE(c.closes) << name;
            }
            const std::string after = cell(run(pool, "SELECT pg_backend_pid()"));
            const std::string written = cell(run(pool, "SELECT count(*) FROM " + table));
            if (c.closes) {
                EXPECT_NE(after, before) << name;
                EXPECT_EQ(written, "0") << name;
            } else {
                EXPECT_EQ(after, before) << name;
                EXPECT_EQ(written, "1") << name;
            }
            // Start the next case on a fresh connection, without the write.
            EXPECT_THROW(run(pool, "SELEC"), pg::SqlError);
        }
    }
}

// A COPY has no rows for a report: the run fails with the status's execute text at once, the
// copy is ended and the connection closed, in both directions.
TEST(DBPool, ACopyFailsTheRunAndClosesItsConnection) {
    const std::string app = unique("db_pool_copy");
    const std::string table = unique("db_pool_copy");
    auto other = pg::Connection::open(connectionString(unique("db_pool_copy_other")));
    other->query("CREATE TABLE " + table + " (n int)");
    other->query("INSERT INTO " + table + " SELECT generate_series(1, 100000)");
    other->query("COMMIT");
    DBPool pool = newDBPool(connectionString(app));
    const std::pair<std::string, std::string> cases[] = {
        {"COPY (SELECT 1) TO STDOUT", "execute: PGRES_COPY_OUT: "},
        {"COPY " + table + " TO STDOUT", "execute: PGRES_COPY_OUT: "},
        {"COPY " + table + " FROM STDIN", "execute: PGRES_COPY_IN: "},
    };
    for (const auto& [query, message] : cases) {
        for (ReportType type : {ReportType::Table, ReportType::Progress}) {
            try {
                run(pool, query, type);
                ADD_FAILURE() << query << ": no failure";
            } catch (const pg::SqlError& e) {
                EXPECT_EQ(e.message(), message) << query;
            }
            EXPECT_EQ(pool.dbPool->counts().existing, 0) << query;
            EXPECT_TRUE(backendsSettled(app, 0).empty()) << query;
        }
    }
    EXPECT_EQ(cell(run(pool, "SELECT count(*) FROM " + table)), "100000");
}

// libpq sends a statement only up to its first NUL: such a query is refused, not cut.
TEST(DBPool, AQueryHoldingANulIsRefusedNotCut) {
    DBPool pool = newDBPool(connectionString(unique("db_pool_nul")));
    const std::string query("SELECT 1 AS a\0; SELECT 2", 24);
    try {
        run(pool, query);
        ADD_FAILURE() << "the text before the NUL ran";
    } catch (const pg::SqlError& e) {
        EXPECT_EQ(e.message(),
                  "the query holds a NUL character (at byte 13), which cannot be sent to PostgreSQL: "
                  "it would end the statement there");
    }
}

// Runs whose coroutines are cancelled: one waiting for a connection leaves the queue and never
// reaches the server; one whose query runs has it cancelled on the server (the queries sleep for
// ten minutes, so only a cancel ends them) and its connection closed. Each ends in
// operation_aborted, and the next run starts on a fresh backend.
TEST(DBPool, CancelledRunsLeaveTheQueueOrCancelTheirQuery) {
    const std::string app = unique("db_pool_cancel");
    const std::string counter = unique("db_pool_cancel_runs");
    auto other = pg::Connection::open(connectionString(unique("db_pool_cancel_other")));
    other->query("CREATE SEQUENCE " + counter);
    other->query("COMMIT");
    DBPool pool = newDBPool(connectionString(app));
    const std::string before = cell(run(pool, "SELECT pg_backend_pid()"));
    const Report sleeper{"sleep", "SELECT nextval('" + counter + "') AS n, pg_sleep(600) AS s", ReportType::Table};

    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    constexpr int runs = 5;  // three run, two wait
    std::vector<boost::asio::cancellation_signal> signals(runs);
    std::vector<std::promise<std::string>> ended(runs);
    for (int i = 0; i < runs; ++i) {
        boost::asio::post(io, [&, i] {
            boost::asio::co_spawn(io, runReport(sleeper, pool),
                                  boost::asio::bind_cancellation_slot(
                                      signals[i].slot(), [&, i](std::exception_ptr error, ReportData) {
                                          ended[i].set_value(howItEnded(error));
                                      }));
        });
    }
    const auto activeQueries = [&] {
        int active = 0;
        for (const Backend& b : backends(app)) active += b.state == "active";
        return active;
    };
    for (int attempt = 0; attempt < 200 && activeQueries() < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(activeQueries(), 3);
    const auto cancel = [&](int i) {
        boost::asio::post(io, [&, i] { signals[i].emit(boost::asio::cancellation_type::terminal); });
        return ended[i].get_future().get();
    };
    // The waiting ones (the last two started) leave while the three still run.
    EXPECT_EQ(cancel(4), "aborted");
    EXPECT_EQ(cancel(3), "aborted");
    EXPECT_EQ(activeQueries(), 3);
    EXPECT_EQ(pool.dbPool->counts().waiting, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cancel(i), "aborted");
    guard.reset();
    runner.join();

    EXPECT_EQ(*pg::cellText(other->query("SELECT last_value FROM " + counter).rows.at(0).at(0)), "3");
    EXPECT_EQ(pool.dbPool->counts().existing, 0);
    EXPECT_TRUE(backendsSettled(app, 0).empty());
    EXPECT_NE(cell(run(pool, "SELECT pg_backend_pid()")), before);
}

// A queued run cancelled while the one connection is being handed to it gives the connection
// back unused: its statement is not sent, no backend is closed or opened, and the next run has
// the same backend.
TEST(DBPool, ARunCancelledAsItIsHandedTheConnectionGivesItBack) {
    const std::string app = unique("db_pool_handed");
    const std::string counter = unique("db_pool_handed_runs");
    auto other = pg::Connection::open(connectionString(unique("db_pool_handed_other")));
    other->query("CREATE SEQUENCE " + counter);
    other->query("COMMIT");
    std::atomic<int> opened = 0;
    const std::string connection = connectionString(app);
    DBPool pool{pool::Pool<pg::Connection>::create(
        pool::PoolSettings{.stripes = 1, .idleTime = std::chrono::seconds(300), .maxPerStripe = 1},
        [&] {
            ++opened;
            return pg::Connection::open(connection);
        },
        [](pg::Connection&) {})};
    const std::string before = cell(run(pool, "SELECT pg_backend_pid()"));

    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    // The first borrow holds the connection until the run waits for it; once it has given the
    // connection to the run, its work's last copy holds the thread before the run starts there.
    test::Gate holding, handedOver;
    boost::asio::co_spawn(io,
                          pool.dbPool->withResourceAsync(
                              [&, hold = test::waitWhenDropped(handedOver)](pg::Connection&) {
                                  holding.enterAndWait();
                              }),
                          boost::asio::detached);
    ASSERT_TRUE(holding.waitForArrivals(1));
    boost::asio::cancellation_signal signal;
    std::promise<std::string> ended;
    const Report count{"count", "SELECT nextval('" + counter + "') AS n", ReportType::Table};
    boost::asio::co_spawn(io, runReport(count, pool),
                          boost::asio::bind_cancellation_slot(
                              signal.slot(), [&](std::exception_ptr error, ReportData) {
                                  ended.set_value(howItEnded(error));
                              }));
    std::promise<int> waiting;
    boost::asio::post(io, [&] { waiting.set_value(pool.dbPool->counts().waiting); });
    ASSERT_EQ(waiting.get_future().get(), 1);
    holding.open();
    ASSERT_TRUE(handedOver.waitForArrivals(1));
    boost::asio::post(io, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
    // The emission has run once a later post has.
    std::promise<void> emitted;
    boost::asio::post(io, [&] { emitted.set_value(); });
    emitted.get_future().wait();
    handedOver.open();
    EXPECT_EQ(ended.get_future().get(), "aborted");
    guard.reset();
    runner.join();

    EXPECT_EQ(*pg::cellText(other->query("SELECT is_called FROM " + counter).rows.at(0).at(0)), "False");
    EXPECT_EQ(pool.dbPool->counts().idle, 1);
    EXPECT_EQ(cell(run(pool, "SELECT pg_backend_pid()")), before);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(backendsSettled(app, 1).size(), 1u);
}

// A statement asked to stop before it is sent is not sent.
TEST(DBPool, AStatementStoppedBeforeItIsSentIsNotSent) {
    const std::string counter = unique("db_pool_unsent");
    auto connection = pg::Connection::open(connectionString(unique("db_pool_unsent")));
    connection->query("CREATE SEQUENCE " + counter);
    connection->query("COMMIT");
    std::stop_source stop;
    stop.request_stop();
    try {
        connection->fetch("SELECT nextval('" + counter + "')", pg::FetchMode::RowByRow, stop.get_token());
        ADD_FAILURE() << "no failure";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::asio::error::operation_aborted);
    }
    EXPECT_EQ(*pg::cellText(connection->query("SELECT is_called FROM " + counter).rows.at(0).at(0)), "False");
}

TEST(DBPool, ConnectFailure) {
    try {
        newDBPool("host=127.0.0.1 port=1 connect_timeout=5");
        ADD_FAILURE() << "connected";
    } catch (const pg::SqlError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("connect: ")) << e.what();
        EXPECT_EQ(e.state(), "");
    }
}

}  // namespace
}  // namespace kelvaran::reports
