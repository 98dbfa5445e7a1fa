// libFuzzer target for the HTTP/2 connection: an input is one byte that chooses the listener,
// then what a client sends after the connection preface, fed over a socket pair to a real
// connection with a router whose handlers answer at once. Built with KELVARAN_ABORT_ON_BROKEN_RULE,
// so a broken rule of the connection's own stops the run like any crash. Build, seed and run it as
// tests/fuzz/README.md shows.

#include "lib/http/body_budget.hpp"
#include "lib/http/h2_connection.hpp"
#include "lib/http/router.hpp"
#include "lib/http/server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kelvaran;
namespace asio = boost::asio;
using Outcome = http::Outcome;

struct World {
    asio::io_context io{1};
    http::Router router;
    http::ServerSettings settings;
    // The same on a loopback listener, which refuses requests for foreign host names.
    http::ServerSettings loopbackSettings;
    http::BodyBudget budget{4096};  // room for four whole bodies: a fifth at once gets 503

    World() {
        // Small limits, so that inputs reach them.
        settings.bodyLimit = 1024;
        settings.headerLimit = 2048;
        settings.timeout = std::chrono::seconds(1);
        settings.bodyProgress = 512;
        loopbackSettings = settings;
        loopbackSettings.loopbackListener = true;
        router.add("GET", http::Literal{"/"}, [](http::Request&) -> asio::awaitable<Outcome> {
            co_return http::answerHtml("<p>home</p>");
        });
        router.add("POST", http::Literal{"/echo"}, [](http::Request& r) -> asio::awaitable<Outcome> {
            co_return http::rawBodyOwned(std::string(r.body), "application/octet-stream");
        });
        // Larger than the initial flow-control window.
        router.add("GET", http::Literal{"/big"}, [](http::Request&) -> asio::awaitable<Outcome> {
            co_return http::rawBodyOwned(std::string(100000, 'b'), "application/octet-stream");
        });
        // Answers after one turn of the event loop, so that a reset or the end of the input can
        // find it running.
        router.add("GET", http::Literal{"/yield"}, [](http::Request&) -> asio::awaitable<Outcome> {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_return http::answerHtml("yielded");
        });
    }
};

void fail(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    // An odd first byte puts the connection on a loopback listener.
    const bool loopback = size > 0 && (data[0] & 1) != 0;
    if (size > 0) {
        ++data;
        --size;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair");
    // The client's bytes are all in the socket before the connection reads, then the client
    // stops sending; inputs are far smaller than the socket's buffer.
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = ::send(fds[1], data + written, size - written, MSG_NOSIGNAL);
        if (n <= 0) fail("send");
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    asio::ip::tcp::socket socket(world.io);
    socket.assign(asio::ip::tcp::v4(), fds[0]);
    http::serveHttp2(std::move(socket), std::string(http::http2Preface), world.router,
                     loopback ? world.loopbackSettings : world.settings, world.budget);
    world.io.run();
    world.io.restart();
    ::close(fds[1]);
    if (world.budget.used() != 0) {
        std::fprintf(stderr, "the connection ended holding %zu bytes of the body budget\n", world.budget.used());
        std::abort();
    }
    return 0;
}
