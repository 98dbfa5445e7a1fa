// Which statements are read whole: those whose last result was small, and only those; and how
// the size of a result is measured.

#include "lib/pg/connection.hpp"
#include "lib/pg/fetch_plan.hpp"
#include "support/postgres.hpp"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelvaran::pg {
namespace {

TEST(FetchPlan, ReadsWholeOnlyWhatWasLastSmall) {
    FetchPlan plan;
    const std::string small = "SELECT id, name FROM t";
    const std::string big = "SELECT * FROM big";
    EXPECT_EQ(plan.modeFor(small), FetchMode::RowByRow);  // never seen

    plan.record(small, FetchPlan::wholeResultBytes(1000, 4, 45'000));
    plan.record(big, FetchPlan::wholeResultBytes(100'000, 5, 8'800'000));
    EXPECT_EQ(plan.modeFor(small), FetchMode::Whole);
    EXPECT_EQ(plan.modeFor(big), FetchMode::RowByRow);
    EXPECT_EQ(plan.modeFor(small + " "), FetchMode::RowByRow);  // another statement

    // A result that grew past the limit is read row by row again; one that shrank, whole.
    plan.record(small, FetchPlan::wholeResultBytes(100'000, 4, 4'500'000));
    EXPECT_EQ(plan.modeFor(small), FetchMode::RowByRow);
    plan.record(big, FetchPlan::wholeResultBytes(0, 5, 0));
    EXPECT_EQ(plan.modeFor(big), FetchMode::Whole);
}

// A statement starts being read whole at the lower limit and goes back to row by row only above
// the upper one: between the two it keeps its mode, so a result that moves a little around the
// limit from run to run is read the same way every time.
TEST(FetchPlan, AMarginBetweenReadingWholeAndGoingBack) {
    FetchPlan plan;
    const std::size_t between = FetchPlan::wholeLimit + 1;
    ASSERT_LT(between, FetchPlan::rowByRowLimit);
    const std::pair<std::size_t, FetchMode> runs[] = {
        {between, FetchMode::RowByRow},  // never read whole: stays row by row
        {FetchPlan::wholeLimit, FetchMode::Whole},
        {between, FetchMode::Whole},
        {FetchPlan::rowByRowLimit, FetchMode::Whole},
        {FetchPlan::wholeLimit - 1, FetchMode::Whole},
        {FetchPlan::rowByRowLimit + 1, FetchMode::RowByRow},
        {FetchPlan::rowByRowLimit, FetchMode::RowByRow},
        {between, FetchMode::RowByRow},
        {FetchPlan::wholeLimit, FetchMode::Whole},
    };
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        plan.record("q", runs[i].first);
        EXPECT_EQ(plan.modeFor("q"), runs[i].second) << "after run " << i << " of " << runs[i].first << " bytes";
    }
}

// The size that decides the mode is what libpq holds for the whole result, estimated alike from a
// result read row by row and one read whole: near libpq's own figure for the same statement, for
// results of narrow and wide rows, short and long texts, and NULLs.
TEST(FetchPlan, TheEstimateIsLibpqsOwnFigureForBothModes) {
    const std::string connectionString = test::testPostgres();
    const auto connection = Connection::open(connectionString);
    const std::unique_ptr<PGconn, void (*)(PGconn*)> own(PQconnectdb(connectionString.c_str()), PQfinish);
    ASSERT_EQ(PQstatus(own.get()), CONNECTION_OK);
    const std::string queries[] = {
        "SELECT g FROM generate_series(1, 20000) AS g",
        "SELECT g, g::numeric / 7 AS q, timestamp '2016-01-01' + g * interval '61 minutes' AS t, "
        "date '2016-02-28' + g AS d, 'x' || g AS s FROM generate_series(1, 6000) AS g",
        "SELECT md5(g::text) AS a, md5((g + 1)::text) AS b, md5((g + 2)::text) AS c "
        "FROM generate_series(1, 6000) AS g",
        "SELECT repeat('x', 3000) AS x FROM generate_series(1, 300) AS g",
        "SELECT repeat('x', 700) AS x, repeat('y', 500) AS y FROM generate_series(1, 700) AS g",
        "SELECT repeat('z', g % 200) AS z FROM generate_series(1, 9000) AS g",
        "SELECT CASE WHEN g % 2 = 0 THEN NULL ELSE g END AS a, "
        "CASE WHEN g % 3 = 0 THEN NULL ELSE 'abc' END AS b FROM generate_series(1, 20000) AS g",
        "SELECT g AS a, g AS b, g AS c, g AS d, g AS e, g AS f, g AS h, g AS i, g AS j, g AS k, "
        "g AS l, g AS m FROM generate_series(1, 4000) AS g",
    };
    for (const std::string& query : queries) {
        const std::unique_ptr<PGresult, void (*)(PGresult*)> whole(
            PQexecParams(own.get(), query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0), PQclear);
        ASSERT_EQ(PQresultStatus(whole.get()), PGRES_TUPLES_OK) << query;
        const auto libpq = static_cast<double>(PQresultMemorySize(whole.get()));
        std::optional<std::size_t> first;
        for (const FetchMode mode : {FetchMode::RowByRow, FetchMode::Whole}) {
            const RawResult raw = connection->fetch(query, mode);
            const std::size_t estimate =
                FetchPlan::wholeResultBytes(raw.rowCount(), raw.columns.size(), raw.textSize());
            if (first) EXPECT_EQ(estimate, *first) << query;
            first = estimate;
        }
        EXPECT_NEAR(static_cast<double>(*first) / libpq, 1.0, 0.08) << query << ": " << *first << " for " << libpq;
    }
}

}  // namespace
}  // namespace kelvaran::pg
