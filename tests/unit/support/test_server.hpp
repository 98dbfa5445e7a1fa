#pragma once
// The real HTTP server with routes of a test's own, on a free loopback port, and a plain
// loopback client socket.

#include "lib/http/server.hpp"

#include <memory>
#include <thread>

namespace kelvaran::test {

// Small limits and a short timeout, so tests reach them quickly.
http::ServerSettings smallServerSettings();

class TestServer {
public:
    TestServer(http::Router router, http::ServerSettings settings = smallServerSettings());
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }

private:
    int port_ = 0;
    std::unique_ptr<http::Server> server_;
    std::thread thread_;
};

// A connected TCP socket to 127.0.0.1:`port`; throws when the connection is refused.
int connectLoopback(int port);

}  // namespace kelvaran::test
