// The decision that keeps other websites from driving the server through its user's browser, the
// one host a request names, and the framing checks of an HTTP/1.1 head, as tables of header
// combinations.

#include "lib/http/request_framing.hpp"
#include "lib/http/request_origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvaran::http {
namespace {

using Verdict = OriginVerdict;
constexpr auto Allowed = Verdict::Allowed;
constexpr auto CrossOrigin = Verdict::CrossOrigin;
constexpr auto ForeignHost = Verdict::ForeignHost;
constexpr auto TwoHosts = Verdict::TwoHosts;
constexpr std::nullopt_t none = std::nullopt;

struct OriginCase {
    std::string method;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> fetchSite;
    Verdict onLoopback;
    Verdict onWildcard;
};

}  // namespace

void PrintTo(OriginVerdict verdict, std::ostream* os) {
    *os << (verdict == Allowed       ? "Allowed"
            : verdict == CrossOrigin ? "CrossOrigin"
            : verdict == TwoHosts    ? "TwoHosts"
                                     : "ForeignHost");
}

namespace {

void PrintTo(const OriginCase& c, std::ostream* os) {
    auto show = [](const std::optional<std::string>& v) { return v ? '"' + *v + '"' : std::string("none"); };
    *os << c.method << " host=" << show(c.host) << " origin=" << show(c.origin)
        << " sec-fetch-site=" << show(c.fetchSite);
}

std::optional<std::string_view> view(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    return std::string_view(*v);
}

class JudgeOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(JudgeOrigin, OnALoopbackAndOnAWildcardListener) {
    const OriginCase& c = GetParam();
    const OriginFacts facts{c.method, view(c.host), view(c.origin), view(c.fetchSite), std::nullopt, {}};
    EXPECT_EQ(judgeOrigin(facts, true), c.onLoopback);
    EXPECT_EQ(judgeOrigin(facts, false), c.onWildcard);
}

const std::string here = "127.0.0.1:8888";

INSTANTIATE_TEST_SUITE_P(
    SecFetchSite, JudgeOrigin,
    testing::Values(
        // Only the server's own pages and the user's own doing may change something; the header
        // is believed over Origin, which it makes redundant.
        OriginCase{"POST", here, none, "same-origin", Allowed, Allowed},
        OriginCase{"POST", here, none, "none", Allowed, Allowed},
        OriginCase{"POST", here, "http://evil.example", "same-origin", Allowed, Allowed},
        OriginCase{"POST", here, "http://127.0.0.1:8888", "cross-site", CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, none, "same-site", CrossOrigin, CrossOrigin},
        OriginCase{"DELETE", here, none, "cross-site", CrossOrigin, CrossOrigin},
        OriginCase{"PUT", here, none, "", CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, none, "Same-Origin", CrossOrigin, CrossOrigin},
        // Reading stays open to every site: a link from a wiki still opens a report.
        OriginCase{"GET", here, "http://evil.example", "cross-site", Allowed, Allowed},
        OriginCase{"HEAD", here, none, "cross-site", Allowed, Allowed},
        OriginCase{"OPTIONS", here, "null", "cross-site", Allowed, Allowed},
        // Methods are case-sensitive: "get" is some other method and is checked.
        OriginCase{"get", here, none, "cross-site", CrossOrigin, CrossOrigin}));

INSTANTIATE_TEST_SUITE_P(
    Origin, JudgeOrigin,
    testing::Values(
        OriginCase{"POST", here, "http://127.0.0.1:8888", none, Allowed, Allowed},
        OriginCase{"DELETE", here, "http://127.0.0.1:8888", none, Allowed, Allowed},
        OriginCase{"POST", here, "http://127.0.0.1:8889", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, "http://localhost:8888", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, "http://127.0.0.1", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, "null", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, "", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", here, "127.0.0.1:8888", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", none, "http://127.0.0.1:8888", none, CrossOrigin, CrossOrigin},
        // Names compare without regard to case; ports by value, a missing one being the scheme's.
        OriginCase{"POST", "Reports.Example.com", "http://reports.example.COM", none, ForeignHost, Allowed},
        OriginCase{"POST", "reports:80", "http://reports", none, Allowed, Allowed},
        OriginCase{"POST", "reports", "http://reports:80", none, Allowed, Allowed},
        OriginCase{"POST", "reports:080", "http://reports", none, Allowed, Allowed},
        OriginCase{"POST", "reports:", "http://reports", none, Allowed, Allowed},
        OriginCase{"POST", "reports", "https://reports", none, Allowed, Allowed},
        OriginCase{"POST", "reports:443", "https://reports", none, Allowed, Allowed},
        OriginCase{"POST", "reports:80", "https://reports", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", "reports", "http://reports:8080", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", "reports", "ftp://reports", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", "reports:21", "ftp://reports:21", none, Allowed, Allowed},
        OriginCase{"POST", "[::1]:8888", "http://[::1]:8888", none, Allowed, Allowed},
        OriginCase{"POST", "[::1]:8888", "http://[::2]:8888", none, CrossOrigin, CrossOrigin},
        // A name that merely begins like the Host is another host.
        OriginCase{"POST", "reports", "http://reports.evil.example", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", "reports:8888", "http://reports:8888/", none, CrossOrigin, CrossOrigin},
        OriginCase{"POST", "reports:99999", "http://reports:99999", none, ForeignHost, CrossOrigin},
        // Neither header: no browser sent it (curl, a script).
        OriginCase{"POST", here, none, none, Allowed, Allowed},
        OriginCase{"DELETE", none, none, none, Allowed, Allowed}));

INSTANTIATE_TEST_SUITE_P(
    HostNames, JudgeOrigin,
    testing::Values(
        // What a loopback listener serves: IP literals, localhost and names under it, and names
        // without a dot (a reverse proxy's default upstream name).
        OriginCase{"GET", "127.0.0.1:8888", none, none, Allowed, Allowed},
        OriginCase{"GET", "127.0.0.1", none, none, Allowed, Allowed},
        OriginCase{"GET", "10.1.2.3:80", none, none, Allowed, Allowed},
        OriginCase{"GET", "[::1]:8888", none, none, Allowed, Allowed},
        OriginCase{"GET", "[::ffff:127.0.0.1]", none, none, Allowed, Allowed},
        OriginCase{"GET", "localhost:8888", none, none, Allowed, Allowed},
        OriginCase{"GET", "LocalHost", none, none, Allowed, Allowed},
        OriginCase{"GET", "reports.localhost:8888", none, none, Allowed, Allowed},
        OriginCase{"GET", "kelvaran:8888", none, none, Allowed, Allowed},
        OriginCase{"GET", "", none, none, Allowed, Allowed},
        OriginCase{"GET", none, none, none, Allowed, Allowed},
        // Any dotted name a hostile site could own and point at 127.0.0.1 is refused before
        // anything else is looked at, for reading too.
        OriginCase{"GET", "rebind.example.com:8888", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "rebind.example.com", none, none, ForeignHost, Allowed},
        OriginCase{"POST", "rebind.example.com:8888", "http://rebind.example.com:8888", "same-origin", ForeignHost,
                   Allowed},
        OriginCase{"GET", "localhost.example.com", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "evillocalhost", none, none, Allowed, Allowed},
        OriginCase{"GET", "evil.notlocalhost", none, none, ForeignHost, Allowed},
        OriginCase{"GET", ".localhost", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "localhost.", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "127.0.0.1.example.com", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "127.0.0.256", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "1.2.3", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "0127.0.0.1", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "[evil.example.com]", none, none, ForeignHost, Allowed},
        // A Host that cannot be read names no local host either.
        OriginCase{"GET", "[::1", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "evil.example.com:x", none, none, ForeignHost, Allowed},
        // Nor does a name with a percent sign, which a URL reader decodes into another name, nor an
        // IPv6 literal with a zone id, written "%25" or not.
        OriginCase{"GET", "evil%2Eexample", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "evil%2eexample:8888", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "kelvaran%41", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "%6Cocalhost", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "127.0.0.1%2E", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "[fe80::1%25eth0]:8888", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "[::1%25lo]", none, none, ForeignHost, Allowed},
        OriginCase{"GET", "[::1%lo]", none, none, ForeignHost, Allowed}));

// A request that names its host twice: the authority of an absolute-form target (or HTTP/2's
// ":authority") and "Host". The authority is the host that everything else is decided on.
struct TwoHostsCase {
    std::string method;
    std::string scheme;
    std::string authority;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    Verdict onLoopback;
    Verdict onWildcard;
};

void PrintTo(const TwoHostsCase& c, std::ostream* os) {
    *os << c.method << " scheme=" << c.scheme << " authority=\"" << c.authority << "\" host="
        << (c.host ? '"' + *c.host + '"' : "none") << " origin=" << (c.origin ? '"' + *c.origin + '"' : "none");
}

class JudgeTwoHosts : public testing::TestWithParam<TwoHostsCase> {};

TEST_P(JudgeTwoHosts, OnALoopbackAndOnAWildcardListener) {
    const TwoHostsCase& c = GetParam();
    const OriginFacts facts{c.method, view(c.host), view(c.origin), std::nullopt, c.authority, c.scheme};
    EXPECT_EQ(judgeOrigin(facts, true), c.onLoopback);
    EXPECT_EQ(judgeOrigin(facts, false), c.onWildcard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeTwoHosts,
    testing::Values(
        // The same host written alike, or differing only in the case of its name or in a port
        // that is the scheme's own.
        TwoHostsCase{"POST", "http", here, here, none, Allowed, Allowed},
        TwoHostsCase{"POST", "http", here, none, none, Allowed, Allowed},
        TwoHostsCase{"GET", "http", "LocalHost:8888", "localhost:8888", none, Allowed, Allowed},
        TwoHostsCase{"GET", "http", "kelvaran", "kelvaran:80", none, Allowed, Allowed},
        TwoHostsCase{"GET", "HTTP", "kelvaran:80", "kelvaran", none, Allowed, Allowed},
        TwoHostsCase{"GET", "http", "kelvaran:", "kelvaran:080", none, Allowed, Allowed},
        TwoHostsCase{"GET", "https", "kelvaran", "kelvaran:443", none, Allowed, Allowed},
        TwoHostsCase{"GET", "ftp", "kelvaran", "kelvaran", none, Allowed, Allowed},
        TwoHostsCase{"GET", "ftp", "kelvaran:21", "kelvaran:21", none, Allowed, Allowed},
        TwoHostsCase{"GET", "http", "[::1]:8888", "[::1]:8888", none, Allowed, Allowed},
        // Another host, another port, or a port that is not the scheme's: refused on any listener,
        // before the host name or the origin is looked at.
        TwoHostsCase{"POST", "http", "evil.example:8888", here, none, TwoHosts, TwoHosts},
        TwoHostsCase{"POST", "http", here, "evil.example:8888", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", here, "127.0.0.1:8889", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", here, "127.0.0.1", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", "localhost", "127.0.0.1", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "https", "kelvaran", "kelvaran:80", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "ftp", "kelvaran", "kelvaran:21", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "", "kelvaran", "kelvaran:80", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", "[::1]:8888", "[::2]:8888", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", "kelvaran", "", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", "", "kelvaran", none, TwoHosts, TwoHosts},
        // The host without its user part is, to a URL reader, the same host; it is refused all
        // the same, since the two texts name different hosts to a plain reader.
        TwoHostsCase{"GET", "http", "user@kelvaran", "kelvaran", none, TwoHosts, TwoHosts},
        // What cannot be read as a host is the same only as the very same text.
        TwoHostsCase{"GET", "http", "kelvaran:x", "kelvaran:x", none, ForeignHost, Allowed},
        TwoHostsCase{"GET", "http", "kelvaran:x", "kelvaran", none, TwoHosts, TwoHosts},
        // The authority is the host: a foreign name is refused on a loopback listener whatever
        // "Host" says, and an origin is compared with the authority.
        TwoHostsCase{"GET", "http", "rebind.example.com:8888", none, none, ForeignHost, Allowed},
        TwoHostsCase{"GET", "http", "Rebind.Example.com:8888", "rebind.example.com:8888", none, ForeignHost, Allowed},
        TwoHostsCase{"POST", "http", "kelvaran:8888", none, "http://kelvaran:8888", Allowed, Allowed},
        TwoHostsCase{"POST", "http", "kelvaran:8888", none, "http://127.0.0.1:8888", CrossOrigin, CrossOrigin},
        TwoHostsCase{"POST", "http", "KELVARAN", "kelvaran:80", "http://kelvaran", Allowed, Allowed},
        // A percent sign in the authority: no local name, and no other text's host.
        TwoHostsCase{"GET", "http", "evil%2Eexample", none, none, ForeignHost, Allowed},
        TwoHostsCase{"GET", "https", "[::1%25lo]:8888", none, none, ForeignHost, Allowed},
        TwoHostsCase{"GET", "http", "evil%2Eexample", "evil.example", none, TwoHosts, TwoHosts},
        TwoHostsCase{"GET", "http", here, "127.0.0.1%3A8888", none, TwoHosts, TwoHosts}));

TEST(OriginRefusal, Is400ForTwoHostsAnd403OtherwiseWithAShortPlainText) {
    for (Verdict verdict : {TwoHosts, ForeignHost, CrossOrigin}) {
        const Answer answer = originRefusal(verdict);
        EXPECT_EQ(answer.status, verdict == TwoHosts ? 400u : 403u);
        ASSERT_EQ(answer.headers.size(), 1u);
        EXPECT_EQ(answer.headers[0].value, "text/plain; charset=utf-8");
        EXPECT_TRUE(answer.bodyView().starts_with(verdict == TwoHosts ? "Bad Request" : "Forbidden"));
    }
}

struct FramingCase {
    std::vector<std::pair<std::string, std::string>> fields;
    unsigned version;
    unsigned fault;
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << "HTTP/" << c.version / 10 << '.' << c.version % 10;
    for (const auto& [name, value] : c.fields) *os << " [" << name << ": " << value << ']';
}

class FramingFault : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingFault, OfTheHead) {
    boost::beast::http::fields head;
    for (const auto& [name, value] : GetParam().fields) head.insert(name, value);
    EXPECT_EQ(framingFault(head, GetParam().version), GetParam().fault);
}

const std::pair<std::string, std::string> host{"Host", "x"};
std::pair<std::string, std::string> codings(std::string value) { return {"Transfer-Encoding", std::move(value)}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, FramingFault,
    testing::Values(
        FramingCase{{host}, 11, 0},
        FramingCase{{}, 11, 400},
        FramingCase{{host, {"host", "y"}}, 11, 400},
        FramingCase{{host, host}, 11, 400},
        // HTTP/1.0 had no Host; two are as unclear there.
        FramingCase{{}, 10, 0},
        FramingCase{{host, host}, 10, 400},
        FramingCase{{host, codings("chunked")}, 11, 0},
        FramingCase{{host, codings(" Chunked ")}, 11, 0},
        FramingCase{{host, codings("chunked,")}, 11, 0},
        // The last coding must be chunked, or the body's end is unknown.
        FramingCase{{host, codings("chunked, identity")}, 11, 400},
        FramingCase{{host, codings("xchunked")}, 11, 400},
        FramingCase{{host, codings("identity")}, 11, 400},
        FramingCase{{host, codings("")}, 11, 400},
        FramingCase{{host, codings("chunked, chunked")}, 11, 400},
        FramingCase{{host, codings("chunked"), codings("chunked")}, 11, 400},
        FramingCase{{host, codings("chunked"), codings("gzip")}, 11, 400},
        // Chunked last, but with a coding this server cannot undo.
        FramingCase{{host, codings("gzip, chunked")}, 11, 501},
        FramingCase{{host, codings("gzip"), codings("chunked")}, 11, 501},
        // HTTP/1.0 knows no Transfer-Encoding: a proxy of that version reads the body by its
        // length or to the end of the connection, so any coding at all is read two ways.
        FramingCase{{codings("chunked")}, 10, 400},
        FramingCase{{host, codings("chunked")}, 10, 400},
        FramingCase{{codings("")}, 10, 400},
        FramingCase{{codings("gzip, chunked")}, 10, 400},
        FramingCase{{codings("chunked")}, 9, 400},
        FramingCase{{{"Content-Length", "5"}}, 10, 0}));

}  // namespace
}  // namespace kelvaran::http
