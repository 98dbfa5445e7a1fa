#pragma once
// Routes for tests of a client that leaves together with its request (the request and the end of
// the connection, or the stream's reset, read at once): a change, which must land whatever the
// client does, and a read. Each sits behind one more await in front of its handler (a route that
// passes the request on after a turn of the event loop), by which time the server has seen the
// client leave: the cancellation is emitted before the handler starts.
//
//   POST /change  (marked to finish)  awaits once more, then counts `landed`
//   GET  /read                        awaits once more, then counts `read`

#include "lib/http/router.hpp"

#include <atomic>

namespace kelvaran::test {

struct LeavingCounts {
    std::atomic<int> turned{0};  // requests that went through the await in front
    std::atomic<int> landed{0};  // changes made
    std::atomic<int> read{0};    // reads done
};

// Adds the routes; `counts` must outlive the router.
void addLeavingRoutes(http::Router& router, LeavingCounts& counts);

}  // namespace kelvaran::test
