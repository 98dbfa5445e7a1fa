/*
 * Builds the status line and header block of an answer as one string, and the small answers made
 * of fixed text. answerHead writes the status line, lets forEachAnswerHeader supply the cleaned
 * fields, then adds Connection, which belongs to HTTP/1 alone.
 */
#include "lib/http/answer_writer.hpp"

#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iterator>

namespace kelvaran::http {

// The "Date" value, formatted at most once a second on each thread.
std::string_view httpDate() {
    thread_local std::time_t cachedSecond = -1;
    thread_local char text[64];
    thread_local std::size_t length = 0;
    std::time_t now = std::time(nullptr);
    // The returned view points into this thread's buffer, so a call in a later second overwrites
    // the text an earlier caller still holds.
    if (now != cachedSecond) {
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        cachedSecond = now;
    }
    return {text, length};
}

std::string_view headerText(std::string_view text, std::string& scratch) {
    auto clean = [](char c) { return c != '\r' && c != '\n' && c != '\0'; };
    // The usual clean text is returned without a copy; otherwise the result lives in `scratch` and
    // lasts until that is next changed.
    if (std::all_of(text.begin(), text.end(), clean)) return text;
    scratch.clear();
    std::copy_if(text.begin(), text.end(), std::back_inserter(scratch), clean);
    return scratch;
}

Answer plainAnswer(unsigned status, std::string_view text) {
    return Answer{status, {{"Content-Type", "text/plain; charset=utf-8"}}, text};
}

std::string answerHead(const Answer& answer, bool keepAlive, unsigned version) {
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    char number[24];
    auto end = std::to_chars(number, number + sizeof number, answer.status).ptr;
    head.append(number, end);
    head += ' ';
    head += boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(answer.status));
    head += "\r\n";
    forEachAnswerHeader(answer, [&](std::string_view name, std::string_view value) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    });
    // HTTP/1.1 keeps a connection open by default and 1.0 closes it, so only closing, or keeping a
    // 1.0 connection, must be said.
    if (!keepAlive) {
        head += "Connection: close\r\n";
    } else if (version < 11) {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
}

}  // namespace kelvaran::http
