#pragma once
// How many request handlers one HTTP/2 connection runs at once, and when a client that opens and
// resets streams is taken to flood the connection.
//
// A handler counts from its request being whole until its coroutine has ended, also when the
// client has reset its stream meanwhile: a reset stream's handler is cancelled where it waits, but
// one whose route must finish its work (a change to the store) runs to its end, and even a
// cancelled one takes a moment to unwind. So a client that resets its streams cannot make the
// connection run more handlers than the limit; a new stream that finds the limit reached is to be
// refused unprocessed (REFUSED_STREAM, which the client may retry). The connection counts the
// running handlers (see h2_running_handlers.hpp) and decides what to send; this only judges.

#include <cstddef>
#include <cstdint>

namespace kelvaran::http {

// Both the streams open at once (announced to the client as SETTINGS_MAX_CONCURRENT_STREAMS) and
// the handlers running at once.
inline constexpr std::uint32_t h2MaxHandlers = 128;

class HandlerAdmission {
public:
    // A refusal is a strike when at least half of the running handlers belong to streams the
    // client has reset. This many strikes since the last admitted stream, and the client is taken
    // to open and reset streams faster than their handlers end: it is to be told to calm down
    // (GOAWAY ENHANCE_YOUR_CALM). A client that sends a page's requests all at once, before it has
    // learnt the stream limit, and then abandons them has `h2MaxHandlers` of them running and the
    // rest refused: it takes 256 requests sent at once to reach this.
    static constexpr std::size_t strikesForCalm = h2MaxHandlers;

    // Whether one more handler may run beside `running` ones, `closedEarly` of which belong to
    // streams that closed before their answer. When not, the stream is to be refused, and the
    // refusal may be a strike.
    bool admit(std::size_t running, std::size_t closedEarly);

    // The client is to be told ENHANCE_YOUR_CALM; it stays so.
    bool calm() const { return calm_; }

private:
    std::size_t strikes_ = 0;  // since the last admitted stream
    bool calm_ = false;
};

}  // namespace kelvaran::http
