#include "lib/http/answer_writer.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>
#include <ctime>

namespace kelvaran::http {

// The "Date" value, formatted at most once a second on each thread.
std::string_view httpDate() {
    thread_local std::time_t cachedSecond = -1;
    thread_local char text[64];
    thread_local std::size_t length = 0;
    std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        cachedSecond = now;
    }
    return {text, length};
}

namespace {

// Header text goes out without line breaks or NULs, so that no value can end the head early or
// add headers of its own.
void appendHeaderText(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    }
}

}  // namespace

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
    for (const auto& h : answer.headers) {
        appendHeaderText(head, h.name);
        head += ": ";
        appendHeaderText(head, h.value);
        head += "\r\n";
    }
    head += "Content-Length: ";
    end = std::to_chars(number, number + sizeof number, answer.bodyView().size()).ptr;
    head.append(number, end);
    head += "\r\nDate: ";
    head += httpDate();
    head += "\r\n";
    if (!keepAlive) {
        head += "Connection: close\r\n";
    } else if (version < 11) {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
}

}  // namespace kelvaran::http
