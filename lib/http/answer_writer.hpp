#pragma once
// The wire form of an answer's head, and the server's own plain-text answers.

#include "lib/http/router.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace kelvaran::http {

// An answer with a fixed plain-text body ("Content-Type: text/plain; charset=utf-8").
Answer plainAnswer(unsigned status, std::string_view text);

// The "Date" header value for now, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string_view httpDate();

// `text` without CR, LF and NUL, so that no header name or value can end the head early or add
// fields of its own. Returns `text` itself when it has none of them, else `scratch` filled.
std::string_view headerText(std::string_view text, std::string& scratch);

// The header fields an answer goes out with, the same over HTTP/1.1 and HTTP/2, in this order:
// the handler's fields as set (names in their own case, text cleaned by `headerText`), then
// "Content-Length" (the body's size, for HEAD too), "Date" and "X-Content-Type-Options: nosniff"
// (a browser then takes a body only as the type it is given, never guesses a script or a style
// sheet in it). `emit(name, value)` is called once
// per field; the views it gets last only for that call. What belongs to one protocol (the status
// line or ":status", "Connection", lower-case names) is the caller's.
template <class Emit>
void forEachAnswerHeader(const Answer& answer, Emit&& emit) {
    std::string nameScratch;
    std::string valueScratch;
    for (const auto& h : answer.headers) emit(headerText(h.name, nameScratch), headerText(h.value, valueScratch));
    char number[24];
    auto end = std::to_chars(number, number + sizeof number, answer.bodyView().size()).ptr;
    emit(std::string_view("Content-Length"), std::string_view(number, end));
    emit(std::string_view("Date"), httpDate());
    emit(std::string_view("X-Content-Type-Options"), std::string_view("nosniff"));
}

// The status line and headers of `answer` (see `forEachAnswerHeader`), then "Connection" when
// needed, ending with the empty line. `version` is the request's (10 or 11); the answer is always
// HTTP/1.1.
std::string answerHead(const Answer& answer, bool keepAlive, unsigned version);

}  // namespace kelvaran::http
