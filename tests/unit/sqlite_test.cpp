/*
 * Exercises the SQLite connection wrapper against real database files: how result codes are named,
 * what is logged and kept prepared, how failures read, and how transactions end. Each connection
 * test opens its own file in a temporary directory, so no rows carry over from one to another.
 * Logged statements are collected as formatted lines in a Lines object, while the number of
 * prepared statements is read from SQLite itself through the raw handle.
 */
#include "lib/sqlite/connection.hpp"
#include "lib/sqlite/error.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvaran;
using kelvaran::sqlite::Connection;
using kelvaran::sqlite::SqliteError;

namespace {

struct Lines {
    std::vector<std::string> lines;
    // The function captures `this`, so the Lines object must stay in place and outlive the
    // connection; the tests declare it first, so it is destroyed last.
    log::LogFunction function() {
        return [this](const log::Message& m) { lines.push_back(log::formatLine(m)); };
    }
};

int preparedStatements(sqlite3* db) {
    int n = 0;
    // A null statement starts SQLite's own list and a null result ends it. Finalized statements
    // are no longer in it, so the count shows what the connection keeps.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++n;
    return n;
}

}  // namespace

TEST(SqliteError, ResultCodeNames) {
    struct Case {
        int code;
        std::string name;
    };
    // An extended code carries its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517 = 2 *
    // 256 + 5, hence ErrorBusy.
    const Case cases[] = {
        {0, "Ok"},
        {1, "ErrorGeneric"},
        {5, "ErrorBusy"},
        {14, "ErrorCannotOpen"},
        {19, "ErrorConstraint"},
        {26, "ErrorNotADatabase"},
        {100, "Row"},
        {101, "Done"},
        {SQLITE_BUSY_SNAPSHOT, "ErrorBusy"},                 // extended codes by their primary
        {SQLITE_CONSTRAINT_UNIQUE, "ErrorConstraint"},
        {27, "ErrorUnknown"},
        {-1, "ErrorUnknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlite::resultCodeName(c.code), c.name) << c.code;
    // Every primary code 0..26 has its own single word.
    std::vector<std::string> seen;
    for (int code = 0; code <= 26; ++code) {
        std::string name(sqlite::resultCodeName(code));
        EXPECT_EQ(name.find_first_of(" '"), std::string::npos) << name;
        // The name is looked up before it is added, so a hit means that a smaller code already has
        // it.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
        seen.push_back(name);
    }
}

TEST(SqliteConnection, StatementPathLogsFirstAndPreparesEachTextOnce) {
    test::TempDir dir;
    Lines log;
    Connection c(dir.file("a.db"), log.function());
    c.query("CREATE TABLE t(x INTEGER, y VARCHAR)");
    const persist::Values params{persist::Int64{-7}, persist::Text{"a\"b\n"}};
    for (int i = 0; i < 3; ++i) c.query("INSERT INTO t VALUES(?,?)", params);
    auto rows = c.query("SELECT x, y, NULL, 1.5, x'00ff' FROM t WHERE x=?", {{persist::Int64{-7}}});
    ASSERT_EQ(rows.size(), 3u);
    // The blob is built with its length, since its first byte is zero and would otherwise end the
    // string at once.
    EXPECT_EQ(rows[0], (persist::Values{persist::Int64{-7}, persist::Text{"a\"b\n"}, persist::Null{},
                                        persist::Double{1.5}, persist::ByteString{std::string("\0\xff", 2)}}));
    // Five calls, five lines: the CREATE, three INSERTs and the SELECT. Asserted, because a line
    // is indexed next.
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[1], "[Debug#SQL] INSERT INTO t VALUES(?,?); [Int64 (-7),Text \"a\\\"b\\n\"]\n");
    EXPECT_EQ(preparedStatements(c.handle()), 3);  // one per distinct text
    // Quiet statements are neither logged nor kept.
    c.queryQuietly("SELECT count(*) FROM t");
    c.runOnceQuietly("PRAGMA journal_mode=WAL;");
    EXPECT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(preparedStatements(c.handle()), 3);
}

TEST(SqliteConnection, FailureTexts) {
    test::TempDir dir;
    Connection c(dir.file("a.db"), nullptr);
    c.query("CREATE TABLE t(x INTEGER NOT NULL UNIQUE)");
    c.query("INSERT INTO t VALUES(1)");
    struct Case {
        std::string sql;
        std::string text;
        int code;
    };
    // A prepare failure quotes the statement, with inner quotes escaped, and adds SQLite's
    // message; a step failure ends without either.
    const Case cases[] = {
        {"SELEC 1", "SQLite3 returned ErrorGeneric while attempting to perform prepare \"SELEC 1\": near \"SELEC\": syntax error", 1},
        {"INSERT INTO t VALUES(1)", "SQLite3 returned ErrorConstraint while attempting to perform step.", 19},
        {"SELECT * FROM \"nowhere\"", "SQLite3 returned ErrorGeneric while attempting to perform prepare \"SELECT * FROM \\\"nowhere\\\"\": no such table: nowhere", 1},
    };
    for (const auto& k : cases) {
        try {
            c.query(k.sql);
            ADD_FAILURE() << k.sql;
        } catch (const SqliteError& e) {
            EXPECT_EQ(std::string(e.what()), k.text);
            EXPECT_EQ(e.code(), k.code);
        }
    }
    try {
        // SQLite creates a missing file but not a missing directory, so the constructor itself
        // must throw.
        Connection missing(dir.file("no/such/dir.db"), nullptr);
        ADD_FAILURE();
    } catch (const SqliteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "SQLite3 returned ErrorCannotOpen while attempting to perform open \"" +
                      dir.file("no/such/dir.db") + "\": unable to open database file");
    }
}

TEST(SqliteConnection, TransactionCommitsOrRollsBack) {
    test::TempDir dir;
    Lines log;
    Connection c(dir.file("a.db"), log.function());
    c.query("CREATE TABLE t(x INTEGER)");
    c.transaction([&] { c.query("INSERT INTO t VALUES(1)"); });
    // The work's own exception must come through after the rollback, not be swallowed or replaced.
    EXPECT_THROW(c.transaction([&] {
        c.query("INSERT INTO t VALUES(2)");
        throw std::runtime_error("work failed");
    }),
                 std::runtime_error);
    // Only the committed row is left. The quiet query keeps this check out of the line count
    // below.
    EXPECT_EQ(c.queryQuietly("SELECT x FROM t").size(), 1u);
    // BEGIN, COMMIT and ROLLBACK are not logged.
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.find("BEGIN"), std::string::npos);
        EXPECT_EQ(line.find("COMMIT"), std::string::npos);
        EXPECT_EQ(line.find("ROLLBACK"), std::string::npos);
    }
    // The CREATE and both INSERTs: the rolled-back one keeps its log line although its row is
    // gone.
    EXPECT_EQ(log.lines.size(), 3u);
    // The connection is usable after a rollback.
    EXPECT_EQ(c.transaction([&] { return c.query("SELECT x FROM t").size(); }), 1u);
}
