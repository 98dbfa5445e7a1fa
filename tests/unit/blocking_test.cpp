/*
 * Checks that runBlocking carries work to another thread and brings its result or exception back
 * to the awaiting coroutine, and that the pool's threads have the expected scheduling policy. The
 * coroutines run on the test's own thread inside io.run() and report through locals captured by
 * reference, which are read after run() returns.
 */
#include "lib/exec/blocking.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <future>
#include <stdexcept>
#include <thread>

#include <sched.h>

namespace asio = boost::asio;
using kelvaran::exec::runBlocking;

TEST(RunBlocking, RunsOffTheCallingThreadAndResumesOnIt) {
    asio::io_context io;
    std::thread::id ioThread, workThread, resumedOn;
    int result = 0;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        ioThread = std::this_thread::get_id();
        result = co_await runBlocking([&] { workThread = std::this_thread::get_id(); return 42; });
        resumedOn = std::this_thread::get_id();
    }, asio::detached);
    // The pending await has to count as work on io: if run() returned while the pool was still
    // busy, result would still be 0.
    io.run();
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, ioThread);
    EXPECT_EQ(resumedOn, ioThread);
}

TEST(RunBlocking, PassesExceptionsBackAndSupportsVoid) {
    asio::io_context io;
    std::string caught;
    bool ran = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await runBlocking([&] { ran = true; });
        try {
            // The explicit int return type selects the form with a result, since a lambda that
            // just throws would otherwise return void like the one above.
            co_await runBlocking([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    }, asio::detached);
    io.run();
    EXPECT_TRUE(ran);
    EXPECT_EQ(caught, "boom");
}

// Blocking threads are batch threads, so that one woken for new work does not preempt the one
// running on its core; the thread that first asks for the pool keeps its own policy.
TEST(BlockingPool, ThreadsAreBatchThreadsAndTheCreatorKeepsItsPolicy) {
    // No policy has this value, so a creator thread that never stored its own would fail the
    // check.
    int policy = -1;
    std::thread creator([&] {
        (void)kelvaran::exec::blockingPool();
        policy = sched_getscheduler(0);
    });
    creator.join();
    EXPECT_EQ(policy, SCHED_OTHER);
    // Carries the policy out of the pool thread; get() waits for it, so the promise outlives the
    // task's use of it.
    std::promise<int> workerPolicy;
    asio::post(kelvaran::exec::blockingPool(), [&] { workerPolicy.set_value(sched_getscheduler(0)); });
    EXPECT_EQ(workerPolicy.get_future().get(), SCHED_BATCH);
}
