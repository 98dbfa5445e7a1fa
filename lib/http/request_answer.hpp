#pragma once
// The router's answer to one request, the same for HTTP/1.1 and HTTP/2.

#include "lib/http/router.hpp"

#include <boost/asio/awaitable.hpp>

namespace kelvaran::http {

// The router's answer; a failure that escapes the router gets the server's own 500 answer, and
// its description and a newline go to standard error, unless it is the operation_aborted of a
// handler whose coroutine was cancelled (its client has gone; the answer is not sent).
boost::asio::awaitable<Answer> answerRequest(const Router& router, Request& request);

}  // namespace kelvaran::http
