#pragma once
// HTTP/2 over cleartext with prior knowledge: a connection whose first bytes are the client
// connection preface is served by an nghttp2 server session, through the same router as
// HTTP/1.1. The streams of one connection are served concurrently; everything the connection
// does (nghttp2 calls, socket reads and writes, the handlers' coroutines) runs on one strand, so
// the session is never used from two threads at once and no thread ever waits on it.

#include "lib/http/body_budget.hpp"
#include "lib/http/router.hpp"
#include "lib/http/server.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>

namespace kelvaran::http {

// The first bytes an HTTP/2 client sends on a connection.
inline constexpr std::string_view http2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Whether bytes read so far can still be (`Partial`) or are (`Complete`) the preface.
enum class PrefaceMatch { No, Partial, Complete };
PrefaceMatch matchHttp2Preface(std::string_view received);


// Starts serving `socket` as an HTTP/2 connection and returns at once. `received` holds the bytes
// already read from the socket, beginning with the preface. `router` and `budget` must outlive the
// connection.
//
// The HTTP/1.1 settings have their HTTP/2 counterparts:
// - timeout: a connection with no handler running that receives and sends nothing for this long
//   is sent GOAWAY (NO_ERROR) and closed; this covers idle connections, requests stalled half
//   way and clients that stop taking their answers (their flow-control window stays shut);
// - headerLimit: announced as SETTINGS_MAX_HEADER_LIST_SIZE; a request whose header list is
//   larger (name + value + 32 per field, as the protocol counts it) is answered 431;
// - bodyLimit: a larger body (announced by content-length or as it arrives) is answered 413.
// After an answer given before the request is whole, the rest of the body is read and dropped;
// beyond twice the body limit the stream is reset with NO_ERROR so the client stops sending. The
// connection goes on. Streams whose bodies together would hold more than twice
// the body limit on one connection are reset with REFUSED_STREAM (unprocessed, safe to retry).
// - bodyBudget: each body holds a claim on `budget`, the process's budget shared with HTTP/1.1
//   (its announced length, or what has arrived); a body for which there is no room gets 503;
// - bodyProgress: while a request body is coming, each `bodyProgress` bytes of it must arrive
//   within the timeout, or its stream is reset with CANCEL and what the body held is given back;
//   the connection's other streams go on. When nothing else goes on on the connection (every
//   stream stalled and no handler running), it is sent GOAWAY (NO_ERROR) and closed instead.
// Up to 128 streams are open at once, and up to 128 handlers run at once. When a stream closes
// before its answer (the client reset it) or the connection ends while its handler runs, no one
// waits for the answer: nothing is answered for it, and the handler is cancelled (terminal
// cancellation through the slot its coroutine runs with, so whatever it awaits ends with
// operation_aborted), unless its route must finish its work whatever the client does (a change to
// the store): that handler runs with no slot, is never cancelled, and runs to its end. The
// cancellation is emitted on the connection's strand (where the handler runs), never while the
// library is inside one of its calls; a slot handler a handler binds itself runs right then and
// should only post work, as Asio's own do. A handler counts until it ends, cancelled or not. A new
// stream that finds 128 handlers running is reset with REFUSED_STREAM; such a refusal while at
// least half of the handlers belong to streams the client has reset is a strike, and at 128
// strikes since the last stream admitted the client is taken to open and reset streams faster than
// their handlers end: the connection is ended with GOAWAY ENHANCE_YOUR_CALM. A client that resets
// streams faster than nghttp2's stream-reset limit allows (set to 1,024 at once, then 128 a second,
// beside the session's set-up), even streams whose handlers stop at once, is sent GOAWAY
// INTERNAL_ERROR by the library, naming the last stream it received: the streams up to it are
// still answered, no new one is taken, and the connection ends once they are done. A request the
// library takes for malformed (one without :method, say) is reset with PROTOCOL_ERROR and broken
// framing ends the connection with GOAWAY PROTOCOL_ERROR, both by the library. A request that names nothing this server serves gets 400 before its body is read: a
// :scheme other than http or https, a :path that is not in origin form ("*" only with OPTIONS) or
// is no URL, or no :path at all (CONNECT).
// A fault of this code's own (a stream changing state out of turn, the library entered from its
// own callback) ends that connection with GOAWAY INTERNAL_ERROR and one line on standard error;
// the process serves on (the sanitizer build stops instead). A GOAWAY INTERNAL_ERROR from the
// library leaves one line on standard error too.
void serveHttp2(boost::asio::ip::tcp::socket socket, std::string received, const Router& router,
                const ServerSettings& settings, BodyBudget& budget);

}  // namespace kelvaran::http
