#pragma once
// The HTTP/1.1 server: accepts connections on a bound socket and answers each request through the
// router, on one I/O thread per core.

#include "lib/http/router.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace kelvaran::http {

struct ServerSettings {
    // I/O threads; 0 means one per core.
    unsigned threads = 0;
    // A connection that sends nothing for this long (idle between requests, or stalled in the
    // middle of one) is closed, as is one that does not take its answer for this long. A request
    // head must be whole this long after the server began waiting for it.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // The request line and headers together; a larger head gets 431.
    std::size_t headerLimit = 64 * 1024;
    // The body of one request; a larger body gets 413.
    std::size_t bodyLimit = 8 * 1024 * 1024;
    // A body must keep coming: `timeout` starts again only after each `bodyProgress` bytes of it
    // (an average of about 1 KiB/s), so a body that trickles is cut off within `timeout` of its
    // last such step instead of holding its memory and connection for as long as it trickles.
    std::size_t bodyProgress = 32 * 1024;
    // The request bodies that the process takes in at once, over all connections and both
    // protocols (see body_budget.hpp); a body for which there is no room gets 503.
    std::size_t bodyBudget = 128 * 1024 * 1024;
    // Whether the listening socket is bound to a loopback address, which serves only local host
    // names (see request_origin.hpp). Not a choice: the server sets it from the socket it is given.
    bool loopbackListener = false;
};

class Server {
public:
    // Takes the listening socket `listenFd` (see listen.hpp) and the router.
    Server(int listenFd, Router router, ServerSettings settings = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves on the I/O threads until `stop`; the calling thread is one of them.
    void run();
    // Ends `run` (from any thread): open connections are dropped.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open files to the hard limit, so that many connections can be held.
void raiseOpenFilesLimit();

}  // namespace kelvaran::http
