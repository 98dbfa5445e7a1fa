#include "lib/http/server.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/body_budget.hpp"
#include "lib/http/h2_connection.hpp"
#include "lib/http/listen.hpp"
#include "lib/http/peer_watch.hpp"
#include "lib/http/request_answer.hpp"
#include "lib/http/request_framing.hpp"
#include "lib/http/request_origin.hpp"
#include "lib/http/request_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>

namespace kelvaran::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);

// Why a request could not be read, as the answer it gets; nothing when the connection is simply
// gone (closed, reset or timed out).
std::optional<Answer> readFailureAnswer(const boost::system::error_code& ec) {
    if (ec == bhttp::error::header_limit) return plainAnswer(431, "Request Header Fields Too Large");
    if (ec == bhttp::error::body_limit) return plainAnswer(413, "Payload Too Large");
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return std::nullopt;
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) {
        return plainAnswer(400, "Bad Request");
    }
    return std::nullopt;
}

// Reads the request's head as soon as it is whole: its target becomes `request`'s path and query.
// Gives the answer the request is refused with before any of its body is read, or nothing when it
// may go on: a head framed ambiguously (400, 501), a target that is no URL or has a scheme but is
// no http or https URL naming a host (400), a Host that names another host than an absolute-form
// target (400), or a request from another website or for a foreign host name (403). Each check
// walks the head's few fields in order rather than looking names up in its index: on the path of
// every request that is the cheaper way.
std::optional<Answer> readHead(const bhttp::request_header<>& head, bool loopbackListener, Request& request) {
    if (unsigned fault = framingFault(head, head.version())) {
        return plainAnswer(fault, fault == 501 ? "Not Implemented" : "Bad Request");
    }
    const auto target = targetAuthority(head.target());
    if (!target || !splitTarget(head.target(), request)) return plainAnswer(400, "Bad Request");
    OriginFacts facts{head.method_string(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    for (const auto& field : head) {
        std::optional<std::string_view>* first = nullptr;
        switch (field.name()) {
            case bhttp::field::host: first = &facts.host; break;
            case bhttp::field::origin: first = &facts.origin; break;
            case bhttp::field::sec_fetch_site: first = &facts.fetchSite; break;
            default: break;
        }
        if (first && !*first) *first = field.value();
    }
    if (*target) {
        facts.authority = (*target)->authority;
        facts.scheme = (*target)->scheme;
    }
    const OriginVerdict verdict = judgeOrigin(facts, loopbackListener);
    if (verdict != OriginVerdict::Allowed) return originRefusal(verdict);
    return std::nullopt;
}

}  // namespace

struct Server::Impl {
    Router router;
    ServerSettings settings;
    std::optional<BodyBudget> budget;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::unique_ptr<tcp::acceptor> acceptor;

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> session(tcp::socket socket, std::shared_ptr<PeerWatch> watch);
    asio::awaitable<void> closeAfter(beast::tcp_stream& stream);
    asio::awaitable<std::optional<Answer>> answerWhilePresent(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                             Request& request, PeerWatch& watch);
    asio::awaitable<bool> servedAsHttp2(beast::tcp_stream& stream, beast::flat_buffer& buffer);
    asio::awaitable<bool> write(beast::tcp_stream& stream, const Answer& answer, bool head, bool keepAlive,
                                unsigned version);
};

Server::Server(int listenFd, Router router, ServerSettings settings) : impl_(std::make_unique<Impl>()) {
    impl_->router = std::move(router);
    impl_->settings = settings;
    impl_->settings.loopbackListener = boundToLoopback(listenFd);
    impl_->budget.emplace(settings.bodyBudget);
    unsigned threads = settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
    // One context per I/O thread: a connection lives on one thread and the threads share no queue.
    for (unsigned i = 0; i < threads; ++i) {
        impl_->contexts.push_back(std::make_unique<asio::io_context>(1));
        impl_->guards.push_back(asio::make_work_guard(*impl_->contexts.back()));
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&local), &length);
    impl_->acceptor = std::make_unique<tcp::acceptor>(*impl_->contexts.front());
    impl_->acceptor->assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listenFd);
    asio::co_spawn(*impl_->contexts.front(), impl_->acceptLoop(), asio::detached);
}

Server::~Server() {
    stop();
    // Connections still open are dropped with their contexts.
    impl_->acceptor.reset();
}

void Server::run() {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i) {
        threads.emplace_back([ctx = impl_->contexts[i].get()] { ctx->run(); });
    }
    impl_->contexts.front()->run();
    for (auto& t : threads) t.join();
}

void Server::stop() {
    for (auto& ctx : impl_->contexts) ctx->stop();
}

asio::awaitable<void> Server::Impl::acceptLoop() {
    std::size_t next = 0;
    asio::steady_timer pause(acceptor->get_executor());
    for (;;) {
        auto& target = *contexts[next];
        next = (next + 1) % contexts.size();
        auto [ec, socket] = co_await acceptor->async_accept(target, awaitTuple);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors or memory: wait a moment instead of spinning; the connections
            // already open keep being served.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(awaitTuple);
            continue;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto executor = socket.get_executor();
        // The session's coroutine follows the watch of its client (see answerWhilePresent).
        auto watch = std::make_shared<PeerWatch>();
        asio::co_spawn(executor, session(std::move(socket), watch),
                       asio::bind_cancellation_slot(watch->sessionSlot(), [watch](std::exception_ptr) {}));
    }
}

asio::awaitable<void> Server::Impl::session(tcp::socket socket, std::shared_ptr<PeerWatch> watch) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    if (co_await servedAsHttp2(stream, buffer)) co_return;
    for (;;) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(settings.headerLimit));
        parser.body_limit(settings.bodyLimit);

        // The body's share of the process's budget, held until the request is answered.
        BodyBudget::Claim claim(*budget);
        bool refused = false;
        Request request;

        // One deadline for the whole head.
        stream.expires_after(settings.timeout);
        auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, awaitTuple);
        if (!ec) {
            // Refused before the body is read (or a 100 Continue asks for it); the connection is
            // not kept: the body, if any, is not read to find where the next request begins.
            if (auto refusal = readHead(parser.get(), settings.loopbackListener, request)) {
                const bool head = parser.get().method() == bhttp::verb::head;
                if (co_await write(stream, *refusal, head, false, 11)) co_await closeAfter(stream);
                co_return;
            }
        }
        if (!ec && !parser.is_done()) {
            // An announced body is claimed whole before any of it is read (or asked for).
            const auto announced = parser.content_length();
            refused = announced && !claim.cover(*announced);
            auto expect = parser.get()[bhttp::field::expect];
            if (!refused && !expect.empty() && beast::iequals(expect, "100-continue")) {
                static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                stream.expires_after(settings.timeout);
                auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(goOn), awaitTuple);
                if (wec) co_return;
            }
            // The timeout starts again only after each `bodyProgress` bytes.
            std::size_t sinceStep = 0;
            stream.expires_after(settings.timeout);
            while (!refused && !ec && !parser.is_done()) {
                std::tie(ec, n) = co_await bhttp::async_read_some(stream, buffer, parser, awaitTuple);
                sinceStep += n;
                if (sinceStep >= settings.bodyProgress) {
                    sinceStep = 0;
                    stream.expires_after(settings.timeout);
                }
                // A body of no announced length is claimed as it grows.
                if (!ec && !announced) refused = !claim.cover(parser.get().body().size());
            }
        }
        if (refused) {
            const Answer unavailable = plainAnswer(503, "Service Unavailable");
            if (co_await write(stream, unavailable, false, false, 11)) co_await closeAfter(stream);
            co_return;
        }
        if (ec) {
            if (auto answer = readFailureAnswer(ec)) {
                if (co_await write(stream, *answer, false, false, 11)) co_await closeAfter(stream);
            }
            co_return;
        }

        // `request` has its path and query from the head; the rest comes from the parsed message.
        auto& message = parser.get();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        const bool head = message.method() == bhttp::verb::head;
        const bool keepAlive = message.keep_alive();
        const unsigned version = message.version();
        request.headers.reserve(std::distance(message.begin(), message.end()));
        for (const auto& field : message) {
            request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
        }
        request.body = std::move(message.body());

        // Work that must finish whatever the client does starts with cancellation off, so that
        // no await on the way to its handler can throw a cancellation; the watch still tells
        // whether anyone is there for the answer.
        if (router.finishes(request)) {
            co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
        }
        std::optional<Answer> answer = co_await answerWhilePresent(stream, buffer, request, *watch);
        if (!answer) co_return;  // the client has gone: nothing is written
        if (!co_await write(stream, *answer, head, keepAlive, version)) co_return;
        if (!keepAlive) {
            co_await closeAfter(stream);
            co_return;
        }
    }
}

// The router's answer, or nothing when the client went away before it was ready. While the
// handler runs the connection is watched: when the peer closes it (an end of stream counts, as
// in common servers, though a client could still be reading after a half-close), resets it or it
// fails, the handler's coroutine (the session's own) gets terminal cancellation (which a route
// marked to finish does not follow), and its answer, once it ends, is dropped. The watch has no
// time limit: a slow handler is not the client's stall.
asio::awaitable<std::optional<Answer>> Server::Impl::answerWhilePresent(beast::tcp_stream& stream,
                                                                          beast::flat_buffer& buffer,
                                                                          Request& request, PeerWatch& watch) {
    watch.start(stream.socket(), buffer, settings.headerLimit);
    Answer answer = co_await answerRequest(router, request);
    const bool gone = watch.stop();
    // The next request starts with the session's own cancellation state, whatever the session or
    // the handler made of it and whether or not it was cancelled.
    co_await asio::this_coro::reset_cancellation_state();
    if (gone) co_return std::nullopt;
    co_return answer;
}

// A connection that begins with the HTTP/2 preface goes to the HTTP/2 side; true when it did (or
// ended before its first bytes told). The bytes read to tell stay in `buffer` for HTTP/1.1.
asio::awaitable<bool> Server::Impl::servedAsHttp2(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
    for (;;) {
        std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
        switch (matchHttp2Preface(seen)) {
            case PrefaceMatch::No: co_return false;
            case PrefaceMatch::Complete:
                serveHttp2(stream.release_socket(), std::string(seen), router, settings, *budget);
                co_return true;
            case PrefaceMatch::Partial: break;
        }
        stream.expires_after(settings.timeout);
        // As small as the HTTP/1.1 reader's own first read, so a silent connection holds no more.
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(512), awaitTuple);
        if (ec) co_return true;
        buffer.commit(n);
    }
}

asio::awaitable<bool> Server::Impl::write(beast::tcp_stream& stream, const Answer& answer, bool head, bool keepAlive,
                                          unsigned version) {
    std::string headText = answerHead(answer, keepAlive, version);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(headText), asio::buffer(answer.bodyView())};
    if (head) buffers[1] = asio::const_buffer();
    stream.expires_after(settings.timeout);
    auto [ec, n] = co_await asio::async_write(stream, buffers, awaitTuple);
    co_return !ec;
}

// Ends a connection politely: no more sending, then what the peer still sends is read and dropped
// for a short while, so that the answer is not lost to a reset.
asio::awaitable<void> Server::Impl::closeAfter(beast::tcp_stream& stream) {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 4096> scratch;
    stream.expires_after(std::chrono::seconds(2));
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), awaitTuple);
        if (ec) break;
    }
    stream.socket().close(ignored);
}

void raiseOpenFilesLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace kelvaran::http
