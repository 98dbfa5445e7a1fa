// The router and the server together: routes of the test's own, served over real sockets.

#include "lib/http/listen.hpp"
#include "lib/http/server.hpp"
#include "support/leaving_routes.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kelvaran::http {
namespace {

using namespace std::string_literals;

// Sends `request` as it is and reads the whole answer until the server closes.
std::string roundTrip(int port, const std::string& request) {
    // Reading ends only at the end of the connection or on an error, so the request must lead the
    // server to close: by asking for it, by being refused or by running into a timeout.
    int fd = test::connectLoopback(port);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the test program.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A failed send stops the sending but not the test: the server may have answered before it
        // took the whole request, and that answer is still read below.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The date changes; its presence and form are checked, its value is not.
    std::size_t at = answer.find("\r\nDate: ");
    while (at != std::string::npos) {
        // The 8 skips the line break and "Date: ", so start is the first byte of the value.
        std::size_t start = at + 8, end = answer.find("\r\n", start);
        std::string value = answer.substr(start, end - start);
        // A date such as "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters. The size is tested
        // first, so value[3] exists. A value of another form stays in place and makes the exact
        // comparison fail.
        if (value.size() == 29 && value.ends_with(" GMT") && value[3] == ',') answer.replace(start, end - start, "*");
        // The search goes on behind this header, so the dates of several answers on one connection
        // are replaced too.
        at = answer.find("\r\nDate: ", start);
    }
    return answer;
}

// `extra` must consist of whole header lines, each with its "\r\n", as the blank line that ends
// the head is put right after it. "Connection: close" is what lets roundTrip come to an end. An
// empty body sends no Content-Length.
std::string get(int port, const std::string& method, const std::string& target, const std::string& extra = "",
                const std::string& body = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra;
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return roundTrip(port, request + "\r\n" + body);
}

// Gives each test its own server with the same routes. The order in which SetUp adds them matters,
// because a request goes to the first route that matches and moves on only when that route passes
// it on.
class RouterServer : public ::testing::Test {
protected:
    void SetUp() override {
        Router router;
        router.add("GET", Literal{"/"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml("<p>home</p>");
        });
        // Group 1 is the word, group 2 the optional tail with its slash and group 3 the digits
        // alone. For "/item/ab/12" the answer is "/item/ab/12|ab|12".
        router.add("GET", Regex{"^/item/([a-z]+)(/([0-9]+))?$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            // Passing on hands the request to the next matching route, here the wider "/item/"
            // route, which answers "second:skip".
            if (readParam(r, "1") == "skip") co_return passOn();
            co_return answerHtml(readParam(r, "0") + "|" + readParam(r, "1") + "|" + readParam(r, "3"));
        });
        // Must come after the narrower route above: it matches whatever that one matches, and
        // added first it would take those requests.
        router.add("GET", Regex{"^/item/(.*)$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml("second:" + readParam(r, "1"));
        });
        // Expressions whose matches do not all begin with the same text.
        router.add("GET", Regex{"^/colou?r$|^/hue$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            // Capture 0 is the whole matched path, so the answer shows which alternative was
            // taken.
            co_return answerHtml("colour:" + readParam(r, "0"));
        });
        // "s*" may match nothing, so "/shade" belongs to this route as much as "/shadess"; the "s"
        // is no fixed part of the beginning.
        router.add("GET", Regex{"^/shades*$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml("shade:" + readParam(r, "0"));
        });
        // Reads one value that the path supplies and two that body or query must supply; if one is
        // absent, readParam ends the handler with a failure.
        router.add("POST", Regex{"^/params/(.*)$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml(readParam(r, "1") + "," + readParam(r, "name") + "," + readParam(r, "query"));
        });
        router.add("GET", Literal{"/raise"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            // raise leaves the handler by an exception, so the line below does not run. Its
            // co_return is still needed: it makes the lambda a coroutine. The markup characters in
            // the text show that the error page escapes them.
            raise("bad <thing> & \"it's\"");
            co_return passOn();
        });
        router.add("GET", Literal{"/caught"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            // Set before the failure on purpose: the 500 answer keeps this type and its lower-case
            // spelling in place of the default one.
            setHeader(r, "content-type", "text/x-own");
            // caughtCall turns an ordinary exception into a handler failure, so its text reaches
            // the error page. Compare "/escape", where the same kind of exception thrown directly
            // gives only a general text.
            caughtCall([]() -> int { throw std::runtime_error("store broke"); });
            co_return answerHtml("unreached");
        });
        router.add("GET", Literal{"/missing"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            // No request in these tests supplies "nothing", so this shows the answer to a missing
            // parameter.
            co_return answerHtml(readParam(r, "nothing"));
        });
        router.add("GET", Literal{"/go"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            // The space is deliberate: the target appears in Location exactly as given, without
            // percent-encoding.
            co_return redirect("/item/x y");
        });
        router.add("GET", Literal{"/escape"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            // Thrown outside caughtCall, so the client gets "Something went wrong" and not this
            // message. The co_return below is again there to make the lambda a coroutine.
            throw std::runtime_error("not a handler failure");
            co_return passOn();
        });
        router.add("GET", Literal{"/raw"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            setHeader(r, "Content-Type", "text/plain");
            setHeader(r, "X-Note", "one");
            // Header names are compared without case, so this replaces the header set just before.
            // The answer holds one line, "x-note: two", with the later spelling and value.
            setHeader(r, "x-note", "two");
            // The array has no terminator, so sizeof gives 3, and the explicit length carries the
            // NUL through. Being static, the bytes still exist once the handler has ended.
            static const char bytes[] = {'a', '\0', 'b'};
            co_return rawBody(std::string_view(bytes, sizeof bytes));
        });
        router.add("GET", Literal{"/split"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            // The "s" suffix keeps the text whole; as a plain literal the value would end at the
            // NUL and "b" would be lost.
            setHeader(r, "X-\r\nSplit", "a\r\nX-Injected: 1\0b"s);
            co_return answerHtml("split");
        });
        // These routes count into leaving_, which the test reads later, so leaving_ has to live as
        // long as the server.
        test::addLeavingRoutes(router, leaving_);
        // The router is moved into the server, so routes must be added before this line.
        server_ = std::make_unique<test::TestServer>(std::move(router));
        port_ = server_->port();
    }
    // Ends the server before the other members are destroyed, because its routes still refer to
    // leaving_.
    void TearDown() override { server_.reset(); }

    int port_ = 0;
    test::LeavingCounts leaving_;
    std::unique_ptr<test::TestServer> server_;
};

// Builds the whole expected answer, so the order and spelling of the headers are checked too. The
// "*" is what roundTrip puts in place of the date, and "Connection: close" fits only requests that
// end the connection.
std::string ok(const std::string& type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
}
const std::string html = "text/html; charset=utf-8";

TEST_F(RouterServer, AnswersOfRoutesAndOfTheRoutingLayer) {
    struct Case {
        std::string method, target, expected;
    };
    // The answer when no route takes the request. Unlike the answers of handlers, its content type
    // has no charset.
    const std::string notFound =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 29\r\n"
        "Date: *\r\nX-Content-Type-Options: nosniff\r\n"
        "Connection: close\r\n\r\n<h1>404: File Not Found!</h1>";
    // The path is decoded before it is matched: "/item/a%62/1%32" becomes "/item/ab/12". For
    // "/item/a%2Fb" the first item route needs digits after the slash and fails, so the wider one
    // answers. The HEAD case cuts off the 29 bytes of the body but still expects "Content-Length:
    // 29".
    const std::vector<Case> cases = {
        {"GET", "/", ok(html, "<p>home</p>")},
        {"GET", "/?x=1", ok(html, "<p>home</p>")},
        {"GET", "/item/ab/12", ok(html, "/item/ab/12|ab|12")},
        {"GET", "/item/ab", ok(html, "/item/ab|ab|")},  // an unmatched group is empty
        {"GET", "/item/a%62/1%32", ok(html, "/item/ab/12|ab|12")},
        {"GET", "/item/skip", ok(html, "second:skip")},     // passed on to the next route
        {"GET", "/item/a%2Fb", ok(html, "second:a/b")},     // decoded "/" joins the path
        {"GET", "/item/a%00b", notFound},  // a NUL neither cuts the path short nor matches "."
        {"GET", "/color", ok(html, "colour:/color")},
        {"GET", "/colour", ok(html, "colour:/colour")},
        {"GET", "/hue", ok(html, "colour:/hue")},
        {"GET", "/shade", ok(html, "shade:/shade")},
        {"GET", "/shadess", ok(html, "shade:/shadess")},
        {"GET", "/nothing", notFound},
        {"HEAD", "/", notFound.substr(0, notFound.size() - 29)},  // HEAD is no GET
        {"get", "/", notFound},
        {"POST", "/", notFound},
        {"GET", "/raise",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 78\r\n"
         "Date: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"
         "<h1>500 Internal Server Error</h1>bad &lt;thing&gt; &amp; &quot;it&#39;s&quot;"},
        {"GET", "/caught",
         "HTTP/1.1 500 Internal Server Error\r\ncontent-type: text/x-own\r\nContent-Length: 45\r\n"
         "Date: *\r\nX-Content-Type-Options: nosniff\r\n"
         "Connection: close\r\n\r\n<h1>500 Internal Server Error</h1>store broke"},
        {"GET", "/missing",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 59\r\n"
         "Date: *\r\nX-Content-Type-Options: nosniff\r\n"
         "Connection: close\r\n\r\n<h1>500 Internal Server Error</h1>Param: nothing not found!"},
        {"GET", "/go",
         "HTTP/1.1 302 Found\r\nLocation: /item/x y\r\nContent-Length: 0\r\n"
         "Date: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"},
        {"GET", "/escape",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n"
         "Date: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nSomething went wrong"},
        {"GET", "/raw",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nx-note: two\r\nContent-Length: 3\r\n"
         "Date: *\r\nX-Content-Type-Options: nosniff\r\n"
         "Connection: close\r\n\r\na\0b"s},
        // Line breaks and NULs in a handler's header cannot end the head or add a field.
        {"GET", "/split",
         "HTTP/1.1 200 OK\r\nX-Split: aX-Injected: 1b\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Length: 5\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nsplit"},
    };
    for (const auto& c : cases) EXPECT_EQ(get(port_, c.method, c.target), c.expected) << c.method << " " << c.target;
}

TEST_F(RouterServer, ParametersCaptureThenBodyThenQuery) {
    const std::string urlencoded = "Content-Type: application/x-www-form-urlencoded\r\n";
    // Each value comes from another source: "cap" from the path although body and query also name
    // "1", "b name" from the body ahead of the query, and "qquery" from the query because nothing
    // else has it.
    EXPECT_EQ(get(port_, "POST", "/params/cap?1=q1&name=qname&query=qquery", urlencoded, "1=b1&name=b+name"),
              ok(html, "cap,b name,qquery"));
    const std::string multipart = "Content-Type: multipart/form-data; boundary=zz\r\n";
    const std::string body =
        "--zz\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nm name\r\n"
        "--zz\r\nContent-Disposition: form-data; name=\"query\"\r\n\r\nSELECT 1\r\n--zz--\r\n";
    // This time the body holds "query" as well, so its "SELECT 1" wins over the "q" of the query
    // string.
    EXPECT_EQ(get(port_, "POST", "/params/x?query=q", multipart, body), ok(html, "x,m name,SELECT 1"));
}

TEST_F(RouterServer, UnreadableAndOversizeRequests) {
    const std::string badRequest =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 11\r\n"
        "Date: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nBad Request";
    // The first text has no valid request line, the second a header without a colon, the third a
    // broken escape in the path. None asks to close, yet roundTrip returns, because the server
    // closes after a refusal.
    EXPECT_EQ(roundTrip(port_, "this is not http\r\n\r\n"), badRequest);
    EXPECT_EQ(roundTrip(port_, "GET / HTTP/1.1\r\nHost x\r\n\r\n"), badRequest);
    // A stray "%" is an error in a path, whereas in form data it is kept as text.
    EXPECT_EQ(roundTrip(port_, "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n"), badRequest);
    // Relies on the test server's body limit being below 2000 bytes.
    EXPECT_EQ(get(port_, "POST", "/params/x", "", std::string(2000, 'a')),
              "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 17\r\n"
              "Date: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nPayload Too Large");
    // Relies likewise on a header limit below 3000 bytes. The refusal comes although the route
    // itself exists.
    EXPECT_EQ(get(port_, "GET", "/", "X-Big: " + std::string(3000, 'b') + "\r\n"),
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 31\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\n"
              "Connection: close\r\n\r\nRequest Header Fields Too Large");
    // The server goes on serving.
    EXPECT_EQ(get(port_, "GET", "/"), ok(html, "<p>home</p>"));
}

TEST_F(RouterServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    // Three pipelined requests: two kept alive, the last asks to close.
    std::string answer = roundTrip(port_,
                                  "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /item/ab HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /nothing HTTP/1.0\r\n\r\n");
    // The answers must come in the order of the requests. The first two carry no "Connection:
    // close"; the third does, since HTTP/1.0 closes unless asked otherwise. The route's failure to
    // match does not disturb the answers before it.
    EXPECT_EQ(answer,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 11\r\n"
              "Date: *\r\nX-Content-Type-Options: nosniff\r\n\r\n"
              "<p>home</p>"
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n"
              "Date: *\r\nX-Content-Type-Options: nosniff\r\n\r\n"
              "/item/ab|ab|"
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 29\r\n"
              "Date: *\r\nX-Content-Type-Options: nosniff\r\n"
              "Connection: close\r\n\r\n<h1>404: File Not Found!</h1>");
}

// roundTrip returns here only when the server gives up waiting, so this test takes as long as the
// server's timeouts.
TEST_F(RouterServer, IdleAndStalledConnectionsAreClosed) {
    // Nothing sent, half a head, half a body: each connection is closed without an answer.
    EXPECT_EQ(roundTrip(port_, ""), "");
    // The blank line that would end the head is missing.
    EXPECT_EQ(roundTrip(port_, "GET / HTTP/1.1\r\nHost: x\r\n"), "");
    // Ten bytes are announced and three are sent, so the body never becomes complete.
    EXPECT_EQ(roundTrip(port_, "POST /params/x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"), "");
}

// Clients that end the connection together with their request: MSG_MORE holds the request back
// until the end of the connection goes in the same segment, so the server reads both at once and
// sees the client gone while an await in front of the handler is pending (see leaving_routes.hpp).
// The change lands all the same; the read's work is dropped. Neither is answered.
TEST_F(RouterServer, AChangeWhoseClientLeavesWithItLandsAndAReadIsDropped) {
    for (std::string target : {"POST /change", "GET /read"}) {
        const std::string request = target + " HTTP/1.1\r\nHost: x\r\n\r\n";
        int fd = test::connectLoopback(port_);
        // The request must go out in one call; a partial send would leave the server waiting for
        // the rest and test something else.
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_MORE | MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        ::shutdown(fd, SHUT_WR);
        // The server closes the connection once the handler has ended.
        char buffer[256];
        // A return of 0 means an orderly close with no answer byte before it. Waiting for it also
        // keeps the counts below from being read too early.
        EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0) << request;
        ::close(fd);
    }
    // Both requests raised this count, yet only the change went on to land, and the read count
    // stayed at zero.
    EXPECT_EQ(leaving_.turned, 2);
    EXPECT_EQ(leaving_.landed, 1);
    EXPECT_EQ(leaving_.read, 0);
}

TEST(RouterFinishes, OnlyRequestsThatAMarkedRouteMatches) {
    Router router;
    // Never run here: finishes is asked about method and path only, so one handler serves for the
    // whole table.
    auto handler = [](Request&) -> boost::asio::awaitable<Outcome> { co_return passOn(); };
    router.add("GET", Regex{"^/report/([a-z]+)$"}, handler);
    router.add("POST", Literal{"/report"}, handler, WhenClientGoes::Finish);
    router.add("POST", Regex{"^/report/([a-z]+)/edit$"}, handler, WhenClientGoes::Finish);
    router.add("DELETE", Regex{"^/report/([a-z]+)$"}, handler, WhenClientGoes::Finish);
    router.add("POST", Regex{"^/report/([a-z]+)/copy$"}, handler);
    // A request that an unmarked route matches first still finishes: that route may pass it on.
    router.add("POST", Regex{"^/report/([a-z]+)/copy$"}, handler, WhenClientGoes::Finish);
    struct Case {
        std::string method, path;
        bool finishes;
    };
    // Methods and paths are compared with case: "post" and "/report/B/edit" match no marked route.
    // "/reports" fails because a literal must equal the whole path, and "GET /report/b" because
    // its route is unmarked.
    const std::vector<Case> cases = {
        {"POST", "/report", true},         {"GET", "/report", false},          {"post", "/report", false},
        {"POST", "/reports", false},       {"POST", "/report/b/edit", true},   {"POST", "/report/B/edit", false},
        {"GET", "/report/b/edit", false},  {"DELETE", "/report/b", true},      {"DELETE", "/report/b/edit", false},
        {"GET", "/report/b", false},       {"POST", "/report/b/copy", true},   {"PUT", "/report", false},
    };
    for (const auto& c : cases) {
        Request request;
        request.method = c.method;
        request.path = c.path;
        EXPECT_EQ(router.finishes(request), c.finishes) << c.method << " " << c.path;
    }
}

TEST(Listen, HostTexts) {
    // Reduces the resolved addresses to their families and keeps their order, which is what the
    // "*" forms are about.
    auto families = [](const std::optional<std::string>& host) {
        std::vector<int> out;
        for (const auto& a : resolveListen(host, 8080)) out.push_back(a.family);
        return out;
    };
    EXPECT_EQ(families(std::nullopt), std::vector<int>{AF_INET});
    EXPECT_EQ(families(std::string("0.0.0.0")), std::vector<int>{AF_INET});
    // "!4" restricts the result to IPv4, and "!6" below to IPv6.
    EXPECT_EQ(families(std::string("!4")), std::vector<int>{AF_INET});
    // Checks the family of whatever is returned; an empty list passes too, so the number of
    // addresses is left open.
    for (const auto& a : resolveListen(std::string("!6"), 80)) EXPECT_EQ(a.family, AF_INET6);
    auto any4 = families(std::string("*4"));
    ASSERT_FALSE(any4.empty());
    // "*4" puts IPv4 first, but addresses of the other family may follow, so only the front is
    // checked.
    EXPECT_EQ(any4.front(), AF_INET);
    auto any6 = families(std::string("*6"));
    // With a single address there is no order to check, as on a machine with one family.
    if (any6.size() > 1) {
        EXPECT_EQ(any6.front(), AF_INET6);
    }
    // Names are never looked up.
    EXPECT_THROW(resolveListen(std::string("localhost"), 8080), std::runtime_error);
    EXPECT_THROW(resolveListen(std::string("example.invalid"), 8080), std::runtime_error);
    // The absent host is the loopback address.
    auto loopback = resolveListen(std::nullopt, 8080).front();
    // s_addr is held in network byte order, so the constant is converted before the comparison.
    // `loopback` is a copy of the list's first element, as the list itself is gone after that
    // statement.
    EXPECT_EQ(reinterpret_cast<sockaddr_in*>(&loopback.address)->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST(Listen, SecondBindOnOneAddressFails) {
    // Port 0 lets the system choose a free port, so the test cannot collide with a service already
    // running; getsockname then tells which port it was.
    int first = listenOn(std::string("127.0.0.1"), 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(first, reinterpret_cast<sockaddr*>(&local), &length);
    try {
        // The port comes back in network byte order, while listenOn takes a plain number. The
        // first socket is still open here, and that is what makes the bind fail.
        listenOn(std::string("127.0.0.1"), ntohs(local.sin_port));
        FAIL() << "bound twice";
    } catch (const std::system_error& e) {
        // The part before the colon names the call that failed; the rest is the system's own error
        // message.
        EXPECT_STREQ(e.what(), "bind: Address already in use");
    }
    ::close(first);
}

TEST(Listen, LoopbackAddressesAreToldFromOthers) {
    struct Case {
        const char* host;
        bool loopback;
    };
    for (const Case c : {Case{"127.0.0.1", true}, Case{"127.0.0.2", true}, Case{"::1", true},
                         Case{"::ffff:127.0.0.1", true}, Case{"0.0.0.0", false}, Case{"!4", false},
                         Case{"!6", false}}) {
        int fd = -1;
        try {
            fd = listenOn(std::string(c.host), 0);
        } catch (const std::system_error&) {
            // No IPv6 on this machine.
            if (std::string_view(c.host).find_first_of(":6") != std::string_view::npos) continue;
            throw;
        }
        // The answer is taken from the bound socket, not from the host text.
        EXPECT_EQ(boundToLoopback(fd), c.loopback) << c.host;
        ::close(fd);
    }
}

}  // namespace
}  // namespace kelvaran::http
