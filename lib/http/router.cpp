#include "lib/http/router.hpp"

#include "lib/html/escape.hpp"
#include "lib/http/ignore_case.hpp"

#include <regex.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace kelvaran::http {

namespace {

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return equalsIgnoreCase(h.name, name); });
}

void putHeader(std::vector<Header>& headers, std::string name, std::string value) {
    for (auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) {
            h = {std::move(name), std::move(value)};
            return;
        }
    }
    headers.push_back({std::move(name), std::move(value)});
}

// A compiled POSIX expression. glibc's regexec takes a lock inside the compiled expression, so
// each I/O thread keeps its own compiled copy and matching never waits on another thread.
class CompiledRegex {
public:
    explicit CompiledRegex(const std::string& pattern) {
        int rc = ::regcomp(&regex_, pattern.c_str(), REG_EXTENDED);
        if (rc != 0) {
            char message[256];
            ::regerror(rc, &regex_, message, sizeof message);
            throw std::invalid_argument("bad route pattern " + pattern + ": " + message);
        }
    }
    ~CompiledRegex() { ::regfree(&regex_); }
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;

    // The captures of the first match in `text`, or nothing. Unmatched groups are empty.
    std::optional<std::vector<std::string>> search(std::string_view text) {
        std::vector<regmatch_t> matches(regex_.re_nsub + 1);
        // REG_STARTEND bounds the text by length, so a decoded NUL in a path cannot cut it short.
        matches[0].rm_so = 0;
        matches[0].rm_eo = static_cast<regoff_t>(text.size());
        if (::regexec(&regex_, text.data(), matches.size(), matches.data(), REG_STARTEND) != 0) return std::nullopt;
        std::vector<std::string> captures;
        captures.reserve(matches.size());
        for (const auto& m : matches) {
            if (m.rm_so < 0) {
                captures.emplace_back();
            } else {
                captures.emplace_back(text.substr(static_cast<std::size_t>(m.rm_so),
                                                  static_cast<std::size_t>(m.rm_eo - m.rm_so)));
            }
        }
        return captures;
    }

    // Whether the expression matches somewhere in `text`, without collecting captures.
    bool matches(std::string_view text) {
        regmatch_t bounds{0, static_cast<regoff_t>(text.size())};
        return ::regexec(&regex_, text.data(), 1, &bounds, REG_STARTEND) == 0;
    }

private:
    regex_t regex_;
};

std::atomic<std::uint64_t> nextRegexId{1};

// The literal text that every match of an anchored expression begins with ("^/assets/(.*)$" gives
// "/assets/"), so that most paths are turned away without running the matcher. Empty when the
// expression is not anchored or has an alternation anywhere.
std::string literalPrefix(std::string_view pattern) {
    if (pattern.empty() || pattern.front() != '^' || pattern.find('|') != std::string_view::npos) return {};
    static constexpr std::string_view special = ".[]()*+?{}|^$\\";
    std::string prefix;
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (special.find(c) != std::string_view::npos) {
            // A repetition applies to the character before it, which is then not required.
            if ((c == '*' || c == '?' || c == '{') && !prefix.empty()) prefix.pop_back();
            break;
        }
        prefix += c;
    }
    return prefix;
}

CompiledRegex& threadRegex(std::uint64_t id, const std::string& pattern) {
    thread_local std::unordered_map<std::uint64_t, std::unique_ptr<CompiledRegex>> compiled;
    auto& slot = compiled[id];
    if (!slot) slot = std::make_unique<CompiledRegex>(pattern);
    return *slot;
}

constexpr std::string_view htmlType = "text/html; charset=utf-8";

}  // namespace

struct Router::Route {
    std::string method;
    Pattern pattern;
    Handler handler;
    WhenClientGoes whenClientGoes = WhenClientGoes::Cancel;
    std::uint64_t regexId = 0;  // names this route's compiled copies; 0 for a literal
    std::string requiredPrefix;  // of an expression: what every matching path starts with

    // Whether the path can be this route's without running the matcher: a literal that is not
    // it, or an expression whose required beginning it lacks, cannot.
    bool mayMatch(const std::string& path) const {
        if (const auto* literal = std::get_if<Literal>(&pattern)) return literal->path == path;
        return path.starts_with(requiredPrefix);
    }
    CompiledRegex& regex() const { return threadRegex(regexId, std::get<Regex>(pattern).pattern); }
};

Router::Router() = default;
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::add(std::string method, Pattern pattern, Handler handler, WhenClientGoes whenClientGoes) {
    std::uint64_t id = 0;
    std::string prefix;
    if (auto* regex = std::get_if<Regex>(&pattern)) {
        CompiledRegex check(regex->pattern);  // refuse a bad expression now, not at the first request
        id = nextRegexId.fetch_add(1);
        prefix = literalPrefix(regex->pattern);
    }
    if (whenClientGoes == WhenClientGoes::Finish) finishing_.push_back(routes_.size());
    routes_.push_back(Route{std::move(method), std::move(pattern), std::move(handler), whenClientGoes, id,
                            std::move(prefix)});
}

bool Router::finishes(const Request& request) const {
    for (std::size_t index : finishing_) {
        const Route& route = routes_[index];
        if (route.method != request.method || !route.mayMatch(request.path)) continue;
        if (route.regexId == 0 || route.regex().matches(request.path)) return true;
    }
    return false;
}

Answer notFoundAnswer() {
    return Answer{404, {{"Content-Type", "text/html"}}, std::string_view("<h1>404: File Not Found!</h1>")};
}

Answer failureAnswer(std::string_view message, std::vector<Header> headers) {
    if (!hasHeader(headers, "Content-Type")) headers.push_back({"Content-Type", std::string(htmlType)});
    // The message is escaped: it can carry text from the store and from the database.
    return Answer{500, std::move(headers), "<h1>500 Internal Server Error</h1>" + html::escape(message)};
}

boost::asio::awaitable<Answer> Router::route(Request& request) const {
    for (const Route& route : routes_) {
        if (route.method != request.method) continue;
        if (!route.mayMatch(request.path)) continue;
        std::vector<std::string> captures;
        if (route.regexId != 0) {
            auto found = route.regex().search(request.path);
            if (!found) continue;
            captures = std::move(*found);
        }
        request.setCaptures(std::move(captures));
        request.clearResponseHeaders();

        Outcome outcome = PassOn{};
        try {
            outcome = co_await route.handler(request);
        } catch (const HandlerFailure& failure) {
            outcome = Failure{failure.what()};
        } catch (const PassOnSignal&) {
            outcome = PassOn{};
        }
        if (std::holds_alternative<PassOn>(outcome)) continue;

        std::vector<Header> headers = request.responseHeaders();
        if (auto* page = std::get_if<HtmlPage>(&outcome)) {
            if (!hasHeader(headers, "Content-Type")) headers.push_back({"Content-Type", std::string(htmlType)});
            co_return Answer{200, std::move(headers), std::move(page->html)};
        }
        if (auto* redirect = std::get_if<Redirect>(&outcome)) {
            putHeader(headers, "Location", std::move(redirect->location));
            co_return Answer{302, std::move(headers), std::string_view()};
        }
        if (auto* raw = std::get_if<RawBody>(&outcome)) {
            if (raw->contentType) putHeader(headers, "Content-Type", std::move(*raw->contentType));
            Answer answer{200, std::move(headers), std::string_view()};
            std::visit([&](auto& bytes) { answer.body = std::move(bytes); }, raw->bytes);
            co_return answer;
        }
        co_return failureAnswer(std::get<Failure>(outcome).message, std::move(headers));
    }
    co_return notFoundAnswer();
}

}  // namespace kelvaran::http
