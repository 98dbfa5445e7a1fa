#pragma once
// Whether a failure is the cancellation of a handler whose client has gone.
//
// The server cancels a handler's coroutine when its client goes (see peer_watch.hpp and the
// HTTP/2 connection); what the handler was waiting for then ends with operation_aborted, which
// travels up to the server like any failure. It is no failure: no one waits for an answer, and
// nothing is logged or shown for it.

#include <boost/asio/cancellation_state.hpp>

#include <exception>

namespace kelvaran::http {

// True when `failure` is operation_aborted and `state`, the cancellation state of the coroutine
// it came through, has been cancelled. False for no failure.
bool clientGone(const std::exception_ptr& failure, const boost::asio::cancellation_state& state);

}  // namespace kelvaran::http
