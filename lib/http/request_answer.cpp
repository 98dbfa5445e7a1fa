#include "lib/http/request_answer.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/client_gone.hpp"
#include "lib/log/log.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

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

// What a failure says of itself.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// An origin-form target ("/a/b?q") is read as a path and a query only. Read as a URI reference, a
// leading "//x" would be taken for an authority and a leading "/." dropped, and the request would
// be matched against another path than the one it names. A fragment has no meaning to the
// server: it is checked and left out, as in any other target.
boost::system::result<boost::urls::url_view> parseTarget(std::string_view target) {
    if (!target.starts_with('/')) return boost::urls::parse_uri_reference(target);
    std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = boost::urls::parse_uri_reference(target.substr(hash));
        if (!fragment) return fragment.error();
    }
    return boost::urls::parse_origin_form(target.substr(0, hash));
}

}  // namespace

bool splitTarget(std::string_view target, Request& request) {
    auto url = parseTarget(target);
    if (!url) return false;
    // "/" and the path's segments as written, each percent-decoded, joined by "/": the separators
    // stay as they are, so decoding the path after its leading "/" in one piece gives the same.
    std::string_view segments = url->encoded_path();
    if (segments.starts_with('/')) segments.remove_prefix(1);
    auto decodable = boost::urls::make_pct_string_view(segments);
    if (!decodable) return false;
    request.path.assign(1, '/');
    request.path += decodable->decode();
    request.query = std::string(url->encoded_query());
    return true;
}

boost::asio::awaitable<Answer> answerRequest(const Router& router, Request& request) {
    std::exception_ptr failure;
    try {
        co_return co_await router.route(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // A handler stopped because its client has gone is no failure: no one waits for its answer.
    const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
    if (!clientGone(failure, state)) reportEscapedFailure(describe(failure));
    co_return plainAnswer(500, "Something went wrong");
}

}  // namespace kelvaran::http
