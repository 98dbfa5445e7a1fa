#pragma once
// Whether a failure is the cancellation of a handler whose client has gone.
//
// When a client goes before its answer, the server cancels the handler's coroutine (see
// peer_watch.hpp and the HTTP/2 connection), unless the handler's route must finish its work
// whatever the client does: that handler runs to its end and only its answer is dropped. What a
// cancelled handler was waiting for ends with operation_aborted, which travels up to the server
// like any failure. It is no failure: no one waits for an answer, and nothing is logged or shown
// for it. A failure of a handler that was not cancelled, operation_aborted too, is reported.

#include <boost/asio/cancellation_state.hpp>

#include <exception>

namespace kelvaran::http {

// True when `failure` is operation_aborted and `state`, the cancellation state of the coroutine
// it came through, has been cancelled. False for no failure.
bool clientGone(const std::exception_ptr& failure, const boost::asio::cancellation_state& state);

}  // namespace kelvaran::http
