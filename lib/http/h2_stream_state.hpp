#pragma once
// Where an HTTP/2 request stream is in its life, and the only ways it may move on. The connection
// drives it; a move asked from the wrong state is a fault of the connection's own code (never the
// peer's doing): it is refused, the state stays as it was, and the caller ends the connection.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kelvaran::http {

// The transitions, each allowed from the states named:
//   dropHeaders    Reading -> DroppingHeaders
//   handle         Reading -> Handling
//   answer         Reading (an answer given before the request is whole: 400 for a target
//                  not served or two hosts, 403 for a request from another site or for a
//                  foreign host, 413, 503), DroppingHeaders (431), Handling -> Answering
//   lastFrameSent  Answering -> Answered
//   reset          Reading (refused, or its body stalled), DroppingHeaders (its header block
//                  stalled), Answering (the answer could not be queued, or the body still
//                  arriving after it stalled), Answered (the client is told to stop sending, or
//                  its body stalled) -> Reset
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

    // Each returns false, changing nothing, when the stream is not in a state it may leave so.
    [[nodiscard]] bool dropHeaders();
    [[nodiscard]] bool handle();
    [[nodiscard]] bool answer();
    [[nodiscard]] bool lastFrameSent();
    [[nodiscard]] bool reset();
    void close() { phase_ = Phase::Closed; }

private:
    Phase phase_ = Phase::Reading;

    bool move(Phase to, std::initializer_list<Phase> from);
};

std::string_view phaseName(StreamState::Phase phase);

}  // namespace kelvaran::http
