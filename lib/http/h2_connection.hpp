#pragma once
// HTTP/2 over cleartext with prior knowledge: a connection whose first bytes are the client
// connection preface is served by an nghttp2 server session, through the same router as
// HTTP/1.1. The streams of one connection are served concurrently; everything the connection
// does (nghttp2 calls, socket reads and writes, the handlers' coroutines) runs on one strand, so
// the session is never used from two threads at once and no thread ever waits on it.

#include "lib/http/router.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaran::http {

// The first bytes an HTTP/2 client sends on a connection.
inline constexpr std::string_view http2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Whether bytes read so far can still be (`Partial`) or are (`Complete`) the preface.
enum class PrefaceMatch { No, Partial, Complete };
PrefaceMatch matchHttp2Preface(std::string_view received);

struct Http2Limits {
    // A connection with no stream being answered that sends nothing for this long is sent GOAWAY
    // and closed; so is one that does not take its answers for this long.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // The header list of one request, counted as the protocol counts it (name + value + 32 per
    // field); a larger one is answered 431. Also announced to the client.
    std::size_t headerLimit = 64 * 1024;
    // The body of one request; a larger body is answered 413.
    std::size_t bodyLimit = 8 * 1024 * 1024;
    // The bodies of all requests of one connection held at once; a stream whose body would go
    // beyond it is reset with REFUSED_STREAM, so that many parallel uploads cannot hold many
    // times the body limit.
    std::size_t connectionBodyLimit = 16 * 1024 * 1024;
    // Streams open at once; the client is told, and the library refuses streams beyond it.
    unsigned maxConcurrentStreams = 128;
};

// Starts serving `socket` as an HTTP/2 connection and returns at once. `received` holds the bytes
// already read from the socket, beginning with the preface. `router` must outlive the connection.
void serveHttp2(boost::asio::ip::tcp::socket socket, std::string received, const Router& router,
                Http2Limits limits = {});

}  // namespace kelvaran::http
