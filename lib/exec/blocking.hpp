#pragma once
// The blocking executor: a thread pool of its own for work that may block (SQLite, libpq,
// opening connections), so that the I/O threads never wait on it.
//
// Its threads run under the batch scheduling policy (SCHED_BATCH), set when the pool is made. A
// thread that reads a report's rows hands its connection straight to the next waiting run and, in
// the same moment, wakes another blocking thread for the shaping of what it read; an ordinary
// thread that wakes may preempt the one running on its core, which would leave that connection
// idle, its next query unsent, for up to a time slice. A batch thread that wakes does not preempt,
// and still gets its fair share of the processors.
//
// The system's awaitables are boost::asio::awaitable coroutines such as runBlocking below. The one
// rule they need: a coroutine keeps its parameters across a suspension, not what they refer to.
// An awaitable that is spawned, or kept and awaited later, takes by value what it reads after its
// first suspension (as runReport takes its Report); a reference, pointer or string_view parameter
// is safe only when the caller, which holds the value, awaits at once. Values made inside a
// co_await operand, lambdas and `Report{...}` among them, live until the awaiting ends.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvaran::exec {

// The process-wide blocking pool, created on first use.
boost::asio::thread_pool& blockingPool();

// What a piece of blocking work gave: its value, or the exception it threw.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};

// Runs `work` on the blocking pool and resumes the awaiting coroutine on its own executor with
// the result; an exception thrown by `work` is rethrown in the coroutine. Until the result is
// posted back, the coroutine's executor counts the work as outstanding, so its context's run()
// does not return while a blocking thread is still about to post to it. That keeps the context
// running, not alive: its owner must keep running it until the result has arrived, and must not
// destroy it before (a blocking thread would then post to a context that is gone).
template <class F>
auto runBlocking(F work) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto initiate = [](auto handler, F fn) {
        auto resumeOn = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
        boost::asio::post(blockingPool(), [handler = std::move(handler), fn = std::move(fn),
                                           resumeOn = std::move(resumeOn)]() mutable {
            Outcome<T> outcome;
            try {
                if constexpr (std::is_void_v<T>) {
                    fn();
                } else {
                    outcome.value.emplace(fn());
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            boost::asio::post(resumeOn, [handler = std::move(handler),
                                         outcome = std::move(outcome)]() mutable {
                std::move(handler)(std::move(outcome));
            });
        });
    };
    auto running =
        boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Outcome<T>)>(
            initiate, boost::asio::use_awaitable, std::move(work));
    Outcome<T> outcome = co_await std::move(running);
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

}  // namespace kelvaran::exec
