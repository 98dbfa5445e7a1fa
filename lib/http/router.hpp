#pragma once
// The route table: routes tried in the order they were added, each a method, a path pattern and
// a handler; the router turns the handler's outcome into the answer.

#include "lib/http/handler.hpp"

#include <boost/asio/awaitable.hpp>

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
    void add(std::string method, Pattern pattern, Handler handler);

    // Tries the routes in order; called from many threads at once (see above). Handler failures
    // (`raise`, `caught`, a missing parameter) become the 500 page; a request no route answers
    // gets the 404 answer. Any other exception of a handler leaves this coroutine.
    boost::asio::awaitable<Answer> route(Request& request) const;

private:
    struct Route;
    std::vector<Route> routes_;
};

}  // namespace kelvaran::http
