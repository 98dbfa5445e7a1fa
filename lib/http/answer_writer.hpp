#pragma once
// The wire form of an answer's head, and the server's own plain-text answers.

#include "lib/http/router.hpp"

#include <string>
#include <string_view>

namespace kelvaran::http {

// An answer with a fixed plain-text body ("Content-Type: text/plain; charset=utf-8").
Answer plainAnswer(unsigned status, std::string_view text);

// The "Date" header value for now, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string_view httpDate();

// The status line and headers of `answer`, ending with the empty line: the handler's headers in
// order, then "Content-Length", "Date" and, when needed, "Connection". `version` is the request's
// (10 or 11); the answer is always HTTP/1.1.
std::string answerHead(const Answer& answer, bool keepAlive, unsigned version);

}  // namespace kelvaran::http
