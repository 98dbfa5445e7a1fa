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
#include <optional>
#include <string>
#include <string_view>

namespace kelvaran::http {

struct Stream {
    std::int32_t id;
    StreamState state;
    Request request;
    std::optional<std::string> path;  // :path, which a CONNECT lacks; moved to the request's target
    // ":authority": the request's host, handed to the handler as "host" where it sent none
    std::optional<std::string> authority;
    std::string scheme;
    std::size_t headerBytes = 0;  // the header list size so far
    StreamBody body;
    OutgoingAnswer out;
    // Bound to the handler's coroutine (unless its work must finish whatever the client does):
    // terminal cancellation when the client has gone while the handler runs.
    boost::asio::cancellation_signal cancel;
    bool closedEarly = false;  // the stream closed while its handler ran (the client reset it)
    // The client has gone while the handler ran (its stream closed, or the connection is ending):
    // whatever the handler ends with is answered to no one. Set once, as `cancel` is emitted; a
    // handler whose work must finish has no slot bound, is not cancelled, and runs on all the same.
    bool dropAnswer = false;

    Stream(std::int32_t id, BodyBudget& budget, std::chrono::steady_clock::time_point now)
        : id(id), body(budget, now) {}

    // Keeps a field of the request's header block: :method, :path, :authority and :scheme where
    // the handler's request is made from, any other pseudo-header field not at all, the rest as the
    // request's headers.
    void keepField(std::string_view name, std::string_view value);

    // Reads the header block once it is whole: ":path" under an http or https ":scheme" becomes
    // the request's target, path and query. Gives the answer the request is refused with before its
    // body is read, or nothing: 400 when it names nothing this server serves (another scheme, a
    // :path that is not in origin form or is no URL, no :path at all); otherwise what the one
    // decision on its host and origin refuses (see request_origin.hpp), from ":authority" and
    // ":scheme". `loopbackListener` as in `judgeOrigin`.
    std::optional<Answer> readHead(bool loopbackListener);
};

}  // namespace kelvaran::http
