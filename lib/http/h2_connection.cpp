#include "lib/http/h2_connection.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/request_answer.hpp"
#include "lib/http/request_origin.hpp"
#include "lib/log/log.hpp"

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelvaran::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

PrefaceMatch matchHttp2Preface(std::string_view received) {
    std::size_t n = std::min(received.size(), http2Preface.size());
    if (received.substr(0, n) != http2Preface.substr(0, n)) return PrefaceMatch::No;
    return n == http2Preface.size() ? PrefaceMatch::Complete : PrefaceMatch::Partial;
}

namespace {

constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);

// How long a connection that has said goodbye may take to go quiet before it is simply closed.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::uint32_t maxConcurrentStreams = 128;
// Output gathered from the session before it goes to the socket in one write.
constexpr std::size_t writeBatch = 64 * 1024;

// A broken rule of this file's own (never the peer's doing): going on could use the session or a
// stream wrongly, so the process stops with the reason on standard error.
[[noreturn]] void broken(std::string_view rule) {
    std::string line = "HTTP/2 connection: ";
    line += rule;
    line += '\n';
    kelvaran::log::writeAll(STDERR_FILENO, line);
    std::abort();
}

// Header fields that belong to one HTTP/1.1 connection and are malformed in HTTP/2.
bool connectionSpecific(std::string_view lowerName) {
    return lowerName == "connection" || lowerName == "keep-alive" || lowerName == "proxy-connection" ||
           lowerName == "transfer-encoding" || lowerName == "upgrade";
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view view(const uint8_t* data, std::size_t length) {
    return {reinterpret_cast<const char*>(data), length};
}

nghttp2_nv field(const std::string& name, const std::string& value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                      NGHTTP2_NV_FLAG_NONE};
}

// Where a stream is in its life. It changes only through these transitions, each allowed from
// the states named (any other is a fault of this file, see `broken`):
//   dropHeaders    Reading -> DroppingHeaders
//   handle         Reading -> Handling
//   answer         Reading (413 before the body is whole), DroppingHeaders (431), Handling
//                  -> Answering
//   lastFrameSent  Answering -> Answered
//   reset          Reading (refused), Answering (the answer could not be queued),
//                  Answered (the client is told to stop sending) -> Reset
//   close          any -> Closed, when the session is done with the stream (both sides ended,
//                  the peer reset it, or the stream was reset)
class StreamState {
public:
    enum class Phase : std::uint8_t {
        Reading,          // the request's header block and body are arriving and kept
        DroppingHeaders,  // the header list went over the limit: the rest is decoded, not kept
        Handling,         // the request is whole and its handler runs
        Answering,        // an answer is handed to the session and is going out; a body still
                          // arriving is read and dropped
        Answered,         // the answer's last frame has gone out
        Reset,            // we sent RST_STREAM
        Closed,           // the session has closed the stream
    };

    Phase phase() const { return phase_; }
    bool is(Phase phase) const { return phase_ == phase; }

    void dropHeaders() { move(Phase::DroppingHeaders, {Phase::Reading}); }
    void handle() { move(Phase::Handling, {Phase::Reading}); }
    void answer() { move(Phase::Answering, {Phase::Reading, Phase::DroppingHeaders, Phase::Handling}); }
    void lastFrameSent() { move(Phase::Answered, {Phase::Answering}); }
    void reset() { move(Phase::Reset, {Phase::Reading, Phase::Answering, Phase::Answered}); }
    void close() { phase_ = Phase::Closed; }

private:
    Phase phase_ = Phase::Reading;

    void move(Phase to, std::initializer_list<Phase> from) {
        if (std::find(from.begin(), from.end(), phase_) == from.end()) broken("a stream changed state out of turn");
        phase_ = to;
    }
};
using Phase = StreamState::Phase;

// One request stream, from its first header to its close.
struct Stream {
    std::int32_t id = 0;
    StreamState state;
    Request request;
    std::optional<std::string> path;  // :path, which a CONNECT lacks
    std::optional<std::string> authority;
    std::size_t headerBytes = 0;  // the header list size so far
    std::size_t received = 0;     // request body bytes received, kept or not
    std::size_t bodyBytes = 0;    // request body bytes counted against the connection
    Answer answer;
    std::size_t sent = 0;  // answer body bytes handed to the session
    std::optional<BodyBudget::Claim> claim;  // the body's share of the process's budget
    bool bodyEnded = false;                   // the client has sent END_STREAM
    Clock::time_point stepStart;              // when the body last made `bodyProgress` bytes
    std::size_t sinceStep = 0;
};

// Held while nghttp2 runs (inside `nghttp2_session_mem_recv` and `_mem_send`, which call our
// callbacks). Neither may be called again from a callback: the library is not reentrant. A
// callback submits what it has to send and wakes the writer instead.
class SessionEntry {
public:
    explicit SessionEntry(bool& inside) : inside_(inside) {
        if (inside_) broken("nghttp2 entered again from one of its own callbacks");
        inside_ = true;
    }
    ~SessionEntry() { inside_ = false; }
    SessionEntry(const SessionEntry&) = delete;
    SessionEntry& operator=(const SessionEntry&) = delete;

private:
    bool& inside_;
};

// Counts a running handler for as long as it lives, however its coroutine ends.
class RunningHandler {
public:
    explicit RunningHandler(int& running) : running_(running) { ++running_; }
    ~RunningHandler() { --running_; }
    RunningHandler(const RunningHandler&) = delete;
    RunningHandler& operator=(const RunningHandler&) = delete;

private:
    int& running_;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const Router& router, const ServerSettings& settings, BodyBudget& budget)
        : strand_(asio::make_strand(socket.get_executor())),
          socket_(std::move(socket)),
          router_(router),
          settings_(settings),
          budget_(budget),
          wake_(strand_),
          watch_(strand_) {}

    ~Connection() {
        if (session_) nghttp2_session_del(session_);
    }

    void start(std::string received) {
        asio::co_spawn(strand_, [self = shared_from_this(), received = std::move(received)]() mutable {
            return self->run(std::move(received));
        }, asio::detached);
    }

private:
    asio::strand<asio::any_io_executor> strand_;
    tcp::socket socket_;
    const Router& router_;
    ServerSettings settings_;
    BodyBudget& budget_;
    nghttp2_session* session_ = nullptr;
    bool inSession_ = false;  // see SessionEntry
    std::unordered_map<std::int32_t, std::shared_ptr<Stream>> streams_;
    asio::steady_timer wake_;   // wakes the writer when the session has something to send
    asio::steady_timer watch_;  // the idle and linger deadlines
    Clock::time_point lastActivity_ = Clock::now();
    Clock::time_point finishStart_;
    std::size_t bodyBytes_ = 0;  // request bodies held by the open streams together
    int running_ = 0;            // streams whose handler is running (see RunningHandler)
    // GOAWAY is on its way or all is said: what arrives is dropped, and the connection ends when
    // the peer closes it or the linger time is over.
    bool finishing_ = false;
    bool dead_ = false;  // the socket is closed

    asio::awaitable<void> run(std::string received);
    asio::awaitable<void> readLoop(std::string received);
    asio::awaitable<void> writeLoop();
    asio::awaitable<void> watchLoop();
    asio::awaitable<void> serveStream(std::shared_ptr<Stream> stream);

    bool setUpSession();
    void receive(std::string_view bytes);
    void dispatch(Stream& stream);
    void keepBody(Stream& stream, std::string_view chunk);
    void answer(Stream& stream, Answer answer);
    void signalWrite() { wake_.cancel(); }
    void refuse(Stream& stream);
    void refuseBody(Stream& stream, Answer answer);
    void stopSending(Stream& stream);
    Clock::time_point bodyDeadline() const;
    void goAway(std::uint32_t errorCode);
    void finish();
    void close();
    bool flooding(const Stream& stream) const { return stream.received > 2 * settings_.bodyLimit; }
    Stream* stream(std::int32_t id) {
        return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session_, id));
    }

    static Connection& self(void* userData) { return *static_cast<Connection*>(userData); }
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData);
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t flags, void* userData);
    static int onFrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData);
    static int onDataChunk(nghttp2_session*, uint8_t flags, int32_t streamId, const uint8_t* data, size_t length,
                           void* userData);
    static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* userData);
    static int onStreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* userData);
    static ssize_t readBody(nghttp2_session*, int32_t streamId, uint8_t* buffer, size_t length, uint32_t* flags,
                            nghttp2_data_source* source, void* userData);
};

bool Connection::setUpSession() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, onDataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onStreamClose);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, onFrameSent);
    int rv = nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, maxConcurrentStreams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(settings_.headerLimit)},
    };
    return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) == 0;
}

asio::awaitable<void> Connection::run(std::string received) {
    if (!setUpSession()) {
        close();
        co_return;
    }
    auto self = shared_from_this();
    asio::co_spawn(strand_, [self] { return self->writeLoop(); }, asio::detached);
    asio::co_spawn(strand_, [self] { return self->watchLoop(); }, asio::detached);
    co_await readLoop(std::move(received));
}

asio::awaitable<void> Connection::readLoop(std::string received) {
    receive(received);
    std::vector<char> buffer(16 * 1024);
    while (!dead_) {
        auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer), awaitTuple);
        if (dead_) co_return;
        if (ec) {
            close();
            co_return;
        }
        lastActivity_ = Clock::now();
        // Once our side is done, what the peer still sends is read only to be dropped.
        if (finishing_) continue;
        receive({buffer.data(), n});
    }
}

void Connection::receive(std::string_view bytes) {
    ssize_t rv = 0;
    {
        SessionEntry entry(inSession_);
        rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Most protocol errors the session answers itself with GOAWAY; these it leaves to us (a flood,
    // a connection that does not begin with the preface).
    if (rv < 0) goAway(NGHTTP2_PROTOCOL_ERROR);
    signalWrite();
}

asio::awaitable<void> Connection::writeLoop() {
    std::string out;
    while (!dead_) {
        out.clear();
        while (out.size() < writeBatch) {
            const uint8_t* data = nullptr;
            ssize_t n = 0;
            {
                SessionEntry entry(inSession_);
                n = nghttp2_session_mem_send(session_, &data);
            }
            if (n < 0) {
                close();
                co_return;
            }
            if (n == 0) break;
            out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        }
        if (out.empty()) {
            if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) {
                finish();
                co_return;
            }
            wake_.expires_at(Clock::time_point::max());
            co_await wake_.async_wait(awaitTuple);
            continue;
        }
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out), awaitTuple);
        if (dead_) co_return;
        if (ec) {
            close();
            co_return;
        }
        lastActivity_ = Clock::now();
    }
}

// Ends connections that have gone quiet: no stream being answered and nothing received or sent
// for the timeout; and connections that said goodbye but were not closed by the peer in time.
asio::awaitable<void> Connection::watchLoop() {
    while (!dead_) {
        auto now = Clock::now();
        const auto bodyDue = finishing_ ? Clock::time_point::max() : bodyDeadline();
        if (finishing_) {
            if (now >= finishStart_ + lingerTime) {
                close();
                co_return;
            }
            watch_.expires_at(finishStart_ + lingerTime);
        } else if (now >= bodyDue) {
            // A body that stopped coming: the connection is not held for it.
            goAway(NGHTTP2_NO_ERROR);
            continue;
        } else if (running_ > 0) {
            watch_.expires_after(settings_.timeout);
        } else if (now >= lastActivity_ + settings_.timeout) {
            goAway(NGHTTP2_NO_ERROR);
            continue;
        } else {
            watch_.expires_at(lastActivity_ + settings_.timeout);
        }
        if (bodyDue < watch_.expiry()) watch_.expires_at(bodyDue);
        co_await watch_.async_wait(awaitTuple);
    }
}

// The earliest time by which a body still coming must have made its next `bodyProgress` bytes.
Clock::time_point Connection::bodyDeadline() const {
    auto due = Clock::time_point::max();
    for (const auto& [id, s] : streams_) {
        if (!s->bodyEnded) due = std::min(due, s->stepStart + settings_.timeout);
    }
    return due;
}

// Sends GOAWAY and gives the connection a short while to deliver it.
void Connection::goAway(std::uint32_t errorCode) {
    if (finishing_ || dead_) return;
    nghttp2_session_terminate_session(session_, errorCode);
    finishing_ = true;
    finishStart_ = Clock::now();
    signalWrite();
    watch_.cancel();
}

// Everything is sent: no more sending; the peer's close (or the linger time) ends the connection.
void Connection::finish() {
    if (!finishing_) {
        finishing_ = true;
        finishStart_ = Clock::now();
        watch_.cancel();
    }
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

void Connection::close() {
    if (dead_) return;
    dead_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    wake_.cancel();
    watch_.cancel();
}

int Connection::onBeginHeaders(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& c = self(userData);
    auto stream = std::make_shared<Stream>();
    stream->id = frame->hd.stream_id;
    stream->claim.emplace(c.budget_);
    stream->stepStart = Clock::now();
    nghttp2_session_set_stream_user_data(session, stream->id, stream.get());
    c.streams_.emplace(stream->id, std::move(stream));
    return 0;
}

int Connection::onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                         const uint8_t* value, size_t valueLength, uint8_t, void* userData) {
    auto& c = self(userData);
    // Trailers are read and dropped.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Stream* s = c.stream(frame->hd.stream_id);
    if (!s || !s->state.is(Phase::Reading)) return 0;
    s->headerBytes += nameLength + valueLength + 32;
    if (s->headerBytes > c.settings_.headerLimit) {
        // The rest of the block is still decoded (the compression state needs it) but not kept.
        s->state.dropHeaders();
        s->request.headers = {};
        return 0;
    }
    auto n = view(name, nameLength);
    auto v = view(value, valueLength);
    if (n == ":method") {
        s->request.method = v;
    } else if (n == ":path") {
        s->path = std::string(v);
    } else if (n == ":authority") {
        s->authority = std::string(v);
    } else if (!n.starts_with(':')) {
        s->request.headers.push_back({std::string(n), std::string(v)});
    }
    return 0;
}

int Connection::onFrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    auto& c = self(userData);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    Stream* s = c.stream(frame->hd.stream_id);
    if (!s) return 0;
    const bool ends = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (ends) s->bodyEnded = true;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
        if (s->state.is(Phase::DroppingHeaders)) {
            c.answer(*s, plainAnswer(431, "Request Header Fields Too Large"));
            return 0;
        }
        // A request from another website or for a foreign host name is refused before its body.
        const auto host = s->authority ? std::optional<std::string_view>(*s->authority) : s->request.header("host");
        const OriginVerdict verdict = judgeOrigin(
            {s->request.method, host, s->request.header("origin"), s->request.header("sec-fetch-site")},
            c.settings_.loopbackListener);
        if (verdict != OriginVerdict::Allowed) {
            c.answer(*s, originRefusal(verdict));
            return 0;
        }
        // A body announced larger than the limit is refused before it is sent.
        if (auto length = s->request.header("content-length")) {
            std::size_t announced = 0;
            auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
            if (ec == std::errc::result_out_of_range || (ec == std::errc() && announced > c.settings_.bodyLimit)) {
                c.answer(*s, plainAnswer(413, "Payload Too Large"));
                return 0;
            }
            if (ec == std::errc() && !s->claim->cover(announced)) {
                c.answer(*s, plainAnswer(503, "Service Unavailable"));
                return 0;
            }
            if (ec == std::errc()) s->request.body.reserve(announced);
        }
    }
    if (ends && s->state.is(Phase::Reading)) c.dispatch(*s);
    return 0;
}

int Connection::onDataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length,
                            void* userData) {
    auto& c = self(userData);
    Stream* s = c.stream(streamId);
    if (!s) return 0;
    s->received += length;
    s->sinceStep += length;
    if (s->sinceStep >= c.settings_.bodyProgress) {
        s->sinceStep = 0;
        s->stepStart = Clock::now();
    }
    switch (s->state.phase()) {
        case Phase::Reading:
            c.keepBody(*s, view(data, length));
            break;
        case Phase::Answering:
        case Phase::Answered:
            // After an early answer (413, 431, 503) the rest of the body is read and dropped; a client
            // that goes on far beyond the limit is asked to stop with RST_STREAM NO_ERROR once its
            // answer is out, which leaves it the answer. (Resetting at once would be allowed, but
            // some clients then drop the answer they already have.)
            if (c.flooding(*s) && s->state.is(Phase::Answered)) c.stopSending(*s);
            break;
        default:
            break;
    }
    return 0;
}

// Keeps a chunk of a body that is still being read, or answers early (413 once the body grows past
// the limit, 503 when the process's budget has no room for it); the chunk is counted in
// `stream.received` already.
void Connection::keepBody(Stream& s, std::string_view chunk) {
    const std::size_t size = s.request.body.size() + chunk.size();
    if (size > settings_.bodyLimit) {
        refuseBody(s, plainAnswer(413, "Payload Too Large"));
    } else if (bodyBytes_ + chunk.size() > 2 * settings_.bodyLimit) {
        refuse(s);
    } else if (!s.claim->cover(size)) {
        refuseBody(s, plainAnswer(503, "Service Unavailable"));
    } else {
        bodyBytes_ += chunk.size();
        s.bodyBytes += chunk.size();
        s.request.body += chunk;
    }
}

// An answer given before the body is whole; what the body held is let go.
void Connection::refuseBody(Stream& s, Answer early) {
    bodyBytes_ -= s.bodyBytes;
    s.bodyBytes = 0;
    s.request.body = {};
    s.claim->release();
    answer(s, std::move(early));
}

int Connection::onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    auto& c = self(userData);
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
        return 0;
    }
    Stream* s = c.stream(frame->hd.stream_id);
    if (!s) return 0;
    s->state.lastFrameSent();
    if (c.flooding(*s)) c.stopSending(*s);
    return 0;
}

// Many streams uploading at once: this one is refused unprocessed, and may be retried.
void Connection::refuse(Stream& s) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_REFUSED_STREAM);
    s.state.reset();
}

void Connection::stopSending(Stream& s) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_NO_ERROR);
    s.state.reset();
    signalWrite();
}

int Connection::onStreamClose(nghttp2_session*, int32_t streamId, uint32_t, void* userData) {
    auto& c = self(userData);
    auto found = c.streams_.find(streamId);
    if (found == c.streams_.end()) return 0;
    // A handler still running keeps its own reference and finds the stream closed.
    found->second->state.close();
    c.bodyBytes_ -= found->second->bodyBytes;
    c.streams_.erase(found);
    return 0;
}

ssize_t Connection::readBody(nghttp2_session*, int32_t, uint8_t* buffer, size_t length, uint32_t* flags,
                             nghttp2_data_source* source, void*) {
    auto* s = static_cast<Stream*>(source->ptr);
    std::string_view rest = s->answer.bodyView().substr(s->sent);
    std::size_t n = std::min(length, rest.size());
    std::copy_n(rest.data(), n, buffer);
    s->sent += n;
    if (s->sent == s->answer.bodyView().size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
}

// The request is whole: its handler runs as a coroutine of its own.
void Connection::dispatch(Stream& s) {
    auto found = streams_.find(s.id);
    if (found == streams_.end()) return;
    s.state.handle();
    asio::co_spawn(strand_, [self = shared_from_this(), stream = found->second] {
        return self->serveStream(stream);
    }, asio::detached);
}

asio::awaitable<void> Connection::serveStream(std::shared_ptr<Stream> s) {
    Request& request = s->request;
    Answer result;
    if (!s->path || request.method.empty() || !splitTarget(*s->path, request)) {
        result = plainAnswer(400, "Bad Request");
    } else {
        request.target = std::move(*s->path);
        if (s->authority && !request.header("host")) request.headers.push_back({"host", *s->authority});
        RunningHandler running(running_);
        result = co_await answerRequest(router_, request);
        lastActivity_ = Clock::now();
    }
    if (dead_ || s->state.is(Phase::Closed)) co_return;
    answer(*s, std::move(result));
}

// Hands the status, headers and body to the session; the body is read from the answer as the
// client's flow-control window allows.
void Connection::answer(Stream& s, Answer result) {
    s.state.answer();
    s.answer = std::move(result);

    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(s.answer.headers.size() + 3);
    char number[24];
    auto end = std::to_chars(number, number + sizeof number, s.answer.status).ptr;
    fields.emplace_back(":status", std::string(number, end));
    forEachAnswerHeader(s.answer, [&](std::string_view name, std::string_view value) {
        std::string lower = lowerCase(name);
        if (lower.empty() || connectionSpecific(lower)) return;
        fields.emplace_back(std::move(lower), std::string(value));
    });
    std::vector<nghttp2_nv> nv;
    nv.reserve(fields.size());
    for (const auto& [name, value] : fields) nv.push_back(field(name, value));

    nghttp2_data_provider body{};
    body.source.ptr = &s;
    body.read_callback = readBody;
    const bool withBody = !s.answer.bodyView().empty() && s.request.method != "HEAD";
    if (nghttp2_submit_response(session_, s.id, nv.data(), nv.size(), withBody ? &body : nullptr) != 0) {
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_INTERNAL_ERROR);
        s.state.reset();
    }
    signalWrite();
}

}  // namespace

void serveHttp2(tcp::socket socket, std::string received, const Router& router, const ServerSettings& settings,
                BodyBudget& budget) {
    std::make_shared<Connection>(std::move(socket), router, settings, budget)->start(std::move(received));
}

}  // namespace kelvaran::http
