#include "lib/pool/pool.hpp"

#include "support/gate.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using kelvaran::pool::Pool;
using kelvaran::pool::PoolSettings;
using kelvaran::pool::TimeSource;
namespace test = kelvaran::test;

namespace {

struct Conn {
    int id;
};

// Opens numbered connections and records which were closed; opening or closing can be made to fail.
struct Factory {
    std::mutex mutex;
    int opened = 0;
    std::vector<int> closed;
    bool failOpen = false;
    bool failClose = false;

    std::shared_ptr<Pool<Conn>> pool(PoolSettings settings,
                                     TimeSource now = kelvaran::pool::Clock::now) {
        return Pool<Conn>::create(
            settings,
            [this] {
                std::lock_guard lock(mutex);
                if (failOpen) throw std::runtime_error("cannot open");
                return std::make_unique<Conn>(Conn{++opened});
            },
            [this](Conn& c) {
                std::lock_guard lock(mutex);
                closed.push_back(c.id);
                if (failClose) throw std::runtime_error("cannot close");
            },
            std::move(now));
    }
    std::vector<int> closedIds() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// A time source that stands still until the test moves it.
class ManualClock {
public:
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    TimeSource source() {
        return [this] {
            std::lock_guard lock(mutex_);
            return now_;
        };
    }

private:
    std::mutex mutex_;
    kelvaran::pool::Clock::time_point now_ = kelvaran::pool::Clock::now();
};

PoolSettings settings(int max, std::chrono::milliseconds idle = 60s) {
    return PoolSettings{.stripes = 1, .idleTime = idle, .maxPerStripe = max};
}

}  // namespace

TEST(Pool, SixBorrowersOfFiveSlotsFiveRunAndOneWaits) {
    Factory factory;
    auto pool = factory.pool(settings(5));
    test::Gate gate;
    std::atomic<int> done = 0;
    std::vector<std::thread> borrowers;
    for (int i = 0; i < 6; ++i) {
        borrowers.emplace_back([&] {
            pool->withResource([&](Conn&) { gate.enterAndWait(); });
            ++done;
        });
    }
    ASSERT_TRUE(gate.waitForArrivals(5));
    std::this_thread::sleep_for(200ms);  // give the sixth every chance to get in wrongly
    EXPECT_EQ(gate.arrived(), 5);
    EXPECT_EQ(pool->counts().existing, 5);
    EXPECT_EQ(pool->counts().idle, 0);
    gate.open();
    for (auto& t : borrowers) t.join();
    EXPECT_EQ(done, 6);
    EXPECT_EQ(factory.opened, 5);  // the sixth reused a returned connection
    EXPECT_EQ(pool->counts().existing, 5);
    EXPECT_EQ(pool->counts().idle, 5);
}

TEST(Pool, TakesTheMostRecentlyReturnedConnectionFirst) {
    Factory factory;
    auto pool = factory.pool(settings(3));
    // Nested borrows open 1, 2, 3; they come back in the order 3, 2, 1.
    pool->withResource([&](Conn&) {
        pool->withResource([&](Conn&) { pool->withResource([&](Conn&) {}); });
    });
    EXPECT_EQ(pool->withResource([](Conn& c) { return c.id; }), 1);
    int outer = 0, inner = 0;
    pool->withResource([&](Conn& a) {
        outer = a.id;
        pool->withResource([&](Conn& b) { inner = b.id; });
    });
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(factory.opened, 3);
}

TEST(Pool, FailedActionClosesItsConnectionAndPassesTheFailureOn) {
    Factory factory;
    factory.failClose = true;  // a failing close is ignored
    auto pool = factory.pool(settings(2));
    EXPECT_EQ(pool->withResource([](Conn& c) { return c.id; }), 1);
    try {
        pool->withResource([](Conn&) -> int { throw std::logic_error("work failed"); });
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "work failed");
    }
    EXPECT_EQ(factory.closedIds(), std::vector<int>{1});
    EXPECT_EQ(pool->counts().existing, 0);
    EXPECT_EQ(pool->withResource([](Conn& c) { return c.id; }), 2);
}

TEST(Pool, FailedOpeningGivesItsSlotBack) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    factory.failOpen = true;
    EXPECT_THROW(pool->withResource([](Conn&) {}), std::runtime_error);
    EXPECT_EQ(pool->counts().existing, 0);
    factory.failOpen = false;
    EXPECT_EQ(pool->withResource([](Conn& c) { return c.id; }), 1);
}

TEST(Pool, WaiterTakesOverTheSlotOfAFailedBorrow) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    test::Gate gate;
    std::thread failing([&] {
        EXPECT_THROW(pool->withResource([&](Conn&) {
            gate.enterAndWait();
            throw std::runtime_error("x");
        }),
                     std::runtime_error);
    });
    ASSERT_TRUE(gate.waitForArrivals(1));
    int waiterGot = 0;
    std::thread waiter([&] { waiterGot = pool->withResource([](Conn& c) { return c.id; }); });
    std::this_thread::sleep_for(100ms);
    gate.open();
    failing.join();
    waiter.join();
    EXPECT_EQ(waiterGot, 2);  // a fresh connection in the freed slot
    EXPECT_EQ(pool->counts().existing, 1);
}

TEST(Pool, ReaperClosesConnectionsIdleStrictlyLongerThanTheIdleTime) {
    Factory factory;
    ManualClock clock;
    auto pool = factory.pool(settings(2, 200ms), clock.source());
    // 1 and 2 are open at once; 2 comes back 50 ms before 1.
    pool->withResource([&](Conn&) {
        pool->withResource([&](Conn&) {});
        clock.advance(50ms);
    });
    EXPECT_EQ(pool->counts().idle, 2);

    clock.advance(200ms);  // 2 idle for 250 ms, 1 for exactly 200 ms
    pool->closeStale();
    EXPECT_EQ(factory.closedIds(), std::vector<int>{2});
    EXPECT_EQ(pool->counts().existing, 1);
    EXPECT_EQ(pool->counts().idle, 1);

    clock.advance(1ms);
    pool->closeStale();
    EXPECT_EQ(factory.closedIds(), (std::vector<int>{2, 1}));
    EXPECT_EQ(pool->counts().existing, 0);
    // The next borrow opens a fresh connection.
    EXPECT_EQ(pool->withResource([](Conn& c) { return c.id; }), 3);
}

TEST(Pool, BorrowingAgainRestartsTheIdleTime) {
    Factory factory;
    ManualClock clock;
    auto pool = factory.pool(settings(1, 200ms), clock.source());
    pool->withResource([](Conn&) {});
    clock.advance(150ms);
    pool->withResource([](Conn&) {});
    clock.advance(150ms);  // 300 ms since the first return, 150 ms since the last
    pool->closeStale();
    EXPECT_TRUE(factory.closedIds().empty());
    EXPECT_EQ(pool->counts().idle, 1);
}

TEST(Pool, AsyncBorrowersDoNotBlockTheIoThread) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    asio::io_context io;
    std::thread::id ioThread;
    std::vector<int> results;
    std::string failure;
    int ticks = 0;
    bool borrowersDone = false;
    int finished = 0;
    constexpr int borrowers = 4;
    // Each borrow blocks its connection for 150 ms; with one connection they queue for 600 ms
    // while the single I/O thread keeps serving the ticker.
    ioThread = std::this_thread::get_id();  // io.run() below runs on this thread
    for (int i = 0; i < borrowers; ++i) {
        asio::co_spawn(io, [&, i]() -> asio::awaitable<void> {
            try {
                int id = co_await pool->withResourceAsync([&, i](Conn& c) {
                    EXPECT_NE(std::this_thread::get_id(), ioThread);
                    std::this_thread::sleep_for(150ms);
                    if (i == 1) throw std::runtime_error("query failed");
                    return c.id;
                });
                EXPECT_EQ(std::this_thread::get_id(), ioThread);
                results.push_back(id);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            if (++finished == borrowers) borrowersDone = true;
        }, asio::detached);
    }
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!borrowersDone) {
            timer.expires_after(10ms);
            co_await timer.async_wait(asio::use_awaitable);
            ++ticks;
        }
    }, asio::detached);
    io.run();
    EXPECT_EQ(failure, "query failed");
    EXPECT_EQ(results.size(), 3u);
    EXPECT_GT(ticks, 20);  // the I/O thread kept turning while the borrowers waited
    EXPECT_EQ(factory.closedIds().size(), 1u);
    EXPECT_EQ(pool->counts().existing, 1);
}

TEST(Pool, AsyncAndBlockingBorrowersShareTheSlots) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    test::Gate gate;
    std::thread holder([&] { pool->withResource([&](Conn&) { gate.enterAndWait(); }); });
    ASSERT_TRUE(gate.waitForArrivals(1));
    asio::io_context io;
    int got = 0;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        got = co_await pool->withResourceAsync([](Conn& c) { return c.id; });
    }, asio::detached);
    std::thread runner([&] { io.run(); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(got, 0);  // still waiting for the one slot
    gate.open();
    holder.join();
    runner.join();
    EXPECT_EQ(got, 1);
}

// A connection given back while a coroutine waits goes straight to that coroutine's work on the
// thread that gave it back: the waiter's I/O thread, busy here, plays no part in the hand-off.
TEST(Pool, ReturnedConnectionStartsTheNextWaitersWorkOnTheGivingThread) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    asio::io_context io;
    test::Gate firstHolds;
    std::mutex mutex;
    std::condition_variable changed;
    bool secondStarted = false;
    std::thread::id firstThread, secondThread;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto borrow = pool->withResourceAsync([&](Conn&) {
            firstThread = std::this_thread::get_id();
            firstHolds.enterAndWait();
        });
        co_await std::move(borrow);
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto borrow = pool->withResourceAsync([&](Conn&) {
            std::lock_guard lock(mutex);
            secondThread = std::this_thread::get_id();
            secondStarted = true;
            changed.notify_all();
        });
        co_await std::move(borrow);
    }, asio::detached);
    bool startedWhileIoBusy = false;
    asio::post(io, [&] {
        // Both borrowers are in the pool now; the I/O thread stays busy here while the first
        // gives its connection back.
        EXPECT_TRUE(firstHolds.waitForArrivals(1));
        firstHolds.open();
        std::unique_lock lock(mutex);
        startedWhileIoBusy = changed.wait_for(lock, 5s, [&] { return secondStarted; });
    });
    io.run();
    EXPECT_TRUE(startedWhileIoBusy);
    EXPECT_EQ(secondThread, firstThread);
    EXPECT_EQ(factory.opened, 1);
    EXPECT_EQ(pool->counts().idle, 1);
}

// A `then` needs no connection, so it does not hold up the work of the waiter that the connection
// went to: the waiter's work runs while the `then` is still running.
TEST(Pool, ThenDoesNotHoldUpTheNextWaitersWork) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    asio::io_context io;
    test::Gate firstHolds;
    std::mutex mutex;
    std::condition_variable changed;
    bool secondWorked = false;
    bool thenSawSecondWork = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto borrow = pool->withResourceThenAsync([&](Conn& c) {
            firstHolds.enterAndWait();
            return c.id;
        }, [&](int) {
            std::unique_lock lock(mutex);
            thenSawSecondWork = changed.wait_for(lock, 5s, [&] { return secondWorked; });
            return 0;
        });
        co_await std::move(borrow);
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto borrow = pool->withResourceAsync([&](Conn&) {
            std::lock_guard lock(mutex);
            secondWorked = true;
            changed.notify_all();
        });
        co_await std::move(borrow);
    }, asio::detached);
    asio::post(io, [&] {
        // Both borrowers are in the pool now: the second waits for the first one's connection.
        EXPECT_TRUE(firstHolds.waitForArrivals(1));
        firstHolds.open();
    });
    io.run();
    EXPECT_TRUE(thenSawSecondWork);
    EXPECT_EQ(factory.opened, 1);
}

// Work that needs no connection runs after the connection has gone back, on the same thread.
TEST(Pool, ThenRunsAfterTheConnectionIsBack) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    asio::io_context io;
    std::string shaped;
    std::string failure;
    int idleDuringThen = -1;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto borrow = pool->withResourceThenAsync([](Conn& c) { return c.id; },
                                                  [&](int id) {
                                                      idleDuringThen = pool->counts().idle;
                                                      return "connection " + std::to_string(id);
                                                  });
        shaped = co_await std::move(borrow);
        auto failing = pool->withResourceThenAsync(
            [](Conn& c) { return c.id; }, [](int) -> int { throw std::runtime_error("shape failed"); });
        try {
            co_await std::move(failing);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }, asio::detached);
    io.run();
    EXPECT_EQ(shaped, "connection 1");
    EXPECT_EQ(idleDuringThen, 1);
    EXPECT_EQ(failure, "shape failed");
    // A failure after the connection went back leaves it open and idle.
    EXPECT_TRUE(factory.closedIds().empty());
    EXPECT_EQ(pool->counts().idle, 1);
}

// Many coroutines on several I/O threads borrowing a few connections: every borrow gets one,
// no connection is used by two at once, and none is lost.
TEST(Pool, ManyAsyncBorrowersOnSeveralThreads) {
    Factory factory;
    auto pool = factory.pool(settings(3));
    asio::io_context io;
    std::atomic<int> inUse = 0, maxInUse = 0, done = 0;
    constexpr int borrowers = 400;
    for (int i = 0; i < borrowers; ++i) {
        asio::co_spawn(io, [&, i]() -> asio::awaitable<void> {
            auto borrow = pool->withResourceAsync([&, i](Conn&) {
                const int now = ++inUse;
                int seen = maxInUse.load();
                while (now > seen && !maxInUse.compare_exchange_weak(seen, now)) {}
                if (i % 50 == 0) std::this_thread::sleep_for(1ms);
                --inUse;
                if (i % 7 == 0) throw std::runtime_error("failed");
            });
            try {
                co_await std::move(borrow);
            } catch (const std::runtime_error&) {
            }
            ++done;
        }, asio::detached);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done, borrowers);
    EXPECT_LE(maxInUse, 3);
    EXPECT_LE(pool->counts().existing, 3);
    EXPECT_EQ(pool->counts().idle, pool->counts().existing);
}
