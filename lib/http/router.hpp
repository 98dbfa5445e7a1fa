#pragma once
// The route table: routes tried in the order they were added, each a method, a path pattern, a
// handler and what becomes of its work when the client goes; the router turns the handler's
// outcome into the answer.

#include "lib/http/handler.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvaran::http {

// A path that must equal the request's path.
struct Literal {
    std::string path;
};
// A POSIX extended regular expression searched in the request's path; its captures become the
// parameters "0" (the whole match), "1", ...
struct Regex {
    std::string pattern;
};
using Pattern = std::variant<Literal, Regex>;

// What becomes of a route's work when its client goes before the answer (it closes the
// connection, resets the stream, or the connection ends).
enum class WhenClientGoes {
    // The handler is cancelled where it waits: no one needs what it was making.
    Cancel,
    // The handler runs to its end (its answer is not sent): a change that was received lands or
    // fails whole. The server reads this before it starts the handler and starts it with
    // cancellation off. A handler could not turn cancellation off itself in time: a cancellation
    // emitted before its first step is not forgotten, every co_await on the way to it (and any
    // later one) would throw it.
    Finish,
};

// An answer ready to be written. The body is either owned or a view of data that outlives the
// request.
struct Answer {
    unsigned status = 200;
    std::vector<Header> headers;
    std::variant<std::string_view, std::string> body;
    std::string_view bodyView() const {
        return std::visit([](const auto& b) { return std::string_view(b); }, body);
    }
};

// The routing layer's own answers.
Answer notFoundAnswer();
// The 500 page; `headers` are those the handler had set (its "Content-Type" is kept).
Answer failureAnswer(std::string_view message, std::vector<Header> headers = {});

// Routes are added before serving starts; from then on the router is only read.
//
// Two things a user of the router relies on:
// - `route` is called from every I/O thread at once, on the same router. Matching an expression
//   uses a compiled copy of it kept by each thread (glibc's matcher locks inside a compiled
//   expression), so threads never wait on one another and nothing in the router changes.
// - A handler is a coroutine of a function object the router owns: what the handler captured is
//   read from the router's copy, also after the handler suspends. The router must therefore
//   outlive every request it routes, not only the call that starts one.
class Router {
public:
    Router();
    ~Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;

    // Adds a route; throws std::invalid_argument for a regular expression that does not compile.
    void add(std::string method, Pattern pattern, Handler handler,
             WhenClientGoes whenClientGoes = WhenClientGoes::Cancel);

    // Whether the request's work must finish whatever its client does: true when a route that
    // matches its method and path is marked `Finish` (any of them, since a handler may pass the
    // request on). Called for every request before its handler starts: only the marked routes
    // are looked at, their method first, so a request of another method runs no matcher.
    bool finishes(const Request& request) const;

    // Tries the routes in order; called from many threads at once (see above). Handler failures
    // (`raise`, `caught`, a missing parameter) become the 500 page; a request no route answers
    // gets the 404 answer. Any other exception of a handler leaves this coroutine.
    boost::asio::awaitable<Answer> route(Request& request) const;

private:
    struct Route;
    std::vector<Route> routes_;
    std::vector<std::size_t> finishing_;  // the routes marked `Finish`, by their place in `routes_`
};

}  // namespace kelvaran::http
