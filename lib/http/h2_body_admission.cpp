/*
 * Judges one connection's request bodies by size and pace. Each chunk goes through `arrived` for
 * its pace, then `admit` for its room; `letGo` and `forget` take a body's bytes back out of the
 * shared total `held_`. `due` gives the deadline that `nextDue` and `stalled` scan for.
 */
#include "lib/http/h2_body_admission.hpp"

#include "lib/http/h2_stream.hpp"

#include <algorithm>
#include <charconv>

namespace kelvaran::http {

using Verdict = BodyAdmission::Verdict;

Verdict BodyAdmission::announce(StreamBody& body, std::string_view contentLength) {
    std::size_t announced = 0;
    auto [end, ec] = std::from_chars(contentLength.data(), contentLength.data() + contentLength.size(), announced);
    // On overflow `announced` stays 0 and would pass the limit check, so the error code is tested
    // as well.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && announced > settings_.bodyLimit)) {
        return Verdict::TooLarge;
    }
    if (ec == std::errc() && !body.claim.cover(announced)) return Verdict::NoRoom;
    return Verdict::Keep;
}

void BodyAdmission::arrived(StreamBody& body, std::size_t length, Clock::time_point now) {
    body.received += length;
    body.sinceStep += length;
    if (body.sinceStep >= settings_.bodyProgress) {
        // Surplus is not carried over: with a step of 1000, chunks of 600 and 900 restart the
        // count at 0, not 500.
        body.sinceStep = 0;
        body.stepStart = now;
    }
}

Verdict BodyAdmission::admit(StreamBody& body, std::size_t kept, std::size_t chunk) {
    const std::size_t size = kept + chunk;
    if (size > settings_.bodyLimit) return Verdict::TooLarge;
    if (held_ + chunk > 2 * settings_.bodyLimit) return Verdict::Refuse;
    if (!body.claim.cover(size)) return Verdict::NoRoom;
    // Counted after every check has passed, so a refused chunk leaves both counters unchanged.
    held_ += chunk;
    body.held += chunk;
    return Verdict::Keep;
}

void BodyAdmission::letGo(StreamBody& body) {
    forget(body);
    body.claim.release();
}

void BodyAdmission::forget(StreamBody& body) {
    held_ -= body.held;
    // Zeroed so that `forget` at stream close, after an earlier `letGo`, subtracts nothing twice.
    body.held = 0;
}

BodyAdmission::Clock::time_point BodyAdmission::due(const StreamBody& body) const {
    if (body.ended) return Clock::time_point::max();
    return body.stepStart + settings_.timeout;
}

namespace {

bool resetByUs(const Stream& stream) { return stream.state.is(StreamState::Phase::Reset); }

}  // namespace

BodyAdmission::Clock::time_point BodyAdmission::nextDue(const Streams& streams) const {
    auto next = Clock::time_point::max();
    for (const auto& [id, stream] : streams) {
        if (!resetByUs(*stream)) next = std::min(next, due(stream->body));
    }
    return next;
}

BodyAdmission::Stalled BodyAdmission::stalled(const Streams& streams, Clock::time_point now) const {
    Stalled found;
    for (const auto& [id, stream] : streams) {
        if (resetByUs(*stream)) continue;
        // An ended body is due at `max()`, so its stream counts as going on.
        if (due(stream->body) <= now) {
            found.streams.push_back(stream.get());
        } else {
            found.othersGoOn = true;
        }
    }
    return found;
}

}  // namespace kelvaran::http
