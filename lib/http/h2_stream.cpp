#include "lib/http/h2_stream.hpp"

#include <algorithm>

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

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point bodyDue(const Stream& stream, const BodyAdmission& bodies) {
    return stream.state.is(StreamState::Phase::Reset) ? Clock::time_point::max() : bodies.due(stream.body);
}

}  // namespace

Clock::time_point nextBodyDue(const Streams& streams, const BodyAdmission& bodies) {
    auto due = Clock::time_point::max();
    for (const auto& [id, stream] : streams) due = std::min(due, bodyDue(*stream, bodies));
    return due;
}

StalledBodies stalledBodies(const Streams& streams, const BodyAdmission& bodies, Clock::time_point now) {
    StalledBodies found;
    for (const auto& [id, stream] : streams) {
        if (stream->state.is(StreamState::Phase::Reset)) continue;
        if (bodyDue(*stream, bodies) <= now) {
            found.streams.push_back(stream.get());
        } else {
            found.othersGoOn = true;
        }
    }
    return found;
}

}  // namespace kelvaran::http
