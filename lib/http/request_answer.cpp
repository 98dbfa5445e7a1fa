#include "lib/http/request_answer.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/client_gone.hpp"
#include "lib/log/log.hpp"

#include <boost/asio/this_coro.hpp>

#include <unistd.h>

#include <exception>
#include <string>

namespace kelvaran::http {

namespace {

// A failure that escaped the router: its description and a newline on standard error, whole.
void reportEscapedFailure(std::string_view description) {
    std::string line(description);
    line += '\n';
    kelvaran::log::writeAll(STDERR_FILENO, line);
}

// What a failure says of itself.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

boost::asio::awaitable<Answer> answerRequest(const Router& router, Request& request) {
    std::exception_ptr failure;
    try {
        co_return co_await router.route(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // A handler stopped because its client has gone is no failure: no one waits for its answer.
    const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
    if (!clientGone(failure, state)) reportEscapedFailure(describe(failure));
    co_return plainAnswer(500, "Something went wrong");
}

}  // namespace kelvaran::http
