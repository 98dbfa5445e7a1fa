#pragma once
// What the request bodies of one HTTP/2 connection may hold, and how fast they must come.
//
// Each body holds a claim on the process's body budget (its announced length at once, or what
// has arrived so far), and the bodies kept by the streams of one connection together may not pass
// twice the body limit. While a body is coming, each `bodyProgress` bytes of it must arrive within
// the timeout; the connection's streams are scanned for the bodies that have stalled. The
// connection decides what to answer and what to reset; this only counts and judges.

#include "lib/http/body_budget.hpp"
#include "lib/http/server.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaran::http {

struct Stream;
// The open streams of one connection, by id.
using Streams = std::unordered_map<std::int32_t, std::shared_ptr<Stream>>;

// One stream's request body as admission sees it.
struct StreamBody {
    using Clock = std::chrono::steady_clock;

    StreamBody(BodyBudget& budget, Clock::time_point now) : claim(budget), stepStart(now) {}

    BodyBudget::Claim claim;   // the body's share of the process's budget
    std::size_t received = 0;  // bytes received, kept or not
    std::size_t held = 0;      // bytes kept and counted against the connection
    bool ended = false;        // the client has sent END_STREAM
    Clock::time_point stepStart;  // when the body last made `bodyProgress` bytes
    std::size_t sinceStep = 0;    // bytes since then
};

class BodyAdmission {
public:
    using Clock = StreamBody::Clock;

    enum class Verdict {
        Keep,      // the body (or the chunk) is taken
        TooLarge,  // over the body limit: 413
        Refuse,    // the connection's bodies would hold too much: reset unprocessed (REFUSED_STREAM)
        NoRoom,    // the process's budget has no room: 503
    };

    BodyAdmission(const ServerSettings& settings, BodyBudget& budget) : settings_(settings), budget_(budget) {}

    BodyBudget& budget() const { return budget_; }

    // A body announced by content-length: over the limit (or too large to read as a number),
    // TooLarge; otherwise its whole length is claimed at once, or NoRoom. A value that is no
    // number claims nothing and is judged as the body arrives.
    Verdict announce(StreamBody& body, std::string_view contentLength);

    // Counts `length` more bytes received for the body, kept or not, and moves its pace on.
    void arrived(StreamBody& body, std::size_t length, Clock::time_point now);

    // Whether a chunk of `chunk` bytes may join the `kept` bytes the body has kept; on Keep it is
    // counted against the connection and claimed from the budget.
    Verdict admit(StreamBody& body, std::size_t kept, std::size_t chunk);

    // The body is dropped before it is whole (an early answer): what it held and claimed is given
    // back.
    void letGo(StreamBody& body);
    // The stream is closed: what it held no longer counts against the connection. Its claim stays
    // until the request ends (the handler may still be reading the body).
    void forget(StreamBody& body);

    // A client that goes on sending far beyond the limit after being answered.
    bool flooding(const StreamBody& body) const { return body.received > 2 * settings_.bodyLimit; }
    // By when the body must have made its next `bodyProgress` bytes; never once it has ended.
    Clock::time_point due(const StreamBody& body) const;

    // The earliest time by which a body still coming on one of `streams` must have made its next
    // `bodyProgress` bytes. A stream we have reset waits for nothing more.
    Clock::time_point nextDue(const Streams& streams) const;

    // The streams not reset by us whose bodies have stalled by `now`, and whether any other stream
    // not reset by us goes on.
    struct Stalled {
        std::vector<Stream*> streams;
        bool othersGoOn = false;
    };
    Stalled stalled(const Streams& streams, Clock::time_point now) const;

    // The body bytes the connection's streams hold together.
    std::size_t held() const { return held_; }

private:
    const ServerSettings& settings_;
    BodyBudget& budget_;
    std::size_t held_ = 0;
};

}  // namespace kelvaran::http
