#pragma once
// A generic pool of expensive resources (database connections).
//
// Each stripe keeps a count of the resources that exist (borrowed and idle) and a list of idle
// ones, the most recently returned first. Borrowing takes the most recently returned idle
// resource, or opens a new one while fewer than the maximum exist, or else waits, without limit
// and in no promised order, until one is given back or closed. An action that fails closes its
// resource instead of giving it back, and the failure goes on to the borrower. A reaper thread
// wakes once a second and closes resources idle for strictly longer than the idle time.
//
// Every change of a stripe's count, idle list and waiters happens under the stripe's lock, in one
// step. A resource or a free slot that is given up while someone waits is handed straight to one
// waiter, so a waiter is never woken for nothing.
//
// Two ways to borrow:
//  - withResource(f): blocks the calling thread; for start-up, tests and benchmarks.
//  - withResourceAsync(f): a coroutine. Waiting for a slot is an asynchronous wait that holds no
//    thread; opening a resource and running f happen on the blocking executor, and the coroutine
//    resumes on its own executor with f's result (or its exception).

#include "lib/exec/blocking.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvaran::pool {

struct PoolSettings {
    int stripes = 1;                      // independent sub-pools; a thread always uses the same one
    std::chrono::milliseconds idleTime{}; // idle for strictly longer than this: closed
    int maxPerStripe = 1;                 // at most this many resources per stripe
};

template <class R>
class Pool : public std::enable_shared_from_this<Pool<R>> {
public:
    using OpenAction = std::function<std::unique_ptr<R>()>;
    using CloseAction = std::function<void(R&)>;
    using Clock = std::chrono::steady_clock;

    // Opens nothing yet; starts the reaper thread.
    static std::shared_ptr<Pool> create(PoolSettings settings, OpenAction open, CloseAction close) {
        return std::shared_ptr<Pool>(new Pool(settings, std::move(open), std::move(close)));
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    ~Pool() {
        reaper_.request_stop();
        if (reaper_.joinable()) reaper_.join();
        for (auto& stripe : stripes_) {
            for (auto& idle : stripe->idle) closeQuietly(*idle.resource);
        }
    }

    const PoolSettings& settings() const { return settings_; }

    // Runs f on a borrowed resource, blocking the calling thread while it waits.
    template <class F>
    auto withResource(F&& f) -> std::invoke_result_t<F&, R&> {
        Stripe& stripe = currentStripe();
        return use(stripe, acquireBlocking(stripe), f);
    }

    // Runs f on a borrowed resource without blocking the calling coroutine's thread.
    template <class F>
    auto withResourceAsync(F f) -> boost::asio::awaitable<std::invoke_result_t<F&, R&>> {
        auto self = this->shared_from_this();  // the pool outlives the borrow
        Stripe& stripe = currentStripe();
        Grant grant = co_await acquireAsync(stripe);
        auto work = [self, &stripe, grant = std::move(grant), f = std::move(f)]() mutable {
            return self->use(stripe, std::move(grant), f);
        };
        auto running = exec::runBlocking(std::move(work));
        co_return co_await std::move(running);
    }

    // The number of resources that exist and that are idle, summed over the stripes.
    struct Counts {
        int existing = 0;
        int idle = 0;
    };
    Counts counts() const {
        Counts c;
        for (auto& stripe : stripes_) {
            std::lock_guard lock(stripe->mutex);
            c.existing += stripe->count;
            c.idle += static_cast<int>(stripe->idle.size());
        }
        return c;
    }

private:
    struct Stripe;

    // What a borrower gets: an idle resource, or permission to open one (the slot is already
    // counted). A grant dropped unused gives its resource or slot back.
    class Grant {
    public:
        Grant() = default;
        Grant(Pool* pool, Stripe* stripe, std::unique_ptr<R> resource)
            : pool_(pool), stripe_(stripe), resource_(std::move(resource)) {}
        Grant(Grant&& other) noexcept
            : pool_(std::exchange(other.pool_, nullptr)), stripe_(other.stripe_),
              resource_(std::move(other.resource_)) {}
        Grant& operator=(Grant&& other) noexcept {
            if (this != &other) {
                giveUp();
                pool_ = std::exchange(other.pool_, nullptr);
                stripe_ = other.stripe_;
                resource_ = std::move(other.resource_);
            }
            return *this;
        }
        ~Grant() { giveUp(); }

        // Takes what the grant holds; the caller is now responsible for slot and resource.
        std::unique_ptr<R> take() {
            pool_ = nullptr;
            return std::move(resource_);
        }

    private:
        void giveUp() {
            if (!pool_) return;
            Pool* pool = std::exchange(pool_, nullptr);
            if (resource_) {
                pool->giveBack(*stripe_, std::move(resource_));
            } else {
                pool->releaseSlot(*stripe_);
            }
        }

        Pool* pool_ = nullptr;
        Stripe* stripe_ = nullptr;
        std::unique_ptr<R> resource_;
    };

    struct Idle {
        std::unique_ptr<R> resource;
        Clock::time_point since;
    };

    // A waiting borrower; called once, outside the stripe's lock, with what it is given.
    using Waiter = std::move_only_function<void(Grant)>;

    struct Stripe {
        mutable std::mutex mutex;
        int count = 0;
        std::deque<Idle> idle;  // front: most recently returned
        std::deque<Waiter> waiters;
    };

    Pool(PoolSettings settings, OpenAction open, CloseAction close)
        : settings_(settings), open_(std::move(open)), close_(std::move(close)) {
        if (settings_.stripes < 1) settings_.stripes = 1;
        if (settings_.maxPerStripe < 1) settings_.maxPerStripe = 1;
        for (int i = 0; i < settings_.stripes; ++i) stripes_.push_back(std::make_unique<Stripe>());
        reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
    }

    Stripe& currentStripe() {
        if (stripes_.size() == 1) return *stripes_.front();
        auto h = std::hash<std::thread::id>{}(std::this_thread::get_id());
        return *stripes_[h % stripes_.size()];
    }

    // Takes an idle resource or a free slot at once, if there is one. Called under the lock.
    std::optional<Grant> tryTake(Stripe& stripe) {
        if (!stripe.idle.empty()) {
            auto resource = std::move(stripe.idle.front().resource);
            stripe.idle.pop_front();
            return Grant(this, &stripe, std::move(resource));
        }
        if (stripe.count < settings_.maxPerStripe) {
            ++stripe.count;
            return Grant(this, &stripe, nullptr);
        }
        return std::nullopt;
    }

    Grant acquireBlocking(Stripe& stripe) {
        struct Handoff {
            std::mutex mutex;
            std::condition_variable ready;
            std::optional<Grant> grant;
        } handoff;
        {
            std::lock_guard lock(stripe.mutex);
            if (auto grant = tryTake(stripe)) return std::move(*grant);
            stripe.waiters.emplace_back([&handoff](Grant grant) {
                std::lock_guard lock(handoff.mutex);
                handoff.grant.emplace(std::move(grant));
                handoff.ready.notify_one();
            });
        }
        std::unique_lock lock(handoff.mutex);
        handoff.ready.wait(lock, [&] { return handoff.grant.has_value(); });
        return std::move(*handoff.grant);
    }

    boost::asio::awaitable<Grant> acquireAsync(Stripe& stripe) {
        auto initiate = [this, &stripe](auto handler) {
            auto complete = [](auto handler, Grant grant) {
                auto executor = boost::asio::get_associated_executor(handler);
                boost::asio::post(executor, [handler = std::move(handler),
                                             grant = std::move(grant)]() mutable {
                    std::move(handler)(std::move(grant));
                });
            };
            std::unique_lock lock(stripe.mutex);
            if (auto grant = tryTake(stripe)) {
                lock.unlock();
                complete(std::move(handler), std::move(*grant));
                return;
            }
            stripe.waiters.emplace_back(
                [complete, handler = std::move(handler)](Grant grant) mutable {
                    complete(std::move(handler), std::move(grant));
                });
        };
        return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Grant)>(
            initiate, boost::asio::use_awaitable);
    }

    // Opens the resource if the grant is only a slot, runs f, and gives the resource back; when
    // opening or f fails, the resource is closed and its slot freed, and the failure goes on.
    template <class F>
    auto use(Stripe& stripe, Grant grant, F& f) -> std::invoke_result_t<F&, R&> {
        std::unique_ptr<R> resource = grant.take();
        if (!resource) {
            try {
                resource = open_();
            } catch (...) {
                releaseSlot(stripe);
                throw;
            }
        }
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, R&>>) {
                f(*resource);
                giveBack(stripe, std::move(resource));
            } else {
                auto result = f(*resource);
                giveBack(stripe, std::move(resource));
                return result;
            }
        } catch (...) {
            if (resource) {
                closeQuietly(*resource);
                resource.reset();
                releaseSlot(stripe);
            }
            throw;
        }
    }

    void giveBack(Stripe& stripe, std::unique_ptr<R> resource) {
        std::unique_lock lock(stripe.mutex);
        if (!stripe.waiters.empty()) {
            Waiter waiter = std::move(stripe.waiters.front());
            stripe.waiters.pop_front();
            lock.unlock();
            waiter(Grant(this, &stripe, std::move(resource)));
            return;
        }
        stripe.idle.push_front(Idle{std::move(resource), Clock::now()});
    }

    // A resource was closed or never opened: its slot goes to a waiter, or the count drops.
    void releaseSlot(Stripe& stripe) {
        std::unique_lock lock(stripe.mutex);
        if (!stripe.waiters.empty()) {
            Waiter waiter = std::move(stripe.waiters.front());
            stripe.waiters.pop_front();
            lock.unlock();
            waiter(Grant(this, &stripe, nullptr));
            return;
        }
        --stripe.count;
    }

    void closeQuietly(R& resource) noexcept {
        try {
            close_(resource);
        } catch (...) {
            // A failure while closing changes nothing for the pool.
        }
    }

    void reap(std::stop_token stop) {
        std::mutex sleepMutex;
        std::condition_variable_any sleep;
        for (;;) {
            {
                std::unique_lock lock(sleepMutex);
                if (sleep.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; }) ||
                    stop.stop_requested()) {
                    return;
                }
            }
            auto now = Clock::now();
            for (auto& stripe : stripes_) {
                std::vector<std::unique_ptr<R>> stale;
                {
                    std::lock_guard lock(stripe->mutex);
                    // Oldest at the back: stale resources form a tail of the idle list.
                    while (!stripe->idle.empty() &&
                           now - stripe->idle.back().since > settings_.idleTime) {
                        stale.push_back(std::move(stripe->idle.back().resource));
                        stripe->idle.pop_back();
                        --stripe->count;
                    }
                }
                for (auto& resource : stale) closeQuietly(*resource);
            }
        }
    }

    PoolSettings settings_;
    OpenAction open_;
    CloseAction close_;
    std::vector<std::unique_ptr<Stripe>> stripes_;
    std::jthread reaper_;  // last: stops before the stripes go
};

}  // namespace kelvaran::pool
