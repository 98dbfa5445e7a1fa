#include "lib/http/h2_connection.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/client_gone.hpp"
#include "lib/http/h2_handler_admission.hpp"
#include "lib/http/h2_running_handlers.hpp"
#include "lib/http/h2_session_entry.hpp"
#include "lib/http/h2_stream.hpp"
#include "lib/http/request_answer.hpp"
#include "lib/log/log.hpp"

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
// Output gathered from the session before it goes to the socket in one write.
constexpr std::size_t writeBatch = 64 * 1024;

// nghttp2's own limit on the RST_STREAM frames a client sends, a token bucket: `resetBurst` at
// once, refilled at `resetRate` a second. Past it the library sends GOAWAY INTERNAL_ERROR naming the
// last stream it received: those are still answered, and no new one is taken. It ends a client that
// resets streams without end although their handlers stop at once (the strike rule ends one whose
// handlers pile up). A client abandoning all it asked for resets at most `h2MaxHandlers` streams
// once it has learnt the stream limit: eight times that at once, then that many every second.
constexpr std::uint64_t resetBurst = 8 * h2MaxHandlers;
constexpr std::uint64_t resetRate = h2MaxHandlers;

// A broken rule of this file's own (never the peer's doing) ends the connection it happened on
// with GOAWAY INTERNAL_ERROR and one line on standard error: going on could use the session or a
// stream wrongly, but the other connections are not touched. The sanitizer build stops the process
// instead, so that the tests cannot miss it.
void reportBrokenRule(std::string_view rule) {
    std::string line = "HTTP/2 connection ended, a rule of its own broken: ";
    line += rule;
    line += '\n';
    kelvaran::log::writeAll(STDERR_FILENO, line);
}

std::string_view view(const uint8_t* data, std::size_t length) {
    return {reinterpret_cast<const char*>(data), length};
}

using Phase = StreamState::Phase;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const Router& router, const ServerSettings& settings, BodyBudget& budget)
        : strand_(asio::make_strand(socket.get_executor())),
          socket_(std::move(socket)),
          router_(router),
          settings_(settings),
          bodies_(settings_, budget),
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
    BodyAdmission bodies_;
    nghttp2_session* session_ = nullptr;
    bool inSession_ = false;  // see SessionEntry
    Streams streams_;
    asio::steady_timer wake_;   // wakes the writer when the session has something to send
    asio::steady_timer watch_;  // the idle and linger deadlines
    Clock::time_point lastActivity_ = Clock::now();
    Clock::time_point finishStart_;
    RunningHandlers handlers_;  // from the request being whole until the handler's coroutine ends
    HandlerAdmission admission_;
    std::string_view fault_;  // the first rule of our own found broken on this connection
    bool resetLimitNoted_ = false;
#ifdef KELVARAN_H2_RULE_BREAK_TRIGGER
    bool forcedBreak_ = false;  // the break was asked for by a test
#endif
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
    bool admitHandler(Stream& stream);
    void handlerEnded(const std::shared_ptr<Stream>& stream);
    void settle();
    void refuseBody(Stream& stream, Answer answer);
    void stopSending(Stream& stream);
    void dropStalled(Clock::time_point now);
    void goAway(std::uint32_t errorCode);
    void finish();
    void close();
    Stream* stream(std::int32_t id) {
        return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session_, id));
    }

    bool inTurn(bool moved) {
        if (!moved) breakRule("a stream changed state out of turn");
        return moved;
    }
    bool enter(const SessionEntry& entry) {
        if (!entry.entered()) breakRule("nghttp2 entered again from one of its own callbacks");
        return entry.entered();
    }
    void breakRule(std::string_view rule);
    void noteGoAway(std::uint32_t errorCode);
    // What a callback that reads the peer's frames returns: once the connection is to end, the
    // rest of the input is not read.
    int verdict() const { return admission_.calm() || !fault_.empty() ? NGHTTP2_ERR_CALLBACK_FAILURE : 0; }

    static Connection& self(void* userData) { return *static_cast<Connection*>(userData); }
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData);
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t flags, void* userData);
    static int onFrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData);
    static int onDataChunk(nghttp2_session*, uint8_t flags, int32_t streamId, const uint8_t* data, size_t length,
                           void* userData);
    static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* userData);
    static int onStreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* userData);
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
    nghttp2_option* option = nullptr;
    int rv = nghttp2_option_new(&option);
    if (rv == 0) {
        // Set here rather than left to the library's default, beside the handlers' own rule.
        nghttp2_option_set_stream_reset_rate_limit(option, resetBurst, resetRate);
        rv = nghttp2_session_server_new2(&session_, callbacks, this, option);
        nghttp2_option_del(option);
    }
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, h2MaxHandlers},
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
        if (enter(entry)) {
            rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
    settle();
    // Most protocol errors the session answers itself with GOAWAY; these it leaves to us (a flood,
    // a connection that does not begin with the preface).
    if (rv < 0) goAway(NGHTTP2_PROTOCOL_ERROR);
    signalWrite();
}

// What the session's callbacks left to do once the session call has returned: cancellation
// handlers may run code of the handler's own, which must not find the session busy.
void Connection::settle() {
    if (inSession_) return;
    handlers_.cancelGone();
    if (!fault_.empty() && !finishing_ && !dead_) {
        reportBrokenRule(fault_);
        goAway(NGHTTP2_INTERNAL_ERROR);
    }
    if (admission_.calm()) goAway(NGHTTP2_ENHANCE_YOUR_CALM);
}

// Notes the first broken rule; the connection ends once the session call under way returns.
void Connection::breakRule(std::string_view rule) {
#ifdef KELVARAN_ABORT_ON_BROKEN_RULE
#ifdef KELVARAN_H2_RULE_BREAK_TRIGGER
    const bool stop = !forcedBreak_;
#else
    const bool stop = true;
#endif
    if (stop) {
        reportBrokenRule(rule);
        std::abort();
    }
#endif
    if (fault_.empty()) fault_ = rule;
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
                if (enter(entry)) n = nghttp2_session_mem_send(session_, &data);
            }
            settle();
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
        const auto bodyDue = finishing_ ? Clock::time_point::max() : bodies_.nextDue(streams_);
        if (finishing_) {
            if (now >= finishStart_ + lingerTime) {
                close();
                co_return;
            }
            watch_.expires_at(finishStart_ + lingerTime);
        } else if (now >= bodyDue) {
            dropStalled(now);
            continue;
        } else if (handlers_.any()) {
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

// Bodies that stopped coming: each such stream is reset (CANCEL) and what its body held is given
// back, while the connection's other streams go on. A connection on which nothing else goes on
// (every stream stalled, no handler running) is not held for them: GOAWAY.
void Connection::dropStalled(Clock::time_point now) {
    const BodyAdmission::Stalled stalled = bodies_.stalled(streams_, now);
    if (!stalled.othersGoOn && !handlers_.any()) {
        goAway(NGHTTP2_NO_ERROR);
        return;
    }
    for (Stream* s : stalled.streams) {
        if (!inTurn(s->state.reset())) break;
        bodies_.letGo(s->body);
        s->request.body = {};
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_CANCEL);
    }
    settle();
    signalWrite();
}

// Sends GOAWAY and gives the connection a short while to deliver it.
void Connection::goAway(std::uint32_t errorCode) {
    if (finishing_ || dead_) return;
    // Nothing more will be answered on this connection.
    handlers_.cancelAll();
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
    handlers_.cancelAll();
}

int Connection::onBeginHeaders(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& c = self(userData);
    auto stream = std::make_shared<Stream>(frame->hd.stream_id, c.bodies_.budget(), Clock::now());
    nghttp2_session_set_stream_user_data(session, stream->id, stream.get());
    Stream& s = *c.streams_.emplace(stream->id, std::move(stream)).first->second;
    // Refused before its request is even read when it could not be handled.
    c.admitHandler(s);
    return c.verdict();
}

int Connection::onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                         const uint8_t* value, size_t valueLength, uint8_t, void* userData) {
    auto& c = self(userData);
    // Trailers are read and dropped.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return c.verdict();
    Stream* s = c.stream(frame->hd.stream_id);
    if (!s || !s->state.is(Phase::Reading)) return c.verdict();
    s->headerBytes += nameLength + valueLength + 32;
    if (s->headerBytes > c.settings_.headerLimit) {
        // The rest of the block is still decoded (the compression state needs it) but not kept.
        c.inTurn(s->state.dropHeaders());
        s->request.headers = {};
        return c.verdict();
    }
    s->keepField(view(name, nameLength), view(value, valueLength));
    return c.verdict();
}

int Connection::onFrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    auto& c = self(userData);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return c.verdict();
    Stream* s = c.stream(frame->hd.stream_id);
    if (!s) return c.verdict();
    const bool ends = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (ends) s->body.ended = true;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
        if (s->state.is(Phase::DroppingHeaders)) {
            c.answer(*s, plainAnswer(431, "Request Header Fields Too Large"));
            return c.verdict();
        }
        // A stream refused as it began has kept nothing to judge.
        if (!s->state.is(Phase::Reading)) return c.verdict();
        // Refused before its body: a request that names nothing this server serves or two hosts,
        // that comes from another website or names a foreign host, or whose body is announced larger
        // than the limit.
        if (auto refusal = s->readHead(c.settings_.loopbackListener)) {
            c.answer(*s, std::move(*refusal));
            return c.verdict();
        }
#ifdef KELVARAN_H2_RULE_BREAK_TRIGGER
        // A test asks for a broken rule: the stream is taken for answered before it has an answer.
        if (s->request.header("x-break-rule")) {
            c.forcedBreak_ = true;
            c.inTurn(s->state.lastFrameSent());
            return c.verdict();
        }
#endif
        if (auto length = s->request.header("content-length")) {
            switch (c.bodies_.announce(s->body, *length)) {
                case BodyAdmission::Verdict::TooLarge:
                    c.answer(*s, plainAnswer(413, "Payload Too Large"));
                    return c.verdict();
                case BodyAdmission::Verdict::NoRoom:
                    c.answer(*s, plainAnswer(503, "Service Unavailable"));
                    return c.verdict();
                default:
                    s->request.body.reserve(s->body.claim.bytes());
            }
        }
    }
    if (ends && s->state.is(Phase::Reading)) c.dispatch(*s);
    return c.verdict();
}

int Connection::onDataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length,
                            void* userData) {
    auto& c = self(userData);
    Stream* s = c.stream(streamId);
    if (!s) return c.verdict();
    c.bodies_.arrived(s->body, length, Clock::now());
    switch (s->state.phase()) {
        case Phase::Reading:
            c.keepBody(*s, view(data, length));
            break;
        case Phase::Answering:
        case Phase::Answered:
            // After an early answer (400, 403, 413, 431, 503) the rest of the body is read and
            // dropped; a client that goes on far beyond the limit is asked to stop with RST_STREAM
            // NO_ERROR once its answer is out, which leaves it the answer. (Resetting at once would
            // be allowed, but some clients then drop the answer they already have.)
            if (c.bodies_.flooding(s->body) && s->state.is(Phase::Answered)) c.stopSending(*s);
            break;
        default:
            break;
    }
    return c.verdict();
}

// Keeps a chunk of a body that is still being read, or answers early (413 once the body grows past
// the limit, 503 when the process's budget has no room for it); the chunk is counted in
// `stream.body` already.
void Connection::keepBody(Stream& s, std::string_view chunk) {
    switch (bodies_.admit(s.body, s.request.body.size(), chunk.size())) {
        case BodyAdmission::Verdict::Keep:
            s.request.body += chunk;
            break;
        case BodyAdmission::Verdict::TooLarge:
            refuseBody(s, plainAnswer(413, "Payload Too Large"));
            break;
        case BodyAdmission::Verdict::Refuse:
            refuse(s);
            break;
        case BodyAdmission::Verdict::NoRoom:
            refuseBody(s, plainAnswer(503, "Service Unavailable"));
            break;
    }
}

// An answer given before the body is whole; what the body held is let go.
void Connection::refuseBody(Stream& s, Answer early) {
    bodies_.letGo(s.body);
    s.request.body = {};
    answer(s, std::move(early));
}

int Connection::onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    auto& c = self(userData);
    if (frame->hd.type == NGHTTP2_GOAWAY) c.noteGoAway(frame->goaway.error_code);
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
        return 0;
    }
    Stream* s = c.stream(frame->hd.stream_id);
    if (!s) return 0;
    if (c.inTurn(s->state.lastFrameSent()) && c.bodies_.flooding(s->body)) c.stopSending(*s);
    return 0;
}

// A connection ended with INTERNAL_ERROR leaves one line on standard error. One ended by a broken
// rule of ours has it already; any other was ended by the library on its own, and the only cause
// of that known here is a client past the stream-reset limit, which the line names.
void Connection::noteGoAway(std::uint32_t errorCode) {
    if (errorCode != NGHTTP2_INTERNAL_ERROR || !fault_.empty() || resetLimitNoted_) return;
    resetLimitNoted_ = true;
    std::string line = "HTTP/2 connection ended by the library with GOAWAY INTERNAL_ERROR: the client reset streams "
                       "faster than its limit allows (";
    line += std::to_string(resetBurst) + " at once, then " + std::to_string(resetRate) + " a second)\n";
    kelvaran::log::writeAll(STDERR_FILENO, line);
}

// Refused unprocessed (many streams uploading at once, or the handlers at their limit): the
// client may retry it.
void Connection::refuse(Stream& s) {
    if (!inTurn(s.state.reset())) return;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_REFUSED_STREAM);
}

void Connection::stopSending(Stream& s) {
    if (!inTurn(s.state.reset())) return;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_NO_ERROR);
    signalWrite();
}

int Connection::onStreamClose(nghttp2_session*, int32_t streamId, uint32_t, void* userData) {
    auto& c = self(userData);
    auto found = c.streams_.find(streamId);
    if (found == c.streams_.end()) return 0;
    // A handler still running keeps its own reference, finds the stream closed and is cancelled.
    c.handlers_.streamClosed(found->second);
    found->second->state.close();
    c.bodies_.forget(found->second->body);
    c.streams_.erase(found);
    return 0;
}

// Whether one more handler may run; if not, the stream is refused unprocessed (the client may
// retry it), and a client that has filled the handlers with streams it reset is told to calm down.
bool Connection::admitHandler(Stream& s) {
    if (admission_.admit(handlers_.count(), handlers_.closedEarly())) return true;
    refuse(s);
    return false;
}

// The request is whole: its handler runs as a coroutine of its own, with the stream's
// cancellation slot bound, so that every operation it awaits ends at once when the client goes.
// Work that must finish whatever the client does gets no slot: no cancellation can reach any of
// its awaits, not even one emitted before its first step.
void Connection::dispatch(Stream& s) {
    auto found = streams_.find(s.id);
    if (found == streams_.end() || !admitHandler(s)) return;
    if (!inTurn(s.state.handle())) return;
    std::shared_ptr<Stream> stream = found->second;
    handlers_.started(stream);
    // The target was read with the header block: the route is known. An unconnected slot is no
    // slot: nothing can cancel the coroutine.
    const bool finishes = router_.finishes(s.request);
    const asio::cancellation_slot slot = finishes ? asio::cancellation_slot() : stream->cancel.slot();
    asio::co_spawn(strand_, serveStream(stream),
                   asio::bind_cancellation_slot(slot, [self = shared_from_this(), stream](std::exception_ptr) {
                       self->handlerEnded(stream);
                   }));
}

// Runs on the strand once the handler's coroutine is done.
void Connection::handlerEnded(const std::shared_ptr<Stream>& s) {
    handlers_.ended(*s);
    lastActivity_ = Clock::now();
    // The stream holds the signal that the coroutine's cancellation state lives in, and the
    // coroutine's last steps follow this handler: the stream is let go only after them.
    asio::post(strand_, [s] {});
}

asio::awaitable<void> Connection::serveStream(std::shared_ptr<Stream> s) {
    Request& request = s->request;
    // The handler sees the host as an HTTP/1.1 request would give it.
    if (s->authority && !request.header("host")) request.headers.push_back({"host", *s->authority});
    Answer result;
    std::exception_ptr failure;
    try {
        result = co_await answerRequest(router_, request);
    } catch (...) {
        failure = std::current_exception();
    }
    // What a cancelled handler throws is nobody's answer.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (failure && !clientGone(failure, state)) std::rethrow_exception(failure);
    lastActivity_ = Clock::now();
    // Nothing is answered to a client that has gone.
    if (dead_ || s->dropAnswer || s->state.is(Phase::Closed)) co_return;
    answer(*s, std::move(result));
    settle();
}

// Hands the answer to the session; its body is read from the stream as the client's flow-control
// window allows.
void Connection::answer(Stream& s, Answer result) {
    if (!inTurn(s.state.answer())) return;
    s.out.answer = std::move(result);
    if (submitAnswer(session_, s.id, s.out, s.request.method == "HEAD") != 0) {
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_INTERNAL_ERROR);
        inTurn(s.state.reset());
    }
    signalWrite();
}

}  // namespace

void serveHttp2(tcp::socket socket, std::string received, const Router& router, const ServerSettings& settings,
                BodyBudget& budget) {
    std::make_shared<Connection>(std::move(socket), router, settings, budget)->start(std::move(received));
}

}  // namespace kelvaran::http
