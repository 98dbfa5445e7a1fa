// Which statements are read whole: those whose last result was small, and only those.

#include "lib/pg/fetch_plan.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST(FetchPlan, TheLimitCountsWhatLibpqHoldsPerCell) {
    // Rows of one empty cell: a pointer for the row, a length and a pointer for the cell, a NUL.
    const std::size_t perRow = 3 * sizeof(void*) + 1;
    const std::size_t rows = FetchPlan::wholeLimit / perRow;
    EXPECT_LE(FetchPlan::wholeResultBytes(rows, 1, 0), FetchPlan::wholeLimit);
    EXPECT_GT(FetchPlan::wholeResultBytes(rows + 1, 1, 0), FetchPlan::wholeLimit);
    FetchPlan plan;
    plan.record("q", FetchPlan::wholeLimit);
    EXPECT_EQ(plan.modeFor("q"), FetchMode::Whole);
    plan.record("q", FetchPlan::wholeLimit + 1);
    EXPECT_EQ(plan.modeFor("q"), FetchMode::RowByRow);
}

}  // namespace
}  // namespace kelvaran::pg
