// Running reports on the real server and shaping their results by report type.

#include "lib/pg/cell_text_from_server.hpp"
#include "lib/pg/sql_error.hpp"
#include "reports/runner.hpp"
#include "support/postgres.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace kelvaran::reports {
namespace {

// One second in the unit of the last ChartDateTime field and of TimeOfDay: ps / 2 below stands for
// the half second of 00:00:00.5.
constexpr std::int64_t ps = 1'000'000'000'000;

// All tests of this suite share one pool, so what a run leaves behind there, such as the fetch
// mode noted for a query text, is seen by later runs of the same text.
class Runner : public ::testing::Test {
protected:
    // The leading space parts the added setting from the last one in the connection string.
    static void SetUpTestSuite() {
        pool = newDBPool(test::testPostgres() + " application_name=kelvaran_runner_test");
    }
    // Destroys the pool while the test program still runs, not during the teardown of static
    // objects.
    static void TearDownTestSuite() { pool.reset(); }

    // The blocking form; it dereferences `pool` unchecked, so it needs SetUpTestSuite to have run.
    static ReportData run(ReportType type, const std::string& query) {
        return runReportSync(Report{"r", query, type}, *pool);
    }
    // The message of the ConvError that the run raises, or "" when it raises none.
    static std::string convError(ReportType type, const std::string& query) {
        // Only a ConvError is turned into text. An SqlError or ValueError passes through and fails
        // the calling test, so "" means the run succeeded.
        try {
            run(type, query);
        } catch (const ConvError& e) {
            return e.what();
        }
        return "";
    }

    // Optional because the pool can be built only once the suite starts and must be gone when it
    // ends.
    static inline std::optional<DBPool> pool;
};

TEST_F(Runner, Table) {
    EXPECT_EQ(run(ReportType::Table, "SELECT 1 AS a, 'x' AS b"),
              ReportData(TableData{{"a", "b"}, {{"1", "x"}}}));
    // A numeric comes out as a reduced fraction (12.50 is 25/2, so "25 % 2") and a float8 in
    // exponent form (0.01 is "1.0e-2").
    EXPECT_EQ(run(ReportType::Table,
                  "SELECT 12.50::numeric AS n, true AS t, 0.01::float8 AS d, "
                  "'2016-03-01 14:05:09.5'::timestamp AS ts FROM generate_series(1, 2)"),
              ReportData(TableData{{"n", "t", "d", "ts"},
                                   {{"25 % 2", "True", "1.0e-2", "2016-03-01 14:05:09.5"},
                                    {"25 % 2", "True", "1.0e-2", "2016-03-01 14:05:09.5"}}}));
    // A SELECT without rows still keeps its column names, whereas the statements below have no
    // columns at all and give `emptyTableData`.
    EXPECT_EQ(run(ReportType::Table, "SELECT 1 AS a WHERE false"), ReportData(TableData{{"a"}, {}}));
    EXPECT_EQ(run(ReportType::Table, ""), ReportData(emptyTableData));
    EXPECT_EQ(run(ReportType::Table, "CREATE TEMP TABLE runner_update (n int)"), ReportData(emptyTableData));
    // WHERE false matches no row, so the catalogue stays as it is.
    EXPECT_EQ(run(ReportType::Table, "UPDATE pg_class SET relname = relname WHERE false"),
              ReportData(emptyTableData));
    EXPECT_EQ(convError(ReportType::Table, "SELECT 1 AS a, NULL AS b"),
              "a table cell is NULL, which has no text form");
    EXPECT_EQ(convError(ReportType::Table, "SELECT 1 AS a, 2 AS b"), "");
    // The NULL sits in row 700 of 1000: one late cell fails the whole table, though 699 good rows
    // come before it.
    EXPECT_EQ(convError(ReportType::Table, "SELECT i, CASE WHEN i = 700 THEN NULL ELSE 'x' END "
                                           "FROM generate_series(1, 1000) AS i"),
              "a table cell is NULL, which has no text form");
}

// A report's first run reads its rows one at a time; once its result is known to be small, the
// next run reads it whole. Both give the same data.
TEST_F(Runner, ASmallResultIsReadWholeNextTimeWithTheSameData) {
    const std::string query =
        "SELECT g, g::numeric / 7 AS q, timestamp '2016-01-01' + g * interval '61 minutes 0.25 seconds' "
        "AS t, date '2016-02-28' + g AS d, 'x' || g AS s FROM generate_series(1, 1000) AS g";
    // Holds only while no earlier run on this pool used the same text, since the plan is asked by
    // query text.
    ASSERT_EQ(pool->fetchPlan->modeFor(query), pg::FetchMode::RowByRow);
    const ReportData first = run(ReportType::Table, query);
    // Guards the comparison below, which two empty tables would pass as well.
    EXPECT_EQ(std::get<TableData>(first).rows.size(), 1000u);
    EXPECT_EQ(pool->fetchPlan->modeFor(query), pg::FetchMode::Whole);
    EXPECT_EQ(run(ReportType::Table, query), first);
}

// A large table is shaped in parts at the same time; its rows come out whole and in order, each
// cell the text that the cell's own conversion makes.
TEST_F(Runner, ALargeTableShapedInPartsKeepsItsRowsInOrder) {
    const std::string query =
        "SELECT g, g::numeric / 8 AS q, g * 1.5::float8 AS d, "
        "timestamp '2016-01-01' + g * interval '1 minute 0.5 seconds' AS t, md5(g::text) AS s "
        "FROM generate_series(1, 60000) AS g";
    // A connection of its own, because the test needs the raw result that `run` does not hand out.
    auto connection = pg::Connection::open(test::testPostgres());
    pg::RawResult raw = connection->fetch(query);
    // Takes the rows from a copy, so that `raw` still has its own to be shaped below.
    const pg::TextRows serverTexts = pg::RawResult(raw).takeRows();
    // Copied now, because `raw` is moved away before the types are needed for the expected texts.
    const std::vector<pg::Oid> types = raw.types;
    // With few chunks the rows could hardly get out of order between parts, and the test would
    // prove little.
    ASSERT_GT(serverTexts.chunkCount(), 4u);
    const ReportData data = shapeRawResult(ReportType::Table, std::move(raw));
    const pg::TextRows& rows = std::get<TableData>(data).rows;
    ASSERT_EQ(rows.size(), serverTexts.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t c = 0; c < types.size(); ++c) {
            // The query yields no NULL, so each cell has a text to dereference. ASSERT stops at
            // the first wrong cell instead of reporting up to 60000 * 5 = 300000 of them.
            ASSERT_EQ(rows[i][c], *pg::cellTextFromServer(types[c], serverTexts[i][c])) << i << ", " << c;
        }
    }
}

TEST_F(Runner, SqlErrors) {
    // The third query divides by zero at i = 5000, after 4999 good rows.
    const std::pair<const char*, const char*> cases[] = {
        {"SELEC 1", "execute: PGRES_FATAL_ERROR: ERROR:  syntax error at or near \"SELEC\"\n"},
        {"SELECT 1; SELECT 2",
         "execute: PGRES_FATAL_ERROR: ERROR:  cannot insert multiple commands into a prepared statement\n"},
        // A failure after many rows have arrived: the rows are dropped.
        {"SELECT now() AS t, 1 / (5000 - i) AS v FROM generate_series(1, 10000) AS i",
         "execute: PGRES_FATAL_ERROR: ERROR:  division by zero\n"},
        {"SELECT * FROM runner_no_such_table",
         "execute: PGRES_FATAL_ERROR: ERROR:  relation \"runner_no_such_table\" does not exist\n"},
    };
    for (const auto& [query, start] : cases) {
        // The SQL error must come out the same for every report type, ahead of any complaint about
        // the shape of the result.
        for (ReportType type : {ReportType::Table, ReportType::Progress, ReportType::Ratio}) {
            try {
                run(type, query);
                ADD_FAILURE() << query;
            } catch (const pg::SqlError& e) {
                // Only the start is compared, since the server may add further lines, such as the
                // position of the error.
                EXPECT_TRUE(std::string(e.what()).starts_with(start)) << e.what();
                EXPECT_TRUE(std::string(e.what()).ends_with("\n")) << e.what();
            }
        }
    }
    // A cell that makes no value of its kind fails the run with neither error kind.
    try {
        run(ReportType::Table, "SELECT '1 day'::interval AS i");
        ADD_FAILURE();
    } catch (const pg::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read the interval value 1 day (type 1186) in column i");
    }
}

TEST_F(Runner, Progress) {
    const ChartDateTime t1{2016, 3, 1, 14, 5, 9, 0};
    const ChartDateTime t2{2016, 3, 2, 0, 0, 0, ps / 2};
    // The first column gives the time of each row and its name is left out; the other names head
    // the series.
    EXPECT_EQ(run(ReportType::Progress,
                  "SELECT * FROM (VALUES ('2016-03-01 14:05:09'::timestamp, 1, 2.5::numeric), "
                  "('2016-03-02 00:00:00.5', -3, 0.1)) AS v(t, sales, costs)"),
              ReportData(ProgressData{{"sales", "costs"}, {{t1, {1, 2.5}}, {t2, {-3, 0.1}}}}));
    // Every kind that is a number; a text first column that reads as a date-time; a time stamp
    // with offset gives the server's clock time in its zone, the offset dropped.
    EXPECT_EQ(run(ReportType::Progress,
                  "SELECT '2016-03-01 14:05:09'::text AS t, 1::smallint AS a, 2::bigint AS b, "
                  "1.5::real AS c, true AS d, '7'::text AS e"),
              ReportData(ProgressData{{"a", "b", "c", "d", "e"}, {{t1, {1, 2, 1.5, 1, 7}}}}));
    // Sent as a table report because that type accepts a statement without columns. The next run
    // must get the same session for the zone to count: 13:05:09 UTC is 14:05:09 in Berlin in March
    // 1st's winter time, which is t1.
    run(ReportType::Table, "SET TIME ZONE 'Europe/Berlin'");
    EXPECT_EQ(run(ReportType::Progress,
                  "SELECT '2016-03-01 13:05:09+00'::timestamptz AS t, 1 AS v"),
              ReportData(ProgressData{{"v"}, {{t1, {1}}}}));
    EXPECT_EQ(run(ReportType::Progress, "SELECT now() AS t, 1 AS v WHERE false"),
              ReportData(ProgressData{{"v"}, {}}));

    // The column count is checked even when there are no rows, as the second case shows. In the
    // last case '2 ' fails for its trailing blank, and one such cell refuses all the rows.
    const std::pair<const char*, const char*> failures[] = {
        {"SELECT now() AS t", "expected at least two columns"},
        {"SELECT now() AS t WHERE false", "expected at least two columns"},
        {"SELECT", "expected at least two columns"},
        {"SELECT '2016-03-01'::date AS t, 1 AS v", "expected (Time, Double...)"},
        {"SELECT '2016-03-01T14:05:09'::text AS t, 1 AS v", "expected (Time, Double...)"},
        {"SELECT now() AS t, NULL::int AS v", "expected (Time, Double...)"},
        {"SELECT NULL::timestamp AS t, 1 AS v", "expected (Time, Double...)"},
        {"SELECT now() AS t, 'abc'::text AS v", "expected (Time, Double...)"},
        {"SELECT now()::timestamp AS t, x::text AS v FROM (VALUES ('1'), ('2 '), ('3')) AS v(x)",
         "expected (Time, Double...)"},
    };
    for (const auto& [query, message] : failures) EXPECT_EQ(convError(ReportType::Progress, query), message) << query;
}

TEST_F(Runner, Ratio) {
    EXPECT_EQ(run(ReportType::Ratio, "SELECT * FROM (VALUES ('a', 1), ('b\"', 2)) AS v(l, n)"),
              ReportData(RatioData{{{"a", 1}, {"b\"", 2}}}));
    // A label need not be text in the query: the integer 42 becomes "42".
    EXPECT_EQ(run(ReportType::Ratio, "SELECT 42 AS l, 0.5::numeric AS n"), ReportData(RatioData{{{"42", 0.5}}}));
    // Three columns pass here because there is no row to check; a progress report would refuse a
    // wrong column count even then.
    EXPECT_EQ(run(ReportType::Ratio, "SELECT 1, 2, 3 WHERE false"), ReportData(RatioData{}));
    const std::pair<const char*, const char*> failures[] = {
        {"SELECT 'a' AS l, 1 AS n, 2 AS m", "expected exactly two columns"},
        {"SELECT 'a' AS l", "expected exactly two columns"},
        {"SELECT 'a' AS l, 'abc'::text AS n", "unexpected (String, Double) tuples"},
        {"SELECT NULL::text AS l, 1 AS n", "unexpected (String, Double) tuples"},
        {"SELECT 'a' AS l, NULL::int AS n", "unexpected (String, Double) tuples"},
    };
    for (const auto& [query, message] : failures) EXPECT_EQ(convError(ReportType::Ratio, query), message) << query;
}

// Rows of unequal length cannot come from the server; the conversions still check them.
TEST(Shaping, FirstFailureWins) {
    using pg::Cell;
    // Days count from 1858-11-17, as the last check of this test shows, so 57448 is 2016-03-01.
    const Cell stamp = pg::LocalTimestamp{pg::Date{57448}, pg::TimeOfDay{0}};
    const Cell date = pg::Date{57448};
    const Cell one = std::int64_t{1};
    // The two lists hold the same faulty rows in opposite order, so the message tells which row
    // was met first.
    const std::vector<std::vector<Cell>> shortThenBad = {{stamp, one}, {stamp}, {date, one}};
    const std::vector<std::vector<Cell>> badThenShort = {{stamp, one}, {date, one}, {stamp}};
    const auto message = [](const std::vector<std::vector<Cell>>& rows) -> std::string {
        try {
            // The 2 is the number of cells each row must have, the time included.
            convProgressRows(2, rows);
        } catch (const ConvError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(message(shortThenBad), "wrong number of columns");
    EXPECT_EQ(message(badThenShort), "expected (Time, Double...)");
    EXPECT_EQ(message({{stamp, one, one}}), "wrong number of columns");

    EXPECT_THROW(convRatioRows({{one, one}, {one}}), ConvError);
    EXPECT_EQ(convRatioRows({{std::string("x"), pg::Cell(mpq_class(1, 4))}}),
              (std::vector<std::pair<std::string, double>>{{"x", 0.25}}));

    // Text may have leading blanks and an exponent: " 2e1" is 20. True counts as 1.
    EXPECT_EQ(convDoubles({one, Cell(true), Cell(std::string(" 2e1"))}), (std::vector<double>{1, 1, 20}));
    // One cell that is no number leaves no result at all, rather than a shorter list.
    EXPECT_FALSE(convDoubles({one, Cell(pg::Null{}), Cell(std::string("x"))}).has_value());
    // 86399 seconds are 23:59:59, the last second of day 0, and the remaining 5 stay in the last
    // field.
    EXPECT_EQ(toChartDateTime(pg::LocalTimestamp{pg::Date{0}, pg::TimeOfDay{86399 * ps + 5}}),
              (ChartDateTime{1858, 11, 17, 23, 59, 59, 5}));
}

TEST_F(Runner, AwaitableForm) {
    boost::asio::io_context io;
    std::optional<ReportData> result;
    std::exception_ptr error;
    // Nothing runs until io.run(), which returns once the handler is done; the locals it captures
    // by reference are still alive then.
    boost::asio::co_spawn(io, runReport(Report{"r", "SELECT 2 AS two", ReportType::Table}, *pool),
                          [&](std::exception_ptr e, ReportData data) {
                              error = e;
                              // On failure `data` holds no result, so `result` stays empty; the
                              // error is therefore asserted before `result` is dereferenced.
                              if (!e) result = std::move(data);
                          });
    io.run();
    ASSERT_FALSE(error);
    EXPECT_EQ(*result, ReportData(TableData{{"two"}, {{"2"}}}));

    std::string message;
    boost::asio::co_spawn(io, runReport(Report{"r", "SELECT 1 AS v", ReportType::Progress}, *pool),
                          [&](std::exception_ptr e, ReportData) {
                              try {
                                  // The error arrives as a pointer and must be rethrown to be
                                  // caught by type. Anything but a ConvError would leave through
                                  // io.run() and fail the test.
                                  if (e) std::rethrow_exception(e);
                              } catch (const ConvError& c) {
                                  message = c.what();
                              }
                          });
    // The first run() ended for lack of work and left the context stopped; without restart() the
    // second would return at once and `message` would stay empty.
    io.restart();
    io.run();
    EXPECT_EQ(message, "expected at least two columns");
}

}  // namespace
}  // namespace kelvaran::reports
