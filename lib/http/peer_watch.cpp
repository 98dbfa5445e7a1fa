/*
 * Notices a client's departure while a handler runs by alternating non-blocking reads with waits
 * for readability. `start` posts the first look; each look drains the socket, then waits again,
 * ends on a full buffer, or records the departure and cancels the session. Callbacks share
 * ownership of the watch and carry a generation number, so late ones find it alive but do nothing.
 */
#include "lib/http/peer_watch.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/post.hpp>

#include <sys/socket.h>

#include <cerrno>

namespace kelvaran::http {

namespace asio = boost::asio;

void PeerWatch::start(asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer, std::size_t limit) {
    socket_ = &socket;
    buffer_ = &buffer;
    limit_ = limit;
    ++generation_;
    watching_ = true;
    left_ = false;
    // The watch begins once the handler has suspended: a handler that answers at once (an asset)
    // costs no more than this post.
    asio::post(socket.get_executor(), [self = shared_from_this(), generation = generation_] {
        self->look(generation);
    });
}

bool PeerWatch::stop() {
    watching_ = false;
    if (waiting_) {
        waiting_ = false;
        // The cancelled wait completes with an error, so its callback skips the look.
        stopWaiting_.emit(asio::cancellation_type::terminal);
    }
    socket_ = nullptr;
    buffer_ = nullptr;
    return left_;
}

PeerWatch::Seen PeerWatch::drain() {
    constexpr std::size_t readSize = 4096;
    // Tested before each read, so the buffer can pass the limit: with a limit of 8192 and 8191
    // bytes held, one more read may reach 12287.
    while (buffer_->size() < limit_) {
        const auto space = buffer_->prepare(readSize);
        const ssize_t n = ::recv(socket_->native_handle(), space.data(), space.size(), MSG_DONTWAIT);
        if (n > 0) {
            buffer_->commit(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Seen::Nothing;
        return Seen::Gone;  // the end of the stream, a reset or another failure
    }
    return Seen::Full;
}

void PeerWatch::awaitReadable() {
    waiting_ = true;
    socket_->async_wait(asio::socket_base::wait_read,
                        asio::bind_cancellation_slot(stopWaiting_.slot(),
                                                     [self = shared_from_this(), generation = generation_](
                                                         const boost::system::error_code& ec) {
                                                         if (!ec) self->look(generation);
                                                     }));
}

void PeerWatch::look(std::uint64_t generation) {
    // Must precede any use of the pointers, which `stop` nulls: a post or an already completed
    // wait can still arrive afterwards.
    if (!watching_ || generation != generation_) return;
    waiting_ = false;
    switch (drain()) {
        case Seen::Nothing: awaitReadable(); break;
        // With unread bytes left, another wait would complete at once, over and over.
        case Seen::Full: break;
        case Seen::Gone:
            left_ = true;
            gone_.emit(asio::cancellation_type::terminal);
            break;
    }
}

}  // namespace kelvaran::http
