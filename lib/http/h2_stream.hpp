#pragma once
// One HTTP/2 request stream as its connection keeps it, from its first header to its close.

#include "lib/http/h2_answer.hpp"
#include "lib/http/h2_body_admission.hpp"
#include "lib/http/h2_stream_state.hpp"
#include "lib/http/router.hpp"

#include <boost/asio/cancellation_signal.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaran::http {

struct Stream {
    std::int32_t id;
    StreamState state;
    Request request;
    std::optional<std::string> path;  // :path, which a CONNECT lacks
    std::optional<std::string> authority;
    std::string scheme;
    std::size_t headerBytes = 0;  // the header list size so far
    StreamBody body;
    OutgoingAnswer out;
    // Bound to the handler's coroutine (unless its work must finish whatever the client does):
    // terminal cancellation when the client has gone while the handler runs.
    boost::asio::cancellation_signal cancel;
    bool gone = false;       // the stream closed while its handler ran
    bool cancelled = false;  // `cancel` has been emitted

    Stream(std::int32_t id, BodyBudget& budget, std::chrono::steady_clock::time_point now)
        : id(id), body(budget, now) {}

    // Keeps a field of the request's header block: :method, :path, :authority and :scheme where
    // the handler's request is made from, any other pseudo-header field not at all, the rest as the
    // request's headers.
    void keepField(std::string_view name, std::string_view value);
};

// The open streams of one connection, by id.
using Streams = std::unordered_map<std::int32_t, std::shared_ptr<Stream>>;

// The earliest time by which a body still coming on one of `streams` must have made its next
// `bodyProgress` bytes. A stream we have reset waits for nothing more.
std::chrono::steady_clock::time_point nextBodyDue(const Streams& streams, const BodyAdmission& bodies);

// The streams not reset by us whose bodies have stalled by `now`, and whether any other stream
// not reset by us goes on.
struct StalledBodies {
    std::vector<Stream*> streams;
    bool othersGoOn = false;
};
StalledBodies stalledBodies(const Streams& streams, const BodyAdmission& bodies,
                            std::chrono::steady_clock::time_point now);

}  // namespace kelvaran::http
