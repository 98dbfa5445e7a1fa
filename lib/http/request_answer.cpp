#include "lib/http/request_answer.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/log/log.hpp"

#include <boost/url/parse.hpp>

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

}  // namespace

bool splitTarget(std::string_view target, Request& request) {
    auto url = boost::urls::parse_uri_reference(target);
    if (!url) return false;
    std::string path = "/";
    bool first = true;
    for (const std::string& segment : url->segments()) {
        if (!first) path += '/';
        path += segment;
        first = false;
    }
    request.path = std::move(path);
    request.query = std::string(url->encoded_query());
    return true;
}

boost::asio::awaitable<Answer> answerRequest(const Router& router, Request& request) {
    try {
        co_return co_await router.route(request);
    } catch (const std::exception& e) {
        reportEscapedFailure(e.what());
    } catch (...) {
        reportEscapedFailure("unknown exception");
    }
    co_return plainAnswer(500, "Something went wrong");
}

}  // namespace kelvaran::http
