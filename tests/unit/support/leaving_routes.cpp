/*
 * Registers two routes for each path, a front one that gives the event loop a turn and the handler
 * behind it, and counts how far each request gets. Every count stands next to an await, so a test
 * can tell whether a request stopped before it or went past.
 */
#include "support/leaving_routes.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace kelvaran::test {

namespace {

namespace asio = boost::asio;
using http::Outcome;
using http::Request;

// Suspends the calling coroutine on its own executor. If the wait is cancelled it throws, and the
// count after it in the handler is not reached.
asio::awaitable<void> aMoment() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

void addLeavingRoutes(http::Router& router, LeavingCounts& counts) {
    auto aTurnFirst = [&counts](Request&) -> asio::awaitable<Outcome> {
        // Counted before the await, so it also includes requests that are cancelled during it;
        // changes and reads share this count.
        ++counts.turned;
        auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
        co_return http::passOn();
    };
    // The front routes must be added before the handlers for the same paths, since passOn() hands
    // the request to a later match.
    router.add("POST", http::Literal{"/change"}, aTurnFirst);
    router.add("GET", http::Literal{"/read"}, aTurnFirst);
    router.add("POST", http::Literal{"/change"}, [&counts](Request&) -> asio::awaitable<Outcome> {
        co_await aMoment();
        ++counts.landed;
        co_return http::redirect("/");
    }, http::WhenClientGoes::Finish);
    router.add("GET", http::Literal{"/read"}, [&counts](Request&) -> asio::awaitable<Outcome> {
        co_await aMoment();
        ++counts.read;
        co_return http::answerHtml("read");
    });
}

}  // namespace kelvaran::test
