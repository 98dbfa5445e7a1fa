// HTTP/2 with prior knowledge on the server's socket: the same answers as HTTP/1.1 (compared with
// curl over both), many streams of one connection served at once (h2load), and the limits, errors
// and timeouts seen frame by frame through an nghttp2 client session.

#include "lib/http/h2_connection.hpp"
#include "lib/http/listen.hpp"
#include "lib/http/server.hpp"
#include "support/leaving_routes.hpp"
#include "support/process.hpp"
#include "support/test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

namespace kelvaran::http {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int togetherCount = 100;

boost::asio::awaitable<void> sleepFor(std::chrono::milliseconds time) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, time);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

class Http2Server : public ::testing::Test {
protected:
    void SetUp() override {
        Router router;
        router.add("GET", Literal{"/"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml("<p>home</p>");
        });
        router.add("GET", Regex{"^/item/([a-z]+)$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            if (readParam(r, "1") == "skip") co_return passOn();
            co_return answerHtml(readParam(r, "0") + "|" + readParam(r, "1") + "|" + r.query);
        });
        router.add("GET", Regex{"^/item/(.*)$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml("second:" + readParam(r, "1"));
        });
        router.add("POST", Regex{"^/params/(.*)$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            co_return answerHtml(readParam(r, "1") + "," + readParam(r, "name") + "," + readParam(r, "query"));
        });
        // Every other way a handler can end, chosen by the last path segment.
        router.add("GET", Regex{"^/end/([a-z]+)$"}, [](Request& r) -> boost::asio::awaitable<Outcome> {
            const std::string how = readParam(r, "1");
            if (how == "raise") raise("bad <thing>");
            if (how == "missing") co_return answerHtml(readParam(r, "nothing"));
            if (how == "escape") throw std::runtime_error("not a handler failure");
            if (how == "redirect") co_return redirect("/item/x y");
            if (how == "caught") {
                setHeader(r, "Content-Type", "text/x-own");
                caughtCall([]() -> int { throw std::runtime_error("store broke"); });
            }
            if (how == "raw") {
                setHeader(r, "Content-Type", "text/plain");
                setHeader(r, "X-Note", "one");
                setHeader(r, "x-note", "two");
                static const char bytes[] = {'a', '\0', 'b'};
                co_return rawBody(std::string_view(bytes, sizeof bytes));
            }
            if (how == "split") {
                // Line breaks and NULs in a handler's header are dropped, not sent.
                setHeader(r, "X-\r\nSplit", "a\r\nX-Injected: 1\0b"s);
                co_return answerHtml("split");
            }
            co_return passOn();
        });
        router.add("GET", Literal{"/big"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            // Larger than the initial flow-control window, so it goes out in many DATA frames.
            std::string bytes;
            for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i) + ",";
            co_return rawBodyOwned(std::move(bytes), "application/octet-stream");
        });
        router.add("GET", Literal{"/slow"}, [](Request&) -> boost::asio::awaitable<Outcome> {
            co_await sleepFor(900ms);  // three times the idle timeout
            co_return answerHtml("slow");
        });
        // Answers only once all `togetherCount` requests are in their handlers at the same time.
        router.add("GET", Literal{"/together"}, [this](Request&) -> boost::asio::awaitable<Outcome> {
            ++together_;
            auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (together_.load() < togetherCount) {
                if (std::chrono::steady_clock::now() > giveUp) raise("not all together");
                co_await sleepFor(2ms);
            }
            co_return answerHtml("together");
        });

        // Waits far longer than any test: it ends early only when it is cancelled.
        router.add("GET", Literal{"/wait"}, [this](Request&) -> boost::asio::awaitable<Outcome> {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 60s);
            ++waiting_;
            auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec == boost::asio::error::operation_aborted) ++aborted_;
            co_return answerHtml("waited");
        });
        // Goes on after being cancelled, like a store write that has started, until the test lets
        // it end.
        router.add("GET", Literal{"/stubborn"}, [this](Request&) -> boost::asio::awaitable<Outcome> {
            co_await boost::asio::this_coro::reset_cancellation_state(
                boost::asio::cancellation_filter<boost::asio::cancellation_type::none>());
            ++stubborn_;
            auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!release_ && std::chrono::steady_clock::now() < giveUp) co_await sleepFor(5ms);
            --stubborn_;
            co_return answerHtml("stubborn");
        });

        test::addLeavingRoutes(router, leaving_);

        server_ = std::make_unique<test::TestServer>(std::move(router));
        port_ = server_->port();
    }
    void TearDown() override {
        release_ = true;
        server_.reset();
    }

    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

    int port_ = 0;
    std::atomic<int> together_{0};
    std::atomic<int> waiting_{0};   // /wait handlers that have started their wait
    std::atomic<int> aborted_{0};   // /wait handlers whose wait was cancelled
    std::atomic<int> stubborn_{0};  // /stubborn handlers running
    std::atomic<bool> release_{false};
    test::LeavingCounts leaving_;
    std::unique_ptr<test::TestServer> server_;
};

// --- Answers as curl sees them over either protocol. ---

struct Seen {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, no "date"
    std::string body;
    std::string version;
};

Seen curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"-s", "-i", "--max-time", "20"});
    auto result = test::runProcess("/usr/bin/curl", args);
    if (result.exitCode != 0) {
        std::string command = "curl";
        for (const auto& a : args) command.append(" ").append(a, 0, 60);
        throw std::runtime_error(command + " ended with " + std::to_string(result.exitCode) + ": " + result.err);
    }
    const std::string& raw = result.out;
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) throw std::runtime_error("no head: " + raw);
    Seen seen;
    seen.body = raw.substr(end + 4);
    std::string head = raw.substr(0, end);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    seen.version = statusLine.substr(0, statusLine.find(' '));
    seen.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1, 3));
    while (lineEnd != std::string::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "date") continue;  // present in both, its value changes
        seen.headers.emplace_back(name, value);
    }
    return seen;
}

TEST_F(Http2Server, SameAnswersAsHttp11) {
    struct Case {
        std::vector<std::string> args;  // curl arguments besides the URL
        std::string target;
        int status;
    };
    const std::string form = "Content-Type: application/x-www-form-urlencoded";
    const std::vector<Case> cases = {
        {{}, "/", 200},
        {{}, "/?x=1", 200},
        {{}, "/item/ab?q=%41", 200},
        {{}, "/item/skip", 200},   // passed on to the next route
        {{}, "/item/a%2Fb", 200},  // percent-decoded before matching
        {{}, "/nothing", 404},
        {{"-X", "DELETE"}, "/", 404},
        {{}, "/end/raise", 500},
        {{}, "/end/caught", 500},
        {{}, "/end/missing", 500},
        {{}, "/end/escape", 500},
        {{}, "/end/raw", 200},
        {{}, "/end/redirect", 302},
        {{}, "/end/split", 200},
        {{}, "/end/other", 404},
        {{}, "/big", 200},
        {{}, "/a%zz", 400},
        {{"-H", form, "--data-binary", "1=b1&name=b+name"}, "/params/cap?1=q1&name=q&query=qquery", 200},
        {{"-F", "name=m name", "-F", "query=SELECT 1"}, "/params/x?query=q", 200},
        {{"--data-binary", std::string(2000, 'a')}, "/params/x", 413},
        {{"-H", "X-Big: " + std::string(3000, 'b')}, "/", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto args = c.args;
        args.push_back(url(c.target));
        Seen one = curl(args);
        args.insert(args.begin(), "--http2-prior-knowledge");
        Seen two = curl(args);
        EXPECT_EQ(one.version, "HTTP/1.1");
        EXPECT_EQ(two.version, "HTTP/2");
        EXPECT_EQ(one.status, c.status);
        EXPECT_EQ(two.status, c.status);
        EXPECT_EQ(two.body, one.body);
        // The same fields, but for those that belong to an HTTP/1.1 connection.
        std::erase_if(one.headers, [](const auto& h) { return h.first == "connection"; });
        EXPECT_EQ(two.headers, one.headers);
    }
    auto split = curl({"--http2-prior-knowledge", url("/end/split")}).headers;
    EXPECT_NE(std::find(split.begin(), split.end(), std::pair<std::string, std::string>("x-split", "aX-Injected: 1b")),
              split.end());
}

TEST_F(Http2Server, HundredStreamsOfOneConnectionServedAtOnce) {
    // Each handler waits until all hundred are running: streams served one after the other would
    // never get there.
    auto result = test::runProcess("/usr/bin/h2load", {"-n", "100", "-c", "1", "-m", "100", url("/together")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("requests: 100 total, 100 started, 100 done, 100 succeeded, 0 failed"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("status codes: 100 2xx, 0 3xx, 0 4xx, 0 5xx"), std::string::npos) << result.out;
}

// --- Frame by frame through an nghttp2 client session. ---

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    bool ended = false;                  // the server ended the stream
    std::optional<std::uint32_t> reset;  // RST_STREAM from the server
};

class Client {
public:
    explicit Client(int port) : fd_(test::connectLoopback(port)) {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, onData);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrame);
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        // So that malformed requests can be sent.
        nghttp2_option_set_no_http_messaging(option, 1);
        nghttp2_session_client_new2(&session_, callbacks, this, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    }
    ~Client() {
        nghttp2_session_del(session_);
        ::close(fd_);
    }

    // A request with these fields; the body is sent whole, or, with `stall`, never ended.
    std::int32_t request(const std::vector<std::pair<std::string, std::string>>& fields,
                         std::optional<std::string> body = std::nullopt, bool stall = false) {
        std::vector<nghttp2_nv> nv;
        for (const auto& [name, value] : fields) {
            nv.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                          NGHTTP2_NV_FLAG_NONE});
        }
        nghttp2_data_provider provider{};
        provider.read_callback = readBody;
        auto outgoing = std::make_unique<Outgoing>(Outgoing{body.value_or(""), 0, stall});
        provider.source.ptr = outgoing.get();
        std::int32_t id = nghttp2_submit_request(session_, nullptr, nv.data(), nv.size(),
                                                 body || stall ? &provider : nullptr, nullptr);
        outgoing_.push_back(std::move(outgoing));
        return id;
    }
    std::int32_t get(const std::string& path, std::vector<std::pair<std::string, std::string>> extra = {}) {
        std::vector<std::pair<std::string, std::string>> fields = {
            {":method", "GET"}, {":scheme", "http"}, {":authority", "x"}, {":path", path}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        return request(fields);
    }

    // Resets a stream from the client's side (RST_STREAM CANCEL), after its HEADERS has gone out
    // (the library would otherwise drop both).
    void reset(std::int32_t id) {
        flush();
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
        flush();
    }

    // A request without a body and its reset (RST_STREAM CANCEL) in one write, so that the server
    // reads them together.
    std::int32_t requestAndReset(const std::vector<std::pair<std::string, std::string>>& fields) {
        flush();
        const std::int32_t id = request(fields);
        std::string bytes = queued();
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
        bytes += queued();
        sendRaw(bytes);
        return id;
    }

    // Bytes straight onto the socket, after what the session has queued.
    void sendRaw(const std::string& bytes) {
        flush();
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Sends and receives until `done` holds, the server closes, or `limit` passes.
    void pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && !closed) {
            flush();
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50))) <= 0) continue;
            char buffer[16384];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                return;
            }
            nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
        }
    }
    void pumpUntilEnded(std::int32_t id) {
        pump([&] { return replies[id].ended || replies[id].reset.has_value(); });
    }

    std::map<std::int32_t, Reply> replies;
    std::optional<std::uint32_t> goAway;
    bool closed = false;

private:
    struct Outgoing {
        std::string body;
        std::size_t sent;
        bool stall;
    };
    int fd_ = -1;
    nghttp2_session* session_ = nullptr;
    std::vector<std::unique_ptr<Outgoing>> outgoing_;

    // What the session has to send, taken from it without sending it.
    std::string queued() {
        std::string bytes;
        const uint8_t* data = nullptr;
        ssize_t n;
        while ((n = nghttp2_session_mem_send(session_, &data)) > 0) {
            bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        }
        return bytes;
    }
    void flush() {
        const uint8_t* data = nullptr;
        ssize_t n;
        while ((n = nghttp2_session_mem_send(session_, &data)) > 0) {
            if (::send(fd_, data, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
        }
    }
    static Client& self(void* userData) { return *static_cast<Client*>(userData); }
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t, void* userData) {
        std::string n(reinterpret_cast<const char*>(name), nameLength);
        std::string v(reinterpret_cast<const char*>(value), valueLength);
        auto& reply = self(userData).replies[frame->hd.stream_id];
        if (n == ":status") {
            reply.status = std::stoi(v);
        } else {
            reply.headers[n] = v;
        }
        return 0;
    }
    static int onData(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t length, void* userData) {
        self(userData).replies[id].body.append(reinterpret_cast<const char*>(data), length);
        return 0;
    }
    static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
        auto& c = self(userData);
        if (frame->hd.type == NGHTTP2_GOAWAY) c.goAway = frame->goaway.error_code;
        if (frame->hd.type == NGHTTP2_RST_STREAM) c.replies[frame->hd.stream_id].reset = frame->rst_stream.error_code;
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            c.replies[frame->hd.stream_id].ended = true;
        }
        return 0;
    }
    static ssize_t readBody(nghttp2_session*, int32_t, uint8_t* buffer, size_t length, uint32_t* flags,
                            nghttp2_data_source* source, void*) {
        auto* out = static_cast<Outgoing*>(source->ptr);
        std::size_t n = std::min(length, out->body.size() - out->sent);
        std::copy_n(out->body.data() + out->sent, n, buffer);
        out->sent += n;
        if (out->sent == out->body.size()) {
            if (out->stall) return n > 0 ? static_cast<ssize_t>(n) : ssize_t{NGHTTP2_ERR_DEFERRED};
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        }
        return static_cast<ssize_t>(n);
    }
};

TEST_F(Http2Server, OversizeRequestsAreAnsweredAndTheConnectionGoesOn) {
    Client client(port_);
    // A header list over the limit: 431.
    auto bigHead = client.get("/", {{"x-big", std::string(3000, 'b')}});
    client.pumpUntilEnded(bigHead);
    EXPECT_EQ(client.replies[bigHead].status, 431);
    EXPECT_EQ(client.replies[bigHead].body, "Request Header Fields Too Large");

    // A body over the limit as it arrives: 413 at once, while the client is still sending.
    const std::vector<std::pair<std::string, std::string>> post = {
        {":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/params/x"}};
    auto bigBody = client.request(post, std::string(1500, 'a'), true);
    client.pumpUntilEnded(bigBody);
    EXPECT_EQ(client.replies[bigBody].status, 413);
    EXPECT_EQ(client.replies[bigBody].body, "Payload Too Large");
    EXPECT_EQ(client.replies[bigBody].headers["content-type"], "text/plain; charset=utf-8");

    // A body announced over the limit: 413 before it is sent.
    auto announced = post;
    announced.emplace_back("content-length", "5000");
    auto early = client.request(announced, std::string(), true);
    client.pumpUntilEnded(early);
    EXPECT_EQ(client.replies[early].status, 413);

    // A client that goes on sending far beyond the limit after its answer is told to stop.
    auto flood = client.request(post, std::string(3000, 'a'), true);
    client.pump([&] { return client.replies[flood].reset.has_value(); });
    EXPECT_EQ(client.replies[flood].status, 413);
    EXPECT_EQ(client.replies[flood].reset, NGHTTP2_NO_ERROR);
    EXPECT_FALSE(client.replies[bigBody].reset.has_value());
    EXPECT_FALSE(client.replies[early].reset.has_value());

    // The same connection still serves.
    auto home = client.get("/");
    client.pumpUntilEnded(home);
    EXPECT_EQ(client.replies[home].status, 200);
    EXPECT_EQ(client.replies[home].body, "<p>home</p>");
    EXPECT_FALSE(client.goAway.has_value());
    EXPECT_FALSE(client.closed);

    // Bodies held by the streams of one connection together beyond twice the body limit: the
    // stream that goes over is refused, unprocessed.
    Client uploads(port_);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(uploads.request(post, std::string(900, 'c'), true));
    auto resets = [&] {
        std::vector<std::uint32_t> codes;
        for (auto id : ids) {
            if (uploads.replies[id].reset) codes.push_back(*uploads.replies[id].reset);
        }
        return codes;
    };
    uploads.pump([&] { return !resets().empty(); });
    uploads.pump([] { return false; }, 100ms);  // no second one follows
    EXPECT_EQ(resets(), std::vector<std::uint32_t>{NGHTTP2_REFUSED_STREAM});
}

TEST_F(Http2Server, StreamsTheClientResetsAtAnyPointAreForgotten) {
    Client client(port_);
    const std::vector<std::pair<std::string, std::string>> post = {
        {":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/params/x"}};
    // Frames are read in order: once a later request is answered, the streams before it have
    // been seen by the server.
    auto served = [&] {
        auto id = client.get("/");
        client.pumpUntilEnded(id);
        return client.replies[id].status;
    };

    // While the body arrives: two bodies that hold most of what one connection may hold.
    auto reading = client.request(post, std::string(900, 'c'), true);
    auto reading2 = client.request(post, std::string(900, 'c'), true);
    ASSERT_EQ(served(), 200);
    client.reset(reading);
    client.reset(reading2);
    // While the handler runs: it ends after its stream.
    auto handling = client.get("/slow");
    ASSERT_EQ(served(), 200);
    client.reset(handling);
    // While the answer goes out: more than the flow-control window lets through at once.
    auto answering = client.get("/big");
    client.pump([&] { return !client.replies[answering].body.empty(); });
    client.reset(answering);
    // Once the answer is out, while the body still arrives.
    auto answered = client.request(post, std::string(1500, 'a'), true);
    client.pumpUntilEnded(answered);
    EXPECT_EQ(client.replies[answered].status, 413);
    client.reset(answered);

    // The reset streams' bodies no longer count: two more of the same size are taken.
    auto upload = client.request(post, std::string(900, 'c'), true);
    auto upload2 = client.request(post, std::string(900, 'c'), true);
    EXPECT_EQ(served(), 200);
    EXPECT_FALSE(client.replies[upload].reset.has_value());
    EXPECT_FALSE(client.replies[upload2].reset.has_value());
    EXPECT_LT(client.replies[answering].body.size(), 300000u);
    client.reset(upload);
    client.reset(upload2);

    // The slow handler ends unanswered; then, with nothing running, the idle connection is closed.
    client.pump([&] { return client.closed; });
    EXPECT_EQ(client.replies[handling].status, 0);
    EXPECT_EQ(client.goAway, NGHTTP2_NO_ERROR);
    EXPECT_TRUE(client.closed);
}

// --- A client that has gone, and how many handlers one connection may have running. ---

// Waits, without a client to pump, until `done` holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST_F(Http2Server, AResetStreamsHandlerIsCancelledAndTheOthersAreAnswered) {
    Client client(port_);
    auto gone = client.get("/wait");
    auto live = client.get("/slow");
    client.pump([&] { return waiting_ == 1; });
    ASSERT_EQ(waiting_, 1);
    client.reset(gone);
    // Its wait of a minute ends at once, cancelled.
    client.pump([&] { return aborted_ == 1; }, 5s);
    EXPECT_EQ(aborted_, 1);
    client.pumpUntilEnded(live);
    EXPECT_EQ(client.replies[live].status, 200);
    EXPECT_EQ(client.replies[live].body, "slow");
    auto home = client.get("/");
    client.pumpUntilEnded(home);
    EXPECT_EQ(client.replies[home].status, 200);
    // Nothing is answered for the reset stream, and the connection goes on.
    EXPECT_EQ(client.replies[gone].status, 0);
    EXPECT_FALSE(client.replies[gone].reset.has_value());
    EXPECT_FALSE(client.goAway.has_value());
    EXPECT_FALSE(client.closed);
}

TEST_F(Http2Server, AClosedConnectionCancelsAllItsHandlers) {
    {
        Client client(port_);
        for (int i = 0; i < 3; ++i) client.get("/wait");
        client.pump([&] { return waiting_ == 3; });
        ASSERT_EQ(waiting_, 3);
    }
    EXPECT_TRUE(eventually([&] { return aborted_ == 3; }, 5s)) << aborted_;
}

// Requests whose streams are reset in the same write: the server reads the reset with the request
// and cancels while an await in front of the handler is pending (see leaving_routes.hpp). A change
// lands all the same; a read's work is dropped. Neither is answered.
TEST_F(Http2Server, AChangeResetWithItsRequestLandsAndAReadIsDropped) {
    Client client(port_);
    auto request = [](std::string method, std::string path) {
        return std::vector<std::pair<std::string, std::string>>{
            {":method", std::move(method)}, {":scheme", "http"}, {":authority", "x"}, {":path", std::move(path)}};
    };
    auto change = client.requestAndReset(request("POST", "/change"));
    auto read = client.requestAndReset(request("GET", "/read"));
    // Once both handlers have ended, the idle connection is closed.
    client.pump([&] { return client.closed; });
    EXPECT_EQ(client.goAway, NGHTTP2_NO_ERROR);
    EXPECT_EQ(leaving_.turned, 2);
    EXPECT_EQ(leaving_.landed, 1);
    EXPECT_EQ(leaving_.read, 0);
    EXPECT_EQ(client.replies[change].status, 0);
    EXPECT_EQ(client.replies[read].status, 0);
}

TEST_F(Http2Server, HandlersPastTheStreamLimitAreRefused) {
    Client client(port_);
    // Handlers of streams the client has reset count until they end.
    std::vector<std::int32_t> resets;
    for (int i = 0; i < 28; ++i) resets.push_back(client.get("/stubborn"));
    client.pump([&] { return stubborn_ == 28; });
    for (auto id : resets) client.reset(id);
    std::vector<std::int32_t> live;
    for (int i = 0; i < 100; ++i) live.push_back(client.get("/stubborn"));
    client.pump([&] { return stubborn_ == 128; });
    ASSERT_EQ(stubborn_, 128);

    auto refused = client.get("/");
    client.pumpUntilEnded(refused);
    EXPECT_EQ(client.replies[refused].reset, NGHTTP2_REFUSED_STREAM);
    EXPECT_EQ(client.replies[refused].status, 0);

    // Once they end, the live ones are answered and new streams are served again.
    release_ = true;
    client.pump([&] { return std::ranges::all_of(live, [&](auto id) { return client.replies[id].ended; }); });
    for (auto id : live) EXPECT_EQ(client.replies[id].status, 200) << id;
    for (auto id : resets) EXPECT_EQ(client.replies[id].status, 0) << id;
    auto later = client.get("/");
    client.pumpUntilEnded(later);
    EXPECT_EQ(client.replies[later].status, 200);
    EXPECT_FALSE(client.goAway.has_value());
}

TEST_F(Http2Server, AResetFloodGetsEnhanceYourCalm) {
    Client other(port_);
    auto otherStream = other.get("/slow");
    other.pump([] { return false; }, 50ms);
    // Streams opened and reset faster than their handlers end (these ones finish what they do):
    // 128 handlers run, the streams after them are refused.
    auto openAndReset = [](Client& client, int count) {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(client.get("/stubborn"));
            client.reset(ids.back());
        }
        return ids;
    };
    auto refused = [](Client& client, const std::vector<std::int32_t>& ids) {
        return std::ranges::count_if(ids, [&](auto id) { return client.replies[id].reset == NGHTTP2_REFUSED_STREAM; });
    };
    // 200 at once, as when a page's requests are all abandoned: refusals, but no more.
    Client burst(port_);
    auto burstIds = openAndReset(burst, 200);
    burst.pump([&] { return refused(burst, burstIds) == 72; });
    burst.pump([] { return false; }, 100ms);
    EXPECT_EQ(refused(burst, burstIds), 72);
    EXPECT_FALSE(burst.goAway.has_value());

    // 400: the 128th refusal in a row ends the connection.
    Client flood(port_);
    openAndReset(flood, 400);
    flood.pump([&] { return flood.closed; });
    EXPECT_EQ(flood.goAway, NGHTTP2_ENHANCE_YOUR_CALM);
    EXPECT_TRUE(flood.closed);
    EXPECT_LE(stubborn_, 2 * 128);

    // Another client's request is answered, and once the handlers end the burst's connection
    // serves again.
    other.pumpUntilEnded(otherStream);
    EXPECT_EQ(other.replies[otherStream].status, 200);
    release_ = true;
    EXPECT_TRUE(eventually([&] { return stubborn_ == 0; }));
    auto home = burst.get("/");
    burst.pumpUntilEnded(home);
    EXPECT_EQ(burst.replies[home].status, 200);
}

TEST_F(Http2Server, ABrokenRuleEndsOnlyItsConnection) {
    Client other(port_);
    auto across = other.get("/slow");  // running while the other connection breaks
    other.pump([] { return false; }, 50ms);

    testing::internal::CaptureStderr();
    Client broken(port_);
    // The test build's trigger: the stream is taken for answered before it has an answer.
    auto id = broken.get("/", {{"x-break-rule", "1"}});
    broken.pump([&] { return broken.closed; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(broken.goAway, NGHTTP2_INTERNAL_ERROR);
    EXPECT_TRUE(broken.closed);
    EXPECT_EQ(broken.replies[id].status, 0);
    EXPECT_EQ(err, "HTTP/2 connection ended, a rule of its own broken: a stream changed state out of turn\n");

    // The process serves on: the request already running and new ones.
    other.pumpUntilEnded(across);
    EXPECT_EQ(other.replies[across].status, 200);
    auto after = other.get("/");
    other.pumpUntilEnded(after);
    EXPECT_EQ(other.replies[after].status, 200);
    Client fresh(port_);
    auto again = fresh.get("/");
    fresh.pumpUntilEnded(again);
    EXPECT_EQ(fresh.replies[again].status, 200);
}

TEST_F(Http2Server, MalformedRequestsAndHead) {
    Client client(port_);
    // No :path: a malformed request, reset by the library.
    auto noPath = client.request({{":method", "GET"}, {":scheme", "http"}, {":authority", "x"}});
    // CONNECT carries no :path: nothing to route.
    auto connect = client.request({{":method", "CONNECT"}, {":authority", "x:1"}});
    // HEAD matches no route: the 404 head without its body.
    auto head = client.request({{":method", "HEAD"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/"}});
    client.pump([&] {
        return client.replies[noPath].reset.has_value() && client.replies[connect].ended && client.replies[head].ended;
    });
    EXPECT_EQ(client.replies[noPath].reset, NGHTTP2_PROTOCOL_ERROR);
    EXPECT_EQ(client.replies[connect].status, 400);
    EXPECT_EQ(client.replies[connect].body, "Bad Request");
    EXPECT_EQ(client.replies[head].status, 404);
    EXPECT_EQ(client.replies[head].headers["content-length"], "29");
    EXPECT_EQ(client.replies[head].body, "");
}

TEST_F(Http2Server, BrokenFramingEndsTheConnectionWithProtocolError) {
    Client client(port_);
    client.pump([] { return false; }, 100ms);
    // A DATA frame on stream 0, which only carries connection frames.
    client.sendRaw("\x00\x00\x01\x00\x00\x00\x00\x00\x00x"s);
    client.pump([&] { return client.closed; });
    EXPECT_EQ(client.goAway, NGHTTP2_PROTOCOL_ERROR);
    EXPECT_TRUE(client.closed);
}

TEST_F(Http2Server, IdleAndStalledConnectionsGetGoAwayAndAreClosed) {
    {
        Client idle(port_);
        idle.pump([&] { return idle.closed; });
        EXPECT_EQ(idle.goAway, NGHTTP2_NO_ERROR);
        EXPECT_TRUE(idle.closed);
    }
    {
        Client stalled(port_);
        auto id = stalled.request(
            {{":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/params/x"}}, "name=", true);
        stalled.pump([&] { return stalled.closed; });
        EXPECT_EQ(stalled.goAway, NGHTTP2_NO_ERROR);
        EXPECT_EQ(stalled.replies[id].status, 0);
        EXPECT_TRUE(stalled.closed);
    }
}

TEST_F(Http2Server, AStalledUploadResetsOnlyItsStream) {
    Client client(port_);
    const std::vector<std::pair<std::string, std::string>> post = {
        {":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/params/x"}};
    // A body that stops coming, most of what one connection may hold, beside a request whose
    // handler runs past the timeout.
    auto stalled = client.request(post, std::string(900, 'c'), true);
    auto live = client.get("/slow");
    client.pump([&] { return client.replies[stalled].reset.has_value(); });
    EXPECT_EQ(client.replies[stalled].reset, NGHTTP2_CANCEL);
    EXPECT_EQ(client.replies[stalled].status, 0);

    // What it held is given back: two more bodies of its size are taken.
    auto upload = client.request(post, std::string(900, 'c'), true);
    auto upload2 = client.request(post, std::string(900, 'c'), true);
    auto home = client.get("/");
    client.pumpUntilEnded(home);
    EXPECT_EQ(client.replies[home].status, 200);
    EXPECT_FALSE(client.replies[upload].reset.has_value());
    EXPECT_FALSE(client.replies[upload2].reset.has_value());
    client.reset(upload);
    client.reset(upload2);

    client.pumpUntilEnded(live);
    EXPECT_EQ(client.replies[live].status, 200);
    EXPECT_EQ(client.replies[live].body, "slow");
    EXPECT_FALSE(client.goAway.has_value());
}

TEST_F(Http2Server, AHandlerLongerThanTheTimeoutIsStillAnswered) {
    Client client(port_);
    auto id = client.get("/slow");
    client.pumpUntilEnded(id);
    EXPECT_EQ(client.replies[id].status, 200);
    EXPECT_EQ(client.replies[id].body, "slow");
    EXPECT_FALSE(client.goAway.has_value());
}

TEST_F(Http2Server, APrefaceSplitAcrossReadsIsStillHttp2) {
    int fd = test::connectLoopback(port_);
    const std::string preface(http2Preface);
    ASSERT_EQ(::send(fd, preface.data(), 7, MSG_NOSIGNAL), 7);
    std::this_thread::sleep_for(50ms);
    const std::string rest = preface.substr(7) + "\x00\x00\x00\x04\x00\x00\x00\x00\x00"s;  // + empty SETTINGS
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    // The server's first frame is its SETTINGS.
    std::string got;
    char buffer[256];
    while (got.size() < 9) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ASSERT_GE(got.size(), 9u);
    EXPECT_EQ(got[3], '\x04');
}

TEST(Http2Preface, MatchesByPrefix) {
    EXPECT_EQ(matchHttp2Preface(""), PrefaceMatch::Partial);
    EXPECT_EQ(matchHttp2Preface("PRI * HTTP/2"), PrefaceMatch::Partial);
    EXPECT_EQ(matchHttp2Preface(http2Preface), PrefaceMatch::Complete);
    EXPECT_EQ(matchHttp2Preface(std::string(http2Preface) + "\x00\x00"s), PrefaceMatch::Complete);
    EXPECT_EQ(matchHttp2Preface("POST / HTTP/1.1"), PrefaceMatch::No);
    EXPECT_EQ(matchHttp2Preface("PRI * HTTP/2.0\r\n\r\nXX"), PrefaceMatch::No);
}

}  // namespace
}  // namespace kelvaran::http
