#pragma once
// What a request handler sees and what it gives back.
//
// A handler is a coroutine that takes the request and ends in one outcome: an HTML page, a
// redirect, a raw body, passing the request on to the next matching route, or a failure with a
// message. The router turns the outcome into the answer. Handlers may also end early by throwing
// through the helpers below (`readParam`, `raise`, `caught`, `passOn`), which the router catches;
// any other exception leaves the router and gets the server's own "Something went wrong" answer.

#include "lib/http/params.hpp"
#include "lib/log/log.hpp"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvaran::http {

struct Header {
    std::string name;
    std::string value;
};

// One request as the router and the handlers see it.
class Request {
public:
    std::string method;           // exactly as sent, e.g. "GET"
    std::string target;           // the request target as sent, e.g. "/report/B?x=1"
    std::string path;             // "/" + the percent-decoded path segments joined by "/"
    std::string query;            // the raw query string, without "?" (empty when none)
    std::vector<Header> headers;  // request headers in the order sent
    std::string body;

    // The first request header of that name (compared without regard to case).
    std::optional<std::string_view> header(std::string_view name) const;

    // The first parameter of that name: the captures of the matched route ("0", "1", ...),
    // then the fields of a form body (urlencoded or multipart/form-data), then the query string.
    // Every parameter is well-formed UTF-8 (see params.hpp).
    std::optional<std::string_view> param(std::string_view name) const;

    // Headers a handler has set for its answer (see `setHeader`).
    const std::vector<Header>& responseHeaders() const { return responseHeaders_; }

    // Sets an answer header, replacing an earlier one of the same name (any case).
    void setHeader(std::string name, std::string value);

    // Used by the router while it tries routes. Bytes of a capture that are not UTF-8 become
    // U+FFFD, as in every other parameter.
    void setCaptures(std::vector<std::string> captures);
    void clearResponseHeaders() { responseHeaders_.clear(); }

private:
    std::vector<std::string> captures_;
    std::vector<Header> responseHeaders_;
    // The form fields, then the query string's; parsed on first lookup.
    mutable bool paramsParsed_ = false;
    mutable ParamList params_;
    void parseParams() const;
};

// The outcomes of a handler.
struct HtmlPage {
    std::string html;  // status 200, "Content-Type: text/html; charset=utf-8" unless one is set
};
struct Redirect {
    std::string location;  // status 302, "Location" exactly this text, empty body
};
// Bytes answered as they are, status 200. The bytes are either owned or a view of data that
// outlives the request (such as read-only data compiled into the program); no copy is made.
struct RawBody {
    std::variant<std::string_view, std::string> bytes;
    std::optional<std::string> contentType;  // set as the "Content-Type" header when given
    std::string_view view() const {
        return std::visit([](const auto& b) { return std::string_view(b); }, bytes);
    }
};
struct PassOn {};
struct Failure {
    std::string message;  // the 500 page carries it
};

using Outcome = std::variant<HtmlPage, Redirect, RawBody, PassOn, Failure>;

// The captures of a handler lambda live in this function object, not in the coroutine: the
// coroutine reads them through the object, also after it suspends, so the object (kept by the
// router) must outlive the request.
using Handler = std::function<boost::asio::awaitable<Outcome>(Request&)>;

// Thrown by the helpers to end a handler early; the router catches them.
class HandlerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
struct PassOnSignal {};

// --- The helpers, named after the routing layer's operations. ---

// answer HTML
inline Outcome answerHtml(std::string html) { return HtmlPage{std::move(html)}; }
// redirect
inline Outcome redirect(std::string location) { return Redirect{std::move(location)}; }
// pass on (as a value to co_return)
inline Outcome passOn() { return PassOn{}; }
// raw body: bytes with no header of its own, or with a content type
inline Outcome rawBody(std::string_view bytes) { return RawBody{bytes, std::nullopt}; }
inline Outcome rawBody(std::string_view bytes, std::string contentType) {
    return RawBody{bytes, std::move(contentType)};
}
inline Outcome rawBodyOwned(std::string bytes, std::optional<std::string> contentType = {}) {
    return RawBody{std::move(bytes), std::move(contentType)};
}
// set header
inline void setHeader(Request& request, std::string name, std::string value) {
    request.setHeader(std::move(name), std::move(value));
}

// raise: ends the handler with the 500 page carrying `message`.
[[noreturn]] inline void raise(std::string message) { throw HandlerFailure(std::move(message)); }
// pass on from inside a helper (ends the handler like `co_return passOn()`).
[[noreturn]] inline void passOnNow() { throw PassOnSignal{}; }

// read parameter: the text of the first parameter of that name; when there is none the handler
// fails with "Param: <name> not found!".
std::string readParam(const Request& request, std::string_view name);

// read parameter with a conversion: `convert` takes the text and returns a std::expected or a
// std::optional; a parameter that is present but does not convert passes the request on.
template <class Convert>
auto readParam(const Request& request, std::string_view name, Convert convert) {
    auto converted = convert(readParam(request, name));
    if (!converted) passOnNow();
    return std::move(*converted);
}

// Called in a `catch (...)` block: rethrows the exception being handled as a handler failure whose
// message is its own description. A handler failure goes on as it is, and so does anything that
// is no std::exception (such as the pass-on signal).
[[noreturn]] void rethrowAsFailure();

// caught step: runs a step; any exception it raises becomes a handler failure whose message is
// the exception's own description.
template <class T>
boost::asio::awaitable<T> caught(boost::asio::awaitable<T> step) {
    try {
        co_return co_await std::move(step);
    } catch (...) {
        rethrowAsFailure();
    }
}
inline boost::asio::awaitable<void> caught(boost::asio::awaitable<void> step) {
    try {
        co_await std::move(step);
    } catch (...) {
        rethrowAsFailure();
    }
}
// The same for a plain (non-blocking) function.
template <class F>
auto caughtCall(F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (...) {
        rethrowAsFailure();
    }
}

// log: one line on standard error through the request context, "[" level "] " message.
using LogLevel = log::Level;
void log(LogLevel level, std::string_view message);

}  // namespace kelvaran::http
