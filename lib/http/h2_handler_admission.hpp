#pragma once
// The request handlers one HTTP/2 connection runs: how many may run at once, their cancellation
// when their client has gone, and when a client that opens and resets streams is taken to flood
// the connection.
//
// A handler runs from its request being whole until its coroutine has ended, and counts all that
// time, also when the client has reset its stream meanwhile: a reset stream's handler is
// cancelled, but one in the middle of a store write finishes it first. So a client that resets its
// streams cannot make the connection run more handlers than the limit; a new stream that finds the
// limit reached is to be refused unprocessed (REFUSED_STREAM, which the client may retry). The
// connection decides what to send; this only counts, judges and cancels.

#include "lib/http/h2_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kelvaran::http {

// Both the streams open at once (announced to the client as SETTINGS_MAX_CONCURRENT_STREAMS) and
// the handlers running at once.
inline constexpr std::uint32_t h2MaxHandlers = 128;

// The library's own limit on the RST_STREAM frames a client sends (nghttp2's stream-reset rate
// limit, a token bucket: `h2ResetBurst` resets at once, refilled at `h2ResetRate` a second; past
// it the library ends the connection with GOAWAY INTERNAL_ERROR). The strike rule below ends a
// client whose reset streams' handlers pile up; this limit ends one that resets streams without
// end although their handlers stop at once, each of which still costs the start of a handler. A
// client can have no more than `h2MaxHandlers` streams open, so one that abandons all it asked for
// (a page left, a dashboard reloaded) resets at most that many at once: the burst lets it do so
// eight times in quick succession, and the rate once every second for as long as it likes. A
// flood is ended after about a thousand resets.
inline constexpr std::uint64_t h2ResetBurst = 8 * h2MaxHandlers;
inline constexpr std::uint64_t h2ResetRate = h2MaxHandlers;

class HandlerAdmission {
public:
    // A refusal is a strike when at least half of the running handlers belong to streams the
    // client has reset. This many strikes since the last admitted stream, and the client is taken
    // to open and reset streams faster than their handlers end: it is to be told to calm down
    // (GOAWAY ENHANCE_YOUR_CALM). A client that abandons a page's requests all at once (up to 200,
    // some of them sent before it has learnt the stream limit) stays well below it.
    static constexpr std::size_t strikesForCalm = h2MaxHandlers;

    // Whether one more handler may run. When not, the stream is to be refused, and the refusal
    // may be a strike.
    bool admit();
    // The handler of `stream`, admitted by `admit`, starts.
    void started(std::shared_ptr<Stream> stream);
    // The session closed `stream` (the client reset it, or its answer is out). If its handler is
    // still running, the client has gone: the handler is to be cancelled by `cancelGone`, and it
    // counts until it ends.
    void streamClosed(const std::shared_ptr<Stream>& stream);
    // Emits terminal cancellation to the handlers whose stream closed since the last call. Called
    // on the connection's strand, never from inside a session call: the slot handlers of Asio's
    // operations only post their completion, but a handler may bind slot handlers of its own, and
    // those must not find the session in use (so they may call back into the connection only by
    // posting).
    void cancelGone();
    // The connection is ending: every running handler is cancelled; none will be answered.
    void cancelAll();
    // The handler of `stream` has ended.
    void ended(const Stream& stream);

    // The client is to be told ENHANCE_YOUR_CALM; it stays so.
    bool calm() const { return calm_; }
    bool anyRunning() const { return !running_.empty(); }

private:
    std::unordered_map<std::int32_t, std::shared_ptr<Stream>> running_;
    std::size_t runningGone_ = 0;  // of those, the ones whose stream closed before its answer
    std::vector<std::shared_ptr<Stream>> toCancel_;  // closed since `cancelGone` last ran
    std::size_t strikes_ = 0;      // since the last admitted stream
    bool calm_ = false;

    static void cancel(Stream& stream);
};

}  // namespace kelvaran::http
