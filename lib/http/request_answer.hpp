#pragma once
// The way of one request through the server, the same for HTTP/1.1 and HTTP/2: the target split
// into the matched path and the query, and the router's answer.

#include "lib/http/router.hpp"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace kelvaran::http {

// Sets `request.path` ("/" and the path's segments as written, percent-decoded, joined by "/";
// nothing is dropped or merged) and `request.query` (raw, without "?") from `target`, which is
// in origin form ("/a/b?q") or absolute form ("http://host/a/b?q"); false when it is no URL.
bool splitTarget(std::string_view target, Request& request);

// The router's answer; a failure that escapes the router gets the server's own 500 answer, and
// its description and a newline go to standard error, unless it is the operation_aborted of a
// handler whose coroutine was cancelled (its client has gone; the answer is not sent).
boost::asio::awaitable<Answer> answerRequest(const Router& router, Request& request);

}  // namespace kelvaran::http
