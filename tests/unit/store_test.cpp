/*
 * Tests how the report store opens, migrates its table, shares connections and isolates
 * transactions, using real SQLite files. Most tests open a store on a temporary file and then look
 * at that file through a plain connection of their own, so the store's view is checked from
 * outside. Migration tests capture both standard streams, because each migration statement is
 * announced on standard error and logged on standard output. The concurrency tests hold borrowers
 * at a gate inside their work and inspect the pool or the database until the gate opens.
 */
#include "reports/store.hpp"

#include "lib/sqlite/error.hpp"
#include "lib/sqlite/migration.hpp"
#include "reports/store_ops.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kelvaran;
using namespace kelvaran::reports;
using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// SQLite keeps a table's CREATE text in sqlite_master, so this one string serves as the expected
// migration statement and as the expected stored schema. A difference in letter case alone is
// enough to trigger a rebuild, so it has to match exactly.
const std::string createStatement =
    R"(CREATE TABLE "reports"("id" INTEGER PRIMARY KEY,"name" VARCHAR NOT NULL,"query" VARCHAR NOT NULL,"variant" VARCHAR NOT NULL,CONSTRAINT "unique_name" UNIQUE ("name")))";

// A plain SQLite connection of the test's own, beside the store's pool.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::string& file) { sqlite3_open(file.c_str(), &db); }
    ~Raw() { sqlite3_close_v2(db); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "?";
            // SQLite allocated the message, so it is copied into a string and freed before the
            // throw.
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }
    // Returns the first column of the first row, or an empty string when there is no row or the
    // value is NULL.
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        std::string out;
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)) {
            // The text belongs to the statement and is gone after sqlite3_finalize, so it must be
            // copied first.
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        return out;
    }
};

struct Output {
    std::string out, err;
};

// Opens the store with the statement log on standard output, as start-up does, and collects
// both standard streams.
template <class F>
Output captured(F f) {
    CaptureStdout();
    CaptureStderr();
    try {
        f();
    } catch (...) {
        // GoogleTest allows one capture per stream at a time. Both are ended before the exception
        // moves on, or the next test that captures would abort.
        GetCapturedStdout();
        GetCapturedStderr();
        throw;
    }
    Output o;
    o.out = GetCapturedStdout();
    o.err = GetCapturedStderr();
    return o;
}

// Quiets just the statement log. The "Migrating:" lines still reach standard error, which the
// rollback test below relies on when it counts them.
log::LogFunction silent() {
    return [](const log::Message&) {};
}


}  // namespace

TEST(ReportStore, FirstOpenCreatesTheTableAndASecondOpenIsSilent) {
    test::TempDir dir;
    const std::string file = dir.file("reports.db");
    auto first = captured([&] { openReportStore(file, log::stdoutLogFunction()); });
    EXPECT_EQ(first.err, "Migrating: " + createStatement + "\n");
    EXPECT_EQ(first.out, "[Debug#SQL] " + createStatement + "; []\n");
    auto second = captured([&] { openReportStore(file, log::stdoutLogFunction()); });
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(Raw(file).text("SELECT sql FROM sqlite_master WHERE name='reports'"), createStatement);
}

TEST(ReportStore, StorePathPrefixes) {
    struct Case {
        std::string path;
        StorePath parsed;
    };
    // A prefix counts only when complete with its trailing space. "WALL " does not match and
    // "WAL=on" has no space, so both are taken whole as paths. Without a prefix, write-ahead
    // logging is on.
    const Case cases[] = {
        {"WAL=on /tmp/reports.db", {"/tmp/reports.db", true}},
        {"WAL=off /tmp/reports.db", {"/tmp/reports.db", false}},
        {"WALL /tmp/reports.db", {"WALL /tmp/reports.db", true}},
        {"WAL=on", {"WAL=on", true}},
        {"/tmp/reports.db", {"/tmp/reports.db", true}},
        {"", {"", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStorePath(c.path), c.parsed) << c.path;

    test::TempDir dir;
    struct Mode {
        std::string prefix, file, journal;
    };
    const Mode modes[] = {{"WAL=on ", "on.db", "wal"}, {"WAL=off ", "off.db", "delete"}, {"", "plain.db", "wal"}};
    for (const auto& m : modes) {
        // The store is closed again at the end of this statement. WAL mode is recorded in the
        // database file, so the separate connection still sees it, while the other file reports
        // SQLite's default, "delete".
        openReportStore(m.prefix + dir.file(m.file), silent());
        EXPECT_EQ(Raw(dir.file(m.file)).text("PRAGMA journal_mode"), m.journal) << m.file;
    }
}

TEST(ReportStore, TableWithAnotherTextIsRebuiltKeepingRowsAndIds) {
    test::TempDir dir;
    const std::string file = dir.file("old.db");
    {
        Raw raw(file);
        // Only the column types differ from the expected text: varchar in small letters instead of
        // capitals.
        raw.exec(R"(CREATE TABLE "reports"("id" INTEGER PRIMARY KEY,"name" varchar NOT NULL,"query" varchar NOT NULL,"variant" varchar NOT NULL,CONSTRAINT "unique_name" UNIQUE ("name")))");
        raw.exec(R"(INSERT INTO reports VALUES(3,'b','select 2','ratio'),(7,'a','select 1','table'))");
    }
    // The rows take a round trip through a temporary table: copy out, drop, create anew, copy
    // back, drop the copy. The ids are copied like any other column, so 3 and 7 survive.
    const std::vector<std::string> statements = {
        R"(CREATE TEMP TABLE "reports_backup"("id" INTEGER PRIMARY KEY,"name" VARCHAR NOT NULL,"query" VARCHAR NOT NULL,"variant" VARCHAR NOT NULL,CONSTRAINT "unique_name" UNIQUE ("name")))",
        R"(INSERT INTO "reports_backup"("id","name","query","variant") SELECT "id","name","query","variant" FROM "reports")",
        R"(DROP TABLE "reports")",
        createStatement,
        R"(INSERT INTO "reports" SELECT "id","name","query","variant" FROM "reports_backup")",
        R"(DROP TABLE "reports_backup")",
    };
    // An optional lets the store be created inside the captured function and still be used after
    // the capture has ended, so the select of the list below is not part of the compared output.
    std::optional<StorePool> store;
    auto output = captured([&] { store.emplace(openReportStore(file, log::stdoutLogFunction())); });
    std::string err, out;
    for (const auto& s : statements) {
        err += "Migrating: " + s + "\n";
        out += "[Debug#SQL] " + s + "; []\n";
    }
    EXPECT_EQ(output.err, err);
    EXPECT_EQ(output.out, out);
    auto reports = listReports(*store);
    ASSERT_EQ(reports.size(), 2u);
    // Names decide the order, so "a" with id 7 comes before "b" with id 3.
    EXPECT_EQ(reports[0], (StoredReport{ReportKey(7), Report{"a", "select 1", ReportType::Table}}));
    EXPECT_EQ(reports[1], (StoredReport{ReportKey(3), Report{"b", "select 2", ReportType::Ratio}}));
    EXPECT_EQ(Raw(file).text("SELECT sql FROM sqlite_master WHERE name='reports'"), createStatement);
}

TEST(ReportStore, ExtraColumnIsUnsafeAndNothingRuns) {
    test::TempDir dir;
    const std::string file = dir.file("extra.db");
    const std::string oldTable =
        R"(CREATE TABLE "reports"("id" INTEGER PRIMARY KEY,"name" VARCHAR NOT NULL,"owner" VARCHAR,"query" VARCHAR NOT NULL,"variant" VARCHAR NOT NULL))";
    // The temporary connection closes at the end of this statement, before the store opens the
    // file.
    Raw(file).exec(oldTable);
    std::string failure;
    auto output = captured([&] {
        try {
            openReportStore(file, log::stdoutLogFunction());
        } catch (const sqlite::MigrationError& e) {
            failure = e.what();
        }
    });
    // The refusal lists the whole plan and marks the one step that would lose data: the backup has
    // no "owner" column, so dropping the old table would discard its values.
    EXPECT_EQ(failure,
              "\n\nDatabase migration: manual intervention required.\n"
              "The unsafe actions are prefixed by '***' below:\n\n"
              R"(    CREATE TEMP TABLE "reports_backup"("id" INTEGER PRIMARY KEY,"name" VARCHAR NOT NULL,"query" VARCHAR NOT NULL,"variant" VARCHAR NOT NULL,CONSTRAINT "unique_name" UNIQUE ("name"));)" "\n"
              R"(    INSERT INTO "reports_backup"("id","name","query","variant") SELECT "id","name","query","variant" FROM "reports";)" "\n"
              R"(*** DROP TABLE "reports";)" "\n"
              "    " + createStatement + ";\n" +
              R"(    INSERT INTO "reports" SELECT "id","name","query","variant" FROM "reports_backup";)" "\n"
              R"(    DROP TABLE "reports_backup";)" "\n");
    // Both streams are empty because the plan is judged as a whole before its first statement is
    // announced or run.
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(Raw(file).text("SELECT sql FROM sqlite_master WHERE name='reports'"), oldTable);
}

TEST(ReportStore, FailingMigrationStatementIsRolledBack) {
    test::TempDir dir;
    const std::string file = dir.file("noquery.db");
    // No "query" column: the copy into the backup table breaks its NOT NULL rule.
    const std::string oldTable =
        R"(CREATE TABLE "reports"("id" INTEGER PRIMARY KEY,"name" VARCHAR NOT NULL,"variant" VARCHAR NOT NULL))";
    {
        Raw raw(file);
        raw.exec(oldTable);
        // The copy only fails if there is a row to copy; with an empty table there would be no
        // value to break the rule.
        raw.exec("INSERT INTO reports VALUES(1,'a','table')");
    }
    std::string failure;
    auto output = captured([&] {
        try {
            openReportStore(file, silent());
        } catch (const sqlite::SqliteError& e) {
            failure = e.what();
        }
    });
    // No column would be lost here, so the plan is not refused beforehand and the error arises
    // while a statement runs, as a SqliteError instead of a MigrationError.
    EXPECT_EQ(failure, "SQLite3 returned ErrorConstraint while attempting to perform step.");
    // The failing statement was announced; the ones after it were not.
    EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 2);
    // The two announced statements are the creation of the backup table and the copy into it. The
    // drop of the old table was never reached, and its text and row are as before.
    EXPECT_EQ(Raw(file).text("SELECT sql FROM sqlite_master WHERE name='reports'"), oldTable);
    EXPECT_EQ(Raw(file).text("SELECT name FROM reports"), "a");
}

TEST(ReportStore, OpeningFailures) {
    test::TempDir dir;
    const std::string junk = dir.file("junk.db");
    {
        // The inner block closes the stream, so the text is on disk before the store opens the
        // file.
        std::ofstream out(junk);
        for (int i = 0; i < 100; ++i) out << "this is no database at all, only text\n";
    }
    struct Case {
        std::string path, text;
    };
    const Case cases[] = {
        {junk, "SQLite3 returned ErrorNotADatabase while attempting to perform prepare "
               "\"PRAGMA journal_mode=WAL;\": file is not a database"},
        {"WAL=off " + junk, "SQLite3 returned ErrorNotADatabase while attempting to perform prepare "
                            "\"SELECT sql FROM sqlite_master WHERE type='table' AND name=?\": file is not a database"},
        {dir.file("missing/reports.db"), "SQLite3 returned ErrorCannotOpen while attempting to perform open \"" +
                                             dir.file("missing/reports.db") + "\": unable to open database file"},
    };
    for (const auto& c : cases) {
        try {
            openReportStore(c.path, silent());
            ADD_FAILURE() << c.path;
        } catch (const sqlite::SqliteError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(ReportStore, InMemoryPathGivesEachConnectionItsOwnDatabase) {
    auto store = openReportStore(":memory:", silent());
    // This works because the migrated connection went back to the pool and is lent out again. If
    // it were closed, its database would vanish with it.
    EXPECT_TRUE(listReports(store).empty());
    // A second connection, opened while the first is borrowed, has no table.
    store.run([&](sqlite::Connection&) {
        try {
            listReports(store);
            ADD_FAILURE();
        } catch (const sqlite::SqliteError& e) {
            EXPECT_NE(std::string(e.what()).find("no such table: reports"), std::string::npos);
        }
    });
}

TEST(ReportStore, SixBorrowersFiveRunOneWaits) {
    test::TempDir dir;
    auto store = openReportStore(dir.file("r.db"), silent());
    test::Gate gate;
    std::vector<std::thread> threads;
    std::atomic<int> ran = 0;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            store.run([&](sqlite::Connection& c) {
                // The query gives each borrower a connection that has really read the database
                // before it stops at the gate.
                c.query(R"(SELECT count(*) FROM "reports")");  // readers do not block each other
                gate.enterAndWait();
            });
            ++ran;
        });
    }
    ASSERT_TRUE(gate.waitForArrivals(5));
    // Gives the sixth thread time to get in if the pool allowed it. The count staying at 5 shows
    // that it is waiting for a connection.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(gate.arrived(), 5);
    EXPECT_EQ(store.pool().counts().existing, 5);
    // The gate stays open once opened, so the sixth borrower passes straight through when it gets
    // a returned connection. The pool therefore still counts 5 connections at the end.
    gate.open();
    for (auto& t : threads) t.join();
    EXPECT_EQ(ran, 6);
    EXPECT_EQ(store.pool().counts().existing, 5);
}

TEST(ReportStore, IdleConnectionsAreClosed) {
    test::TempDir dir;
    auto settings = storePoolSettings();
    // These checks fix the defaults, one stripe with at most five connections and twenty seconds
    // of idle time, before the test shortens the idle time for itself.
    EXPECT_EQ(settings.stripes, 1);
    EXPECT_EQ(settings.maxPerStripe, 5);
    EXPECT_EQ(settings.idleTime, 20s);
    settings.idleTime = 200ms;
    auto store = openReportStore(dir.file("r.db"), silent(), settings);
    EXPECT_EQ(store.pool().counts().existing, 1);  // the migration's connection, idle
    // The wait is more than ten times the idle time, so the test does not depend on the exact
    // moment at which the pool closes a connection.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(store.pool().counts().existing, 0);
    // With no connection left, the pool opens a new one. The table is in the file, so the insert
    // works without another migration.
    EXPECT_EQ(createReport(Report{"a", "q", ReportType::Table}, store), ReportKey(1));
    EXPECT_EQ(store.pool().counts().existing, 1);
}

TEST(ReportStore, WriteAgainstAnotherWriteTransactionFailsAtOnceAndRollsBack) {
    test::TempDir dir;
    auto store = openReportStore(dir.file("r.db"), silent());
    test::Gate gate;
    std::thread holder([&] {
        // This insert is committed by its own run, so the other side can see "first" and would be
        // able to delete it.
        createReport(Report{"first", "q", ReportType::Table}, store);
        store.run([&](sqlite::Connection& c) {
            // The insert has to come before the gate: it makes the open transaction a writing one,
            // and SQLite admits one writer at a time. Arriving first would let the main thread
            // write before it.
            c.query(R"(INSERT INTO "reports"("name","query","variant") VALUES('held','q','table'))");
            gate.enterAndWait();
        });
    });
    ASSERT_TRUE(gate.waitForArrivals(1));
    // The holder cannot finish until the gate opens, so a failure here came without waiting.
    std::string failure;
    try {
        // The exception leaves run, which rolls the transaction back, so neither the delete nor
        // the insert may leave a trace.
        store.run([&](sqlite::Connection& c) {
            c.query(R"(DELETE FROM "reports")");  // would remove "first" if it stayed
            c.query(R"(INSERT INTO "reports"("name","query","variant") VALUES('second','q','table'))");
        });
    } catch (const sqlite::SqliteError& e) {
        failure = e.what();
        // The code is SQLite's own result number, where 5 is SQLITE_BUSY.
        EXPECT_EQ(e.code(), 5);
    }
    EXPECT_EQ(failure, "SQLite3 returned ErrorBusy while attempting to perform step.");
    gate.open();
    holder.join();
    // The list is read after the join, when the holder's transaction has been committed. "first"
    // shows that the delete did not stay, and "second" is absent.
    auto names = listReports(store);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].second.reportName, "first");
    EXPECT_EQ(names[1].second.reportName, "held");
}
