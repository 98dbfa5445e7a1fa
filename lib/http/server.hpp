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
    // middle of one) is closed, as is one that does not take its answer for this long.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // The request line and headers together; a larger head gets 431.
    std::size_t headerLimit = 64 * 1024;
    // The body of one request; a larger body gets 413.
    std::size_t bodyLimit = 8 * 1024 * 1024;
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
