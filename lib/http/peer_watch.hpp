#pragma once
// Whether an HTTP/1.1 client is still there while its request's handler runs.
//
// The watch belongs to one connection, whose session coroutine is spawned with `sessionSlot()`
// bound: when the client goes (it closes the connection, shuts its sending side, resets it, or
// the connection fails), the watch emits terminal cancellation on that slot, so the handler,
// which runs inside the session's coroutine, is cancelled where it waits. What the client sends
// meanwhile (the next request of a pipelining client) is read into the session's buffer and
// served as usual afterwards; beyond `limit` bytes there the watch reads no more, and stops.
//
// The watch begins once the handler has first suspended, so a handler that answers without
// suspending is not watched at all. Work that must finish whatever the client does is started with
// the session's cancellation off (see WhenClientGoes): the watch then only tells that the answer
// is for no one. Everything runs on the connection's one I/O thread: the watch reads what is there
// without waiting, then waits for the socket to become readable, until `stop`.

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelvaran::http {

class PeerWatch : public std::enable_shared_from_this<PeerWatch> {
public:
    // The slot to bind to the session's coroutine.
    boost::asio::cancellation_slot sessionSlot() { return gone_.slot(); }

    // Watches while a handler runs; `socket` and `buffer` must stay until `stop`.
    void start(boost::asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer, std::size_t limit);
    // Ends the watch; true when the client has gone (nothing is to be written to it).
    bool stop();

private:
    enum class Seen { Nothing, Gone, Full };
    // Reads what the client has sent, without waiting.
    Seen drain();
    void awaitReadable();
    // Reads what is there and waits for more, unless this watch has ended.
    void look(std::uint64_t generation);

    boost::asio::cancellation_signal gone_;
    boost::asio::cancellation_signal stopWaiting_;
    boost::asio::ip::tcp::socket* socket_ = nullptr;
    boost::beast::flat_buffer* buffer_ = nullptr;
    std::size_t limit_ = 0;
    std::uint64_t generation_ = 0;  // one per watch; a wait of an earlier one does nothing
    bool watching_ = false;
    bool waiting_ = false;
    bool left_ = false;
};

}  // namespace kelvaran::http
