// Parts of one piece of work run at the same time on the blocking pool: each part exactly once,
// the first failure passed on, and no deadlock when every blocking thread itself runs parts.

#include "lib/exec/blocking.hpp"
#include "lib/exec/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvaran::exec {
namespace {

TEST(RunParts, RunsEachPartOnceAndPassesOnAFailure) {
    std::vector<std::atomic<int>> runs(7);
    runParts(runs.size(), [&](std::size_t part) { ++runs[part]; });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    runParts(0, [](std::size_t) { FAIL() << "no part to run"; });

    std::atomic<int> ended{0};
    EXPECT_THROW(runParts(4,
                          [&](std::size_t part) {
                              if (part == 2) throw std::runtime_error("part 2");
                              ++ended;
                          }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 3);  // the others still ran to their end
}

TEST(RunParts, EndsWhenEveryBlockingThreadRunsPartsToo) {
    // More callers than the pool has threads, each on a blocking thread and each asking for
    // helpers: the callers' own work must carry every run to its end.
    const std::size_t callers = 3 * std::max(16u, 2 * std::thread::hardware_concurrency());
    std::atomic<std::size_t> partsRun{0};
    std::vector<std::promise<void>> done(callers);
    for (std::size_t c = 0; c < callers; ++c) {
        boost::asio::post(blockingPool(), [&, c] {
            runParts(4, [&](std::size_t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++partsRun;
            });
            done[c].set_value();
        });
    }
    for (auto& promise : done) {
        ASSERT_EQ(promise.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    EXPECT_EQ(partsRun.load(), callers * 4);
}

}  // namespace
}  // namespace kelvaran::exec
