// The process-wide budget of request bodies: claims grow, fail without changing, and give back.

#include "lib/http/body_budget.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelvaran::http {
namespace {

TEST(BodyBudget, ClaimsGrowWithinTheLimitAndGiveBackWhenTheyEnd) {
    BodyBudget budget(100);
    {
        BodyBudget::Claim a(budget);
        BodyBudget::Claim b(budget);
        EXPECT_TRUE(a.cover(60));
        EXPECT_TRUE(a.cover(10));  // already covered: nothing changes
        EXPECT_EQ(a.bytes(), 60u);
        EXPECT_FALSE(b.cover(41));  // one byte too many
        EXPECT_EQ(b.bytes(), 0u);
        EXPECT_TRUE(b.cover(40));  // exactly the rest
        EXPECT_FALSE(a.cover(61));
        EXPECT_EQ(budget.used(), 100u);
        a.release();
        EXPECT_EQ(budget.used(), 40u);
        EXPECT_TRUE(b.cover(100));
        EXPECT_FALSE(b.cover(static_cast<std::size_t>(-1)));  // no wrap-around
    }
    EXPECT_EQ(budget.used(), 0u);
}

TEST(BodyBudget, ThreadsNeverTakeMoreThanTheLimit) {
    BodyBudget budget(1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                BodyBudget::Claim claim(budget);
                if (claim.cover(300)) {
                    EXPECT_LE(budget.used(), 1000u);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(budget.used(), 0u);
}

}  // namespace
}  // namespace kelvaran::http
