#include "lib/pool/pool.hpp"

#include "support/gate.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stop_token>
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

// Opens numbered connections and records which were closed; opening or closing can be made to
// fail, and opening can be held at a gate.
struct Factory {
    std::mutex mutex;
    int opened = 0;
    std::vector<int> closed;
    bool failOpen = false;
    bool failClose = false;
    test::Gate* holdOpen = nullptr;

    std::shared_ptr<Pool<Conn>> pool(PoolSettings settings,
                                     TimeSource now = kelvaran::pool::Clock::now) {
        return Pool<Conn>::create(
            settings,
            [this] {
                if (holdOpen) holdOpen->enterAndWait();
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

namespace {

// How a cancellable borrow ended: its value, operation_aborted, or another failure.
// An io_context run by a thread of its own until the end of the scope (or `finish`).
struct IoThread {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    std::thread runner{[this] { io.run(); }};
    void finish() {
        guard.reset();
        if (runner.joinable()) runner.join();
    }
    ~IoThread() { finish(); }
};

struct Ended {
    int completions = 0;
    std::optional<int> value;
    bool aborted = false;
    std::string failure;
};

// Starts a borrow on `io` whose coroutine's cancellation slot is `signal`'s; `borrow` makes the
// awaitable, and `ended` records how it ended.
template <class Borrow>
void spawnCancellable(asio::io_context& io, asio::cancellation_signal& signal, Ended& ended, Borrow borrow) {
    asio::co_spawn(io, [borrow]() -> asio::awaitable<int> { co_return co_await borrow(); },
                   asio::bind_cancellation_slot(signal.slot(), [&ended](std::exception_ptr error, int value) {
                       ++ended.completions;
                       if (!error) {
                           ended.value = value;
                           return;
                       }
                       try {
                           std::rethrow_exception(error);
                       } catch (const boost::system::system_error& e) {
                           if (e.code() == asio::error::operation_aborted) {
                               ended.aborted = true;
                           } else {
                               ended.failure = e.what();
                           }
                       } catch (const std::exception& e) {
                           ended.failure = e.what();
                       }
                   }));
}

void cancelOn(asio::io_context& io, asio::cancellation_signal& signal) {
    asio::post(io, [&signal] { signal.emit(asio::cancellation_type::terminal); });
}

// Cancels on the I/O thread and returns once that has happened.
void cancelNow(asio::io_context& io, asio::cancellation_signal& signal) {
    std::promise<void> emitted;
    asio::post(io, [&] {
        signal.emit(asio::cancellation_type::terminal);
        emitted.set_value();
    });
    emitted.get_future().wait();
}

// Returns once the borrow has ended (as its I/O thread sees it).
void waitUntilEnded(asio::io_context& io, const Ended& ended) {
    for (;;) {
        std::promise<int> completions;
        asio::post(io, [&] { completions.set_value(ended.completions); });
        if (completions.get_future().get() > 0) return;
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace

// A borrower cancelled while it waits leaves the queue at once, without waiting for a connection
// and without taking one; the connection goes to the next waiter. Many cancelled waiters leave
// nothing behind in the queue.
TEST(PoolCancel, CancelledWaiterLeavesAtOnceAndTheConnectionGoesToTheNext) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    IoThread ioThread;
    asio::io_context& io = ioThread.io;

    test::Gate holder;
    Ended held, next;
    asio::cancellation_signal heldSignal, nextSignal;
    spawnCancellable(io, heldSignal, held, [&] {
        return pool->withResourceAsync([&](Conn& c) {
            holder.enterAndWait();
            return c.id;
        });
    });
    ASSERT_TRUE(holder.waitForArrivals(1));

    constexpr int cancelled = 1000;
    std::vector<asio::cancellation_signal> signals(cancelled);
    std::vector<Ended> ends(cancelled);
    std::atomic<int> cancelledWorkRan = 0;
    for (int i = 0; i < cancelled; ++i) {
        spawnCancellable(io, signals[i], ends[i], [&] {
            return pool->withResourceAsync([&](Conn& c) {
                ++cancelledWorkRan;
                return c.id;
            });
        });
    }
    spawnCancellable(io, nextSignal, next, [&] { return pool->withResourceAsync([](Conn& c) { return c.id; }); });
    std::promise<kelvaran::pool::Pool<Conn>::Counts> queued, afterCancel;
    asio::post(io, [&] { queued.set_value(pool->counts()); });
    EXPECT_EQ(queued.get_future().get().waiting, cancelled + 1);

    for (auto& signal : signals) cancelOn(io, signal);
    asio::post(io, [&] { afterCancel.set_value(pool->counts()); });
    EXPECT_EQ(afterCancel.get_future().get().waiting, 1);  // only the live waiter is left
    std::promise<int> abortedWhileHeld;
    asio::post(io, [&] {
        int aborted = 0;
        for (const Ended& e : ends) aborted += e.aborted && e.completions == 1;
        abortedWhileHeld.set_value(aborted);
    });
    // Every cancelled waiter resumed while the connection was still held.
    EXPECT_EQ(abortedWhileHeld.get_future().get(), cancelled);

    holder.open();
    ioThread.finish();
    EXPECT_EQ(held.value, 1);
    EXPECT_EQ(next.completions, 1);
    EXPECT_EQ(next.value, 1);  // the held connection went to the live waiter
    EXPECT_EQ(cancelledWorkRan, 0);
    EXPECT_EQ(factory.opened, 1);
    EXPECT_EQ(pool->counts().idle, 1);
    EXPECT_EQ(pool->counts().waiting, 0);
}

// A borrow cancelled while its work runs is not torn down: work that ignores the stop request
// finishes and its value arrives; work that honours it (a stop callback, run on the thread that
// cancels) fails, and its connection is closed like after any failed work; a `then` that has
// not started is skipped and the borrower resumes with operation_aborted.
TEST(PoolCancel, RunningWorkIsOnlyAskedToStop) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    IoThread ioThread;
    asio::io_context& io = ioThread.io;
    const std::thread::id ioThreadId = ioThread.runner.get_id();

    {  // ignores the request: finishes normally, the connection goes back
        test::Gate gate;
        Ended ended;
        asio::cancellation_signal signal;
        spawnCancellable(io, signal, ended, [&] {
            return pool->withResourceAsync([&](Conn& c) {
                gate.enterAndWait();
                return c.id;
            });
        });
        ASSERT_TRUE(gate.waitForArrivals(1));
        cancelNow(io, signal);
        gate.open();
        waitUntilEnded(io, ended);
        EXPECT_EQ(ended.value, 1);
        EXPECT_TRUE(factory.closedIds().empty());
    }
    {  // honours it: a stop callback ends the work, which fails; the connection is closed
        std::mutex mutex;
        std::condition_variable stopped;
        bool stopRequested = false;
        std::thread::id callbackThread;
        std::promise<void> started;
        Ended ended;
        asio::cancellation_signal signal;
        spawnCancellable(io, signal, ended, [&] {
            return pool->withResourceAsync([&](Conn& c, std::stop_token stop) -> int {
                std::stop_callback onStop(stop, [&] {
                    std::lock_guard lock(mutex);
                    callbackThread = std::this_thread::get_id();
                    stopRequested = true;
                    stopped.notify_all();
                });
                started.set_value();
                {
                    std::unique_lock lock(mutex);
                    stopped.wait(lock, [&] { return stopRequested; });
                }
                throw std::runtime_error("stopped connection " + std::to_string(c.id));
            });
        });
        started.get_future().wait();
        cancelOn(io, signal);
        waitUntilEnded(io, ended);
        EXPECT_EQ(ended.failure, "stopped connection 1");
        EXPECT_EQ(callbackThread, ioThreadId);
        EXPECT_EQ(factory.closedIds(), std::vector<int>{1});
    }
    {  // a `then` not yet started is skipped
        test::Gate gate;
        Ended ended;
        std::atomic<bool> thenRan = false;
        asio::cancellation_signal signal;
        spawnCancellable(io, signal, ended, [&] {
            return pool->withResourceThenAsync(
                [&](Conn& c) {
                    gate.enterAndWait();
                    return c.id;
                },
                [&](int id) {
                    thenRan = true;
                    return id;
                });
        });
        ASSERT_TRUE(gate.waitForArrivals(1));
        cancelNow(io, signal);
        gate.open();
        waitUntilEnded(io, ended);
        EXPECT_TRUE(ended.aborted);
        EXPECT_FALSE(thenRan);
        EXPECT_EQ(pool->counts().idle, 1);  // the work succeeded: its connection went back
    }
}

// The cancellation of a waiter races the hand-off of the connection to it: whichever comes first
// wins, and the borrow completes exactly once, with the work's value when (and only when) the
// work ran. No connection is lost or doubled.
TEST(PoolCancel, CancelRacingTheHandOffCompletesExactlyOnce) {
    Factory factory;
    auto pool = factory.pool(settings(1));
    std::mt19937 random(20);
    std::uniform_int_distribution<int> spin(0, 60);
    const auto busyFor = [](int micros) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
        while (std::chrono::steady_clock::now() < until) {}
    };
    int handedOff = 0, aborted = 0;
    for (int round = 0; round < 2000; ++round) {
        asio::io_context io;
        Ended first, second;
        asio::cancellation_signal firstSignal, secondSignal;
        std::atomic<int> secondWorked = 0;
        const int holdFor = spin(random), cancelAfter = spin(random);
        spawnCancellable(io, firstSignal, first, [&] {
            return pool->withResourceAsync([&](Conn& c) {
                busyFor(holdFor);
                return c.id;
            });
        });
        spawnCancellable(io, secondSignal, second, [&] {
            return pool->withResourceAsync([&](Conn& c) {
                ++secondWorked;
                return c.id;
            });
        });
        asio::post(io, [&] {
            busyFor(cancelAfter);
            secondSignal.emit(asio::cancellation_type::terminal);
        });
        io.run();
        ASSERT_EQ(first.completions, 1);
        ASSERT_EQ(second.completions, 1) << "round " << round;
        ASSERT_EQ(second.value.has_value(), secondWorked == 1) << "round " << round;
        ASSERT_EQ(second.aborted, secondWorked == 0) << "round " << round;
        handedOff += second.value.has_value();
        aborted += second.aborted;
    }
    EXPECT_EQ(factory.opened, 1);
    EXPECT_EQ(pool->counts().existing, 1);
    EXPECT_EQ(pool->counts().idle, 1);
    EXPECT_EQ(pool->counts().waiting, 0);
    // Both outcomes happened, so the race was really run.
    EXPECT_GT(handedOff, 0);
    EXPECT_GT(aborted, 0);
}

// A borrow cancelled after it was handed a connection or a slot, but before its work started,
// gives back what it holds unused and resumes with operation_aborted: a handed connection goes
// to the next waiter or back to the idle list, still open; a handed slot is released with
// nothing opened. The first borrow holds the only connection, then gives it back (or fails, and
// its connection is closed); the cancellation comes while the second has been handed what the
// first gave up and has not yet run.
TEST(PoolCancel, BorrowCancelledBeforeItsWorkStartsGivesBackWhatItWasHanded) {
    struct Case {
        const char* name;
        bool firstFails;   // the second is handed a slot, not a connection
        bool thirdWaits;   // a live borrower waits behind the second
        int opened;        // connections opened in all
        int existing;      // connections left
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"connection, a waiter behind", false, true, 1, 1, {}},
        {"connection, nobody behind", false, false, 1, 1, {}},
        {"slot", true, false, 1, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Factory factory;
        auto pool = factory.pool(settings(1));
        IoThread ioThread;
        asio::io_context& io = ioThread.io;
        test::Gate firstHolds, handedOver;
        Ended first, second, third;
        asio::cancellation_signal firstSignal, secondSignal, thirdSignal;
        std::atomic<int> secondWorked = 0;
        spawnCancellable(io, firstSignal, first, [&] {
            return pool->withResourceAsync([&, hold = test::waitWhenDropped(handedOver)](Conn& conn) {
                firstHolds.enterAndWait();
                if (c.firstFails) throw std::runtime_error("first failed");
                return conn.id;
            });
        });
        ASSERT_TRUE(firstHolds.waitForArrivals(1));
        spawnCancellable(io, secondSignal, second, [&] {
            return pool->withResourceAsync([&](Conn& conn) {
                ++secondWorked;
                return conn.id;
            });
        });
        if (c.thirdWaits) {
            spawnCancellable(io, thirdSignal, third,
                             [&] { return pool->withResourceAsync([](Conn& conn) { return conn.id; }); });
        }
        std::promise<int> waiting;
        asio::post(io, [&] { waiting.set_value(pool->counts().waiting); });
        ASSERT_EQ(waiting.get_future().get(), c.thirdWaits ? 2 : 1);

        firstHolds.open();
        ASSERT_TRUE(handedOver.waitForArrivals(1));
        cancelNow(io, secondSignal);
        handedOver.open();
        ioThread.finish();

        EXPECT_EQ(second.completions, 1);
        EXPECT_TRUE(second.aborted);
        EXPECT_EQ(secondWorked, 0);
        if (c.thirdWaits) EXPECT_EQ(third.value, 1);
        EXPECT_EQ(factory.opened, c.opened);
        EXPECT_EQ(factory.closedIds(), c.closed);
        EXPECT_EQ(pool->counts().existing, c.existing);
        EXPECT_EQ(pool->counts().idle, c.existing);
        EXPECT_EQ(pool->counts().waiting, 0);
        // What was given back serves the next borrow as before.
        EXPECT_EQ(pool->withResource([](Conn& conn) { return conn.id; }), c.firstFails ? 2 : 1);
    }
}

// A borrow cancelled while its connection is being opened does not run its work: the new
// connection goes back idle rather than being used or closed.
TEST(PoolCancel, BorrowCancelledWhileItsConnectionOpensLeavesItIdle) {
    Factory factory;
    test::Gate opening;
    factory.holdOpen = &opening;
    auto pool = factory.pool(settings(1));
    IoThread ioThread;
    asio::io_context& io = ioThread.io;
    Ended ended;
    asio::cancellation_signal signal;
    std::atomic<int> worked = 0;
    spawnCancellable(io, signal, ended, [&] {
        return pool->withResourceAsync([&](Conn& conn) {
            ++worked;
            return conn.id;
        });
    });
    ASSERT_TRUE(opening.waitForArrivals(1));
    cancelNow(io, signal);
    opening.open();
    ioThread.finish();
    EXPECT_TRUE(ended.aborted);
    EXPECT_EQ(worked, 0);
    EXPECT_EQ(factory.opened, 1);
    EXPECT_TRUE(factory.closedIds().empty());
    EXPECT_EQ(pool->counts().idle, 1);
    EXPECT_EQ(pool->withResource([](Conn& conn) { return conn.id; }), 1);
}
