#pragma once
// A generic pool of expensive resources (database connections).
//
// Each stripe keeps a count of the resources that exist (borrowed and idle) and a list of idle
// ones, the most recently returned first. Borrowing takes the most recently returned idle
// resource, or opens a new one while fewer than the maximum exist, or else waits, without limit
// and in no promised order, until one is given back or closed. An action that fails closes its
// resource instead of giving it back, and the failure goes on to the borrower. A reaper thread
// wakes once a second and closes resources idle for strictly longer than the idle time, as
// measured by the pool's time source (the steady clock, or one that a test moves by hand).
//
// Every change of a stripe's count, idle list and waiters happens under the stripe's lock, in one
// step. A resource or a free slot that is given up while someone waits is handed straight to one
// waiter, so a waiter is never woken for nothing.
//
// Two ways to borrow:
//  - withResource(f): blocks the calling thread; for start-up, tests and benchmarks.
//  - withResourceAsync(f): a coroutine. Waiting for a slot is an asynchronous wait that holds no
//    thread: the waiter is a job that carries f. Opening a resource and running f happen on the
//    blocking executor; the coroutine resumes on its own executor with f's result (or its
//    exception), posted there once the resource has gone back.
//
// A resource that a job gives back while other jobs wait goes straight to the next job, which
// then runs on the same blocking thread as soon as the first job has posted its result: a
// resource never travels through a waiter's I/O thread, so it is never idle between two borrows
// while someone wants it.
//
// An asynchronous borrow follows its coroutine's cancellation slot. Cancelled while it waits, the
// job leaves the queue at once, takes nothing, and the coroutine resumes (posted, never inline)
// with operation_aborted; what would have gone to it goes to the next waiter. Cancelled once it
// has been handed a resource or a slot but before its work starts, it gives back what it holds,
// unused: a resource goes back to the idle list or to the next waiter, a slot is released and
// nothing is opened (a resource that was being opened as the cancellation came goes back idle),
// and the coroutine resumes with operation_aborted. Cancelled once its work has started, nothing
// is torn down: a work that takes a std::stop_token as its second argument sees a stop request
// (a std::stop_callback it registers runs on the thread that emits the cancellation, an I/O
// thread, so it must only post), the resource comes back or is closed as after any work, and a
// `then` that has not started yet is skipped, the coroutine resuming with operation_aborted.
//
// Whether the job or the cancellation completes the borrow is decided under the stripe's lock,
// and exactly one of them does. A cancellation that finds the job still queued takes it off the
// queue and completes the borrow; the job's work never runs. Once the job has been handed a
// resource or a slot (claimed), the job alone completes the borrow, and a cancellation only asks
// it to stop: the job then gives back what it holds unused, or its work sees the request, or its
// `then` is skipped, as above, depending on how far it has come.

#include "lib/exec/blocking.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvaran::pool {

using Clock = std::chrono::steady_clock;
// Where the pool reads the time: when a resource was given back, and how long it has been idle.
using TimeSource = std::function<Clock::time_point()>;

struct PoolSettings {
    int stripes = 1;                      // independent sub-pools; a thread always uses the same one
    std::chrono::milliseconds idleTime{}; // idle for strictly longer than this: closed
    int maxPerStripe = 1;                 // at most this many resources per stripe
};

namespace detail {

// What `then` of withResourceThenAsync makes of f's result U (f returning nothing: `then()`).
template <class Then, class U>
struct ThenResultOf {
    using type = std::invoke_result_t<Then&, U>;
};
template <class Then>
struct ThenResultOf<Then, void> {
    using type = std::invoke_result_t<Then&>;
};

// What an asynchronous borrow's work gives: f(R&), or f(R&, std::stop_token) for work that can
// be asked to stop.
template <class F, class R>
using WorkResult = typename std::conditional_t<std::is_invocable_v<F&, R&, std::stop_token>,
                                               std::invoke_result<F&, R&, std::stop_token>,
                                               std::invoke_result<F&, R&>>::type;

// The `then` of a borrow that only reads: f's result unchanged.
struct Unchanged {
    template <class X>
    std::remove_cvref_t<X> operator()(X&& x) const { return std::forward<X>(x); }
    void operator()() const {}
};

}  // namespace detail

template <class R>
class Pool : public std::enable_shared_from_this<Pool<R>> {
public:
    using OpenAction = std::function<std::unique_ptr<R>()>;
    using CloseAction = std::function<void(R&)>;

    // Opens nothing yet; starts the reaper thread.
    static std::shared_ptr<Pool> create(PoolSettings settings, OpenAction open, CloseAction close,
                                        TimeSource now = Clock::now) {
        return std::shared_ptr<Pool>(
            new Pool(settings, std::move(open), std::move(close), std::move(now)));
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
        return use(stripe, acquireBlocking(stripe), f, nullptr);
    }

    // Runs f on a borrowed resource without blocking the calling coroutine's thread.
    template <class F>
    auto withResourceAsync(F f) -> boost::asio::awaitable<detail::WorkResult<F, R>> {
        return withResourceThenAsync(std::move(f), detail::Unchanged{});
    }

    // Runs f on a borrowed resource, gives the resource back, then runs `then` on f's result on
    // the same blocking thread, and resumes the calling coroutine with `then`'s result. Work that
    // needs no resource but belongs to the same step (shaping what f read) runs there without
    // holding the resource and without another trip through the blocking executor; only when the
    // resource went straight to a waiting job, which then runs on this thread, does `then` move
    // to another blocking thread, so the resource never waits for it. A failure of
    // f closes the resource and skips `then`; a failure of `then` leaves the resource given back.
    template <class F, class Then>
    auto withResourceThenAsync(F f, Then then) -> boost::asio::awaitable<
        typename detail::ThenResultOf<Then, detail::WorkResult<F, R>>::type> {
        using T = typename detail::ThenResultOf<Then, detail::WorkResult<F, R>>::type;
        auto self = this->shared_from_this();  // the pool outlives the borrow
        auto initiate = [self](auto handler, F work, Then after) {
            Stripe& stripe = self->currentStripe();
            // A borrow whose coroutine can be cancelled gets a ticket that the job and the
            // cancellation share; the slot handler runs on the coroutine's executor.
            std::shared_ptr<Ticket> ticket;
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                ticket = std::make_shared<Ticket>();
                slot.assign([self, &stripe, ticket](boost::asio::cancellation_type type) {
                    if (type != boost::asio::cancellation_type::none) self->cancel(stripe, ticket);
                });
            }
            // The handler's executor counts the job as outstanding work until the result has
            // been posted, so that its context does not run out of work while the job waits.
            auto resumeOn = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                                boost::asio::execution::outstanding_work.tracked);
            Job job = makeJob([self, &stripe, ticket, handler = std::move(handler),
                               resumeOn = std::move(resumeOn), work = std::move(work),
                               after = std::move(after)](Grant* grant, Next* next) mutable {
                using U = detail::WorkResult<F, R>;
                exec::Outcome<T> outcome;
                if (!grant) {
                    // Cancelled while it waited: it took nothing.
                    outcome.error = abortedError();
                    discard(work);
                    discard(after);
                    self.reset();
                    resume(std::move(resumeOn), std::move(handler), std::move(outcome));
                    return;
                }
                std::stop_token stop = ticket ? ticket->stop.get_token() : std::stop_token();
                auto call = [&](R& resource) -> U {
                    if constexpr (std::is_invocable_v<F&, R&, std::stop_token>) {
                        return work(resource, stop);
                    } else {
                        return work(resource);
                    }
                };
                std::conditional_t<std::is_void_v<U>, bool, std::optional<U>> got{};
                bool worked = false;
                try {
                    if constexpr (std::is_void_v<U>) {
                        self->use(stripe, std::move(*grant), call, next, stop);
                    } else {
                        got.emplace(self->use(stripe, std::move(*grant), call, next, stop));
                    }
                    worked = true;
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                // A `then` is a step of its own: a borrow cancelled while its work ran stops here.
                constexpr bool thenWorks = !std::is_same_v<Then, detail::Unchanged>;
                if (thenWorks && worked && stop.stop_requested()) {
                    worked = false;
                    outcome.error = abortedError();
                }
                auto finish = [self = std::move(self), handler = std::move(handler),
                               resumeOn = std::move(resumeOn), work = std::move(work),
                               after = std::move(after), got = std::move(got), worked,
                               outcome = std::move(outcome)]() mutable {
                    if (worked) {
                        try {
                            if constexpr (std::is_void_v<U> && std::is_void_v<T>) {
                                after();
                            } else if constexpr (std::is_void_v<U>) {
                                outcome.value.emplace(after());
                            } else if constexpr (std::is_void_v<T>) {
                                after(std::move(*got));
                            } else {
                                outcome.value.emplace(after(std::move(*got)));
                            }
                        } catch (...) {
                            outcome.error = std::current_exception();
                        }
                    }
                    // Everything the job holds goes before the borrower resumes, the pool
                    // reference included: after the co_await nothing of the borrow is left on
                    // this thread but the executor, released last so that its context waits.
                    discard(work);
                    discard(after);
                    discard(got);
                    self.reset();
                    resume(std::move(resumeOn), std::move(handler), std::move(outcome));
                };
                // When the resource went straight to a waiting job, that job runs next on this
                // thread; a `then` of its own (real work that needs no resource) goes to another
                // blocking thread rather than keep the resource idle while it runs. A borrow
                // that only reads finishes here: posting would cost more than it saves.
                if (thenWorks && worked && next->job) {
                    boost::asio::post(exec::blockingPool(), std::move(finish));
                } else {
                    finish();
                }
            });
            self->start(stripe, std::move(job), std::move(ticket));
        };
        auto waiting =
            boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(exec::Outcome<T>)>(
                initiate, boost::asio::use_awaitable, std::move(f), std::move(then));
        exec::Outcome<T> outcome = co_await std::move(waiting);
        if (outcome.error) std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
    }

    // The number of resources that exist and that are idle, and of borrowers waiting, summed
    // over the stripes.
    struct Counts {
        int existing = 0;
        int idle = 0;
        int waiting = 0;
    };
    Counts counts() const {
        Counts c;
        for (auto& stripe : stripes_) {
            std::lock_guard lock(stripe->mutex);
            c.existing += stripe->count;
            c.idle += static_cast<int>(stripe->idle.size());
            c.waiting += static_cast<int>(stripe->waiters.size());
        }
        return c;
    }

    // Closes every resource idle for strictly longer than the idle time, now as the time source
    // tells it: what the reaper thread does once a second.
    void closeStale() {
        const auto now = now_();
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

private:
    struct Stripe;
    class Grant;

    // A waiting asynchronous borrower: its whole work, run once on a blocking thread with the
    // grant. A job that gives its resource to the next job leaves that job in `next`, and the
    // thread runs it once the first job has finished.
    struct Next;
    struct Ticket;
    struct JobBase {
        virtual ~JobBase() = default;
        virtual void run(Grant grant, Next& next) = 0;
        // Cancelled while it waited: completes the borrower with operation_aborted.
        virtual void abort() = 0;
        std::shared_ptr<Ticket> ticket;  // null when the borrow cannot be cancelled
    };
    // `fn(&grant, &next)` runs the job; `fn(nullptr, nullptr)` aborts it.
    template <class Fn>
    struct JobOf final : JobBase {
        explicit JobOf(Fn f) : fn(std::move(f)) {}
        void run(Grant grant, Next& next) override { fn(&grant, &next); }
        void abort() override { fn(nullptr, nullptr); }
        Fn fn;
    };
    using Job = std::unique_ptr<JobBase>;
    template <class Fn>
    static Job makeJob(Fn fn) {
        return std::make_unique<JobOf<Fn>>(std::move(fn));
    }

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
                pool->giveBack(*stripe_, std::move(resource_), nullptr);
            } else {
                pool->releaseSlot(*stripe_, nullptr);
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

    struct Next {
        Job job;
        Grant grant;
    };

    // A borrower blocked in withResource, woken with its grant.
    struct BlockedBorrower {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Grant> grant;
    };

    // A waiting borrower: a blocked thread or a job.
    using Waiter = std::variant<BlockedBorrower*, Job>;
    using Waiters = std::list<Waiter>;

    // What a cancellable borrow's job and its cancellation share. The state changes only under
    // the stripe's lock: whoever moves it to Claimed completes the borrow (the pool handing the
    // job a resource or a slot, for the job; the cancellation taking it off the queue, for the
    // cancellation).
    struct Ticket {
        enum class State { Starting, Queued, Claimed };
        State state = State::Starting;
        typename Waiters::iterator place;  // the job's place in the queue while Queued
        std::stop_source stop;             // asked to stop when cancelled after being claimed
    };

    struct Stripe {
        mutable std::mutex mutex;
        int count = 0;
        std::deque<Idle> idle;  // front: most recently returned
        Waiters waiters;        // a cancelled job leaves from wherever it is
    };

    Pool(PoolSettings settings, OpenAction open, CloseAction close, TimeSource now)
        : settings_(settings), open_(std::move(open)), close_(std::move(close)), now_(std::move(now)) {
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
        BlockedBorrower borrower;
        {
            std::lock_guard lock(stripe.mutex);
            if (auto grant = tryTake(stripe)) return std::move(*grant);
            stripe.waiters.emplace_back(&borrower);
        }
        std::unique_lock lock(borrower.mutex);
        borrower.ready.wait(lock, [&] { return borrower.grant.has_value(); });
        return std::move(*borrower.grant);
    }

    // Destroys what x holds now rather than when its owner goes.
    template <class X>
    static void discard(X& x) {
        X gone(std::move(x));
        (void)gone;
    }

    // Runs the job at once on the blocking executor when a resource or slot is free, else
    // queues it; it then runs when a resource is handed to it. (Taking the resource here, on the
    // borrower's thread, measured faster than first moving to the blocking executor: that extra
    // trip for every borrow costs more than the wait for a blocking thread that it saves.)
    void start(Stripe& stripe, Job job, std::shared_ptr<Ticket> ticket) {
        Ticket* own = ticket.get();
        job->ticket = std::move(ticket);
        std::unique_lock lock(stripe.mutex);
        std::optional<Grant> grant = tryTake(stripe);
        if (!grant) {
            stripe.waiters.emplace_back(std::move(job));
            if (own) {
                own->state = Ticket::State::Queued;
                own->place = std::prev(stripe.waiters.end());
            }
            return;
        }
        if (own) own->state = Ticket::State::Claimed;
        lock.unlock();
        postJobs(Next{std::move(job), std::move(*grant)});
    }

    // The first waiter, taken off the queue; called under the lock. A job taken here is claimed:
    // a cancellation from now on only asks the job to stop, and the job completes the borrow.
    static Waiter takeFirstWaiter(Stripe& stripe) {
        Waiter waiter = std::move(stripe.waiters.front());
        stripe.waiters.pop_front();
        if (auto* job = std::get_if<Job>(&waiter); job && (*job)->ticket) {
            (*job)->ticket->state = Ticket::State::Claimed;
        }
        return waiter;
    }

    // The borrow's coroutine was cancelled (on its own executor). A queued job leaves the queue
    // and is aborted; a claimed one, whether it has started yet or not, or has run, is only asked
    // to stop. The stop callbacks that the work registered run here, on this thread.
    void cancel(Stripe& stripe, const std::shared_ptr<Ticket>& ticket) {
        Job job;
        {
            std::lock_guard lock(stripe.mutex);
            if (ticket->state == Ticket::State::Queued) {
                job = std::move(std::get<Job>(*ticket->place));
                stripe.waiters.erase(ticket->place);
                ticket->state = Ticket::State::Claimed;
            }
        }
        if (job) {
            job->abort();
        } else {
            ticket->stop.request_stop();
        }
    }

    // Posts the borrower's resumption with the outcome; the executor goes last.
    template <class Executor, class Handler, class T>
    static void resume(Executor executor, Handler handler, exec::Outcome<T> outcome) {
        boost::asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
            std::move(handler)(std::move(outcome));
        });
    }

    static std::exception_ptr abortedError() {
        return std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted));
    }

    // Runs a job and then every job that the resource was handed to, one after the other on this
    // blocking thread (a loop, not nested calls, so the stack stays flat however long the queue).
    static void runJobs(Job job, Grant grant) {
        Next next{std::move(job), std::move(grant)};
        while (next.job) {
            Job current = std::move(next.job);
            current->run(std::move(next.grant), next);
        }
    }

    static void postJobs(Next next) {
        boost::asio::post(exec::blockingPool(), [job = std::move(next.job),
                                                 grant = std::move(next.grant)]() mutable {
            runJobs(std::move(job), std::move(grant));
        });
    }

    // Hands a grant to the first waiter, which the caller took off the list under the lock: a
    // blocked thread is woken; a job is left in `next` for the calling blocking thread to run
    // after its own job, or posted to the blocking executor when there is no such thread.
    static void hand(Waiter waiter, Grant grant, Next* next) {
        if (auto* blocked = std::get_if<BlockedBorrower*>(&waiter)) {
            BlockedBorrower& borrower = **blocked;
            std::lock_guard lock(borrower.mutex);
            borrower.grant.emplace(std::move(grant));
            borrower.ready.notify_one();
            return;
        }
        Next handed{std::move(std::get<Job>(waiter)), std::move(grant)};
        if (next) {
            *next = std::move(handed);
        } else {
            postJobs(std::move(handed));
        }
    }

    // Opens the resource if the grant is only a slot, runs f, and gives the resource back; when
    // opening or f fails, the resource is closed and its slot freed, and the failure goes on.
    // A borrow asked to stop (`stop`) before f starts opens nothing more, gives back unused what
    // it holds (the slot, or the resource handed to it or opened meanwhile) and throws
    // operation_aborted. `next`: where a job handed the resource is left for the calling
    // blocking thread; null on a thread that runs no jobs.
    template <class F>
    auto use(Stripe& stripe, Grant grant, F& f, Next* next, const std::stop_token& stop = {})
        -> std::invoke_result_t<F&, R&> {
        std::unique_ptr<R> resource = grant.take();
        if (!resource && !stop.stop_requested()) {
            try {
                resource = open_();
            } catch (...) {
                releaseSlot(stripe, next);
                throw;
            }
        }
        if (stop.stop_requested()) {
            if (resource) {
                giveBack(stripe, std::move(resource), next);
            } else {
                releaseSlot(stripe, next);
            }
            throw boost::system::system_error(boost::asio::error::operation_aborted);
        }
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, R&>>) {
                f(*resource);
                giveBack(stripe, std::move(resource), next);
            } else {
                auto result = f(*resource);
                giveBack(stripe, std::move(resource), next);
                return result;
            }
        } catch (...) {
            if (resource) {
                closeQuietly(*resource);
                resource.reset();
                releaseSlot(stripe, next);
            }
            throw;
        }
    }

    void giveBack(Stripe& stripe, std::unique_ptr<R> resource, Next* next) {
        std::unique_lock lock(stripe.mutex);
        if (!stripe.waiters.empty()) {
            Waiter waiter = takeFirstWaiter(stripe);
            lock.unlock();
            hand(std::move(waiter), Grant(this, &stripe, std::move(resource)), next);
            return;
        }
        stripe.idle.push_front(Idle{std::move(resource), now_()});
    }

    // A resource was closed or never opened: its slot goes to a waiter, or the count drops.
    void releaseSlot(Stripe& stripe, Next* next) {
        std::unique_lock lock(stripe.mutex);
        if (!stripe.waiters.empty()) {
            Waiter waiter = takeFirstWaiter(stripe);
            lock.unlock();
            hand(std::move(waiter), Grant(this, &stripe, nullptr), next);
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
            closeStale();
        }
    }

    PoolSettings settings_;
    OpenAction open_;
    CloseAction close_;
    TimeSource now_;
    std::vector<std::unique_ptr<Stripe>> stripes_;
    std::jthread reaper_;  // last: stops before the stripes go
};

}  // namespace kelvaran::pool
