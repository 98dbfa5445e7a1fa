/*
 * Runs the real HTTP server on a background thread for a test and opens client sockets to it.
 * Listening on port 0 lets the system pick a free port, which is read back from the socket. The
 * thread starts last, once the server it uses exists.
 */
#include "support/test_server.hpp"

#include "lib/http/listen.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace kelvaran::test {

http::ServerSettings smallServerSettings() {
    http::ServerSettings settings;
    settings.threads = 2;
    settings.bodyLimit = 1024;
    settings.headerLimit = 2048;
    settings.timeout = std::chrono::milliseconds(300);
    return settings;
}

TestServer::TestServer(http::Router router, http::ServerSettings settings) {
    int fd = http::listenOn(std::string("127.0.0.1"), 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    server_ = std::make_unique<http::Server>(fd, std::move(router), settings);
    thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
    // stop() must come before join(), which waits for run() to return. Destroying a thread that is
    // still joinable would end the program.
    server_->stop();
    thread_.join();
}

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

}  // namespace kelvaran::test
