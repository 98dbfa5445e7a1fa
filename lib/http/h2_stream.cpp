/*
 * Gathers header fields as they arrive, then turns the whole block into a routable request or an
 * early refusal. `readHead` consumes `path`, so it is meant to run once, after the last
 * `keepField`.
 */
#include "lib/http/h2_stream.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/request_origin.hpp"
#include "lib/http/request_target.hpp"

namespace kelvaran::http {

void Stream::keepField(std::string_view name, std::string_view value) {
    if (name == ":method") {
        request.method = value;
    } else if (name == ":path") {
        path = std::string(value);
    } else if (name == ":authority") {
        authority = std::string(value);
    } else if (name == ":scheme") {
        scheme = value;
    } else if (!name.starts_with(':')) {
        request.headers.push_back({std::string(name), std::string(value)});
    }
}

std::optional<Answer> Stream::readHead(bool loopbackListener) {
    // The order matters: `*path` is read only after the first check has passed, so that check has
    // to refuse a missing path.
    if (!servedH2Target(request.method, scheme, path) || !splitTarget(*path, request)) {
        return plainAnswer(400, "Bad Request");
    }
    // Moved only now that `splitTarget` has read it.
    request.target = std::move(*path);
    path.reset();
    // A view into `authority`, which must stay unchanged while the origin is judged.
    const auto host = authority ? std::optional<std::string_view>(*authority) : std::nullopt;
    const OriginVerdict verdict =
        judgeOrigin({request.method, request.header("host"), request.header("origin"),
                     request.header("sec-fetch-site"), host, scheme},
                    loopbackListener);
    if (verdict != OriginVerdict::Allowed) return originRefusal(verdict);
    return std::nullopt;
}

}  // namespace kelvaran::http
