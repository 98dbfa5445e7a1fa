// How a request names what it asks for: an HTTP/1.1 target's scheme and authority, an HTTP/2
// request's ":scheme" and ":path", and the path and query that routes are matched against.

#include "lib/http/request_target.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace kelvaran::http {
namespace {

constexpr std::nullopt_t none = std::nullopt;

// What `targetAuthority` makes of a target: no scheme, an absolute form, or a refusal.
struct TargetCase {
    std::string target;
    enum { NoScheme, Absolute, Refused } reading;
    std::pair<std::string, std::string> schemeAndAuthority = {};
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << '"' << c.target << '"'; }

class TargetAuthorityOf : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetAuthorityOf, ATarget) {
    const TargetCase& c = GetParam();
    const auto found = targetAuthority(c.target);
    ASSERT_EQ(found.has_value(), c.reading != TargetCase::Refused);
    if (!found) {
        EXPECT_FALSE(found.error().empty());
        return;
    }
    ASSERT_EQ(found->has_value(), c.reading == TargetCase::Absolute);
    if (!*found) return;
    EXPECT_EQ((*found)->scheme, c.schemeAndAuthority.first);
    EXPECT_EQ((*found)->authority, c.schemeAndAuthority.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetAuthorityOf,
    testing::Values(
        // An http or https URL that names a host, the scheme in any case; the authority as written,
        // however it would decode (the host decision refuses a percent sign on loopback).
        TargetCase{"http://evil.example:8888/report", TargetCase::Absolute, {"http", "evil.example:8888"}},
        TargetCase{"HTTPS://evil.example", TargetCase::Absolute, {"HTTPS", "evil.example"}},
        TargetCase{"hTtP://evil.example?q", TargetCase::Absolute, {"hTtP", "evil.example"}},
        TargetCase{"http://evil.example#f", TargetCase::Absolute, {"http", "evil.example"}},
        TargetCase{"http://[::1]:8888/a/b", TargetCase::Absolute, {"http", "[::1]:8888"}},
        TargetCase{"http://user@kelvaran/", TargetCase::Absolute, {"http", "user@kelvaran"}},
        TargetCase{"http://evil%2Eexample/report", TargetCase::Absolute, {"http", "evil%2Eexample"}},
        TargetCase{"http://[fe80::1%25eth0]:8888/", TargetCase::Absolute, {"http", "[fe80::1%25eth0]:8888"}},
        // No scheme: the origin form (even one that begins with "//"), "*", and text whose first
        // ":" follows a byte no scheme has (a relative reference to a URL reader).
        TargetCase{"/report", TargetCase::NoScheme},
        TargetCase{"//evil.example/report", TargetCase::NoScheme},
        TargetCase{"*", TargetCase::NoScheme},
        TargetCase{"", TargetCase::NoScheme},
        TargetCase{"report", TargetCase::NoScheme},
        TargetCase{"1http://evil.example/", TargetCase::NoScheme},
        TargetCase{"a/b://evil.example/", TargetCase::NoScheme},
        TargetCase{"%68ttp://evil.example/", TargetCase::NoScheme},
        TargetCase{"?x:y", TargetCase::NoScheme},
        // A scheme, but no http or https URL naming a host: no authority, an empty one, another
        // scheme, or the authority form of CONNECT.
        TargetCase{"http:/report", TargetCase::Refused},
        TargetCase{"HTTP:report", TargetCase::Refused},
        TargetCase{"https:", TargetCase::Refused},
        TargetCase{"http:///report", TargetCase::Refused},
        TargetCase{"http://", TargetCase::Refused},
        TargetCase{"http://?q", TargetCase::Refused},
        TargetCase{"Https://#f", TargetCase::Refused},
        TargetCase{"mailto:/report", TargetCase::Refused},
        TargetCase{"ftp://kelvaran/report", TargetCase::Refused},
        TargetCase{"httpx://kelvaran/report", TargetCase::Refused},
        TargetCase{"a1+.-b://kelvaran/", TargetCase::Refused},
        TargetCase{"evil.example:8888", TargetCase::Refused},
        TargetCase{"localhost:8888", TargetCase::Refused}));

TEST(ServedH2Target, OnlyAnOriginFormPathUnderAnHttpScheme) {
    struct Case {
        std::string_view method;
        std::string_view scheme;
        std::optional<std::string_view> path;
        bool served;
    };
    const Case cases[] = {
        {"GET", "http", "/report", true},
        {"POST", "HTTPS", "/report?x", true},
        {"GET", "Http", "//report", true},
        {"OPTIONS", "https", "*", true},
        // Another scheme, or none.
        {"POST", "ftp", "/report", false},
        {"POST", "foo", "http://evil.example/report", false},
        {"GET", "httpx", "/", false},
        {"GET", "", "/", false},
        // A path that is not in origin form, "*" but for OPTIONS (methods are case-sensitive).
        {"POST", "http", "http://evil.example/report", false},
        {"GET", "https", "report", false},
        {"GET", "http", "", false},
        {"GET", "http", "*", false},
        {"options", "http", "*", false},
        // No :path at all.
        {"CONNECT", "", none, false},
        {"GET", "http", none, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(servedH2Target(c.method, c.scheme, c.path), c.served)
            << c.method << " :scheme " << c.scheme << " :path " << c.path.value_or("(none)");
    }
}

TEST(SplitTarget, PathIsTheSegmentsAsWrittenDecoded) {
    struct Case {
        std::string_view target;
        std::optional<std::string_view> path;  // none: the target is refused
        std::string_view query;
    };
    const Case cases[] = {
        {"/", "/", ""},
        {"/report/B?x=1&y", "/report/B", "x=1&y"},
        {"/report/a%2Fb", "/report/a/b", ""},
        {"/report/", "/report/", ""},
        {"/report#top", "/report", ""},
        // Nothing before routing drops or merges segments, nor takes a leading "//" for a host.
        {"//", "//", ""},
        {"///", "///", ""},
        {"//report", "//report", ""},
        {"//x/report/B/edit?q", "//x/report/B/edit", "q"},
        {"/./report", "/./report", ""},
        {"/.//report", "/.//report", ""},
        {"/report/../B", "/report/../B", ""},
        // Absolute form: the path after the authority; none is "/".
        {"http://host/report?x", "/report", "x"},
        {"http://host", "/", ""},
        {"http://host//report", "//report", ""},
        {"/%zz", std::nullopt, ""},
        {"/report#%zz", std::nullopt, ""},
        {"/a b", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Request request;
        bool read = splitTarget(c.target, request);
        EXPECT_EQ(read, c.path.has_value()) << c.target;
        if (!read || !c.path) continue;
        EXPECT_EQ(request.path, *c.path) << c.target;
        EXPECT_EQ(request.query, c.query) << c.target;
    }
}

}  // namespace
}  // namespace kelvaran::http
