/*
 * Funnels each guarded transition through `move`, which compares the current phase with the
 * permitted sources and leaves it alone on a mismatch. Callers learn of a refused move only from
 * the returned false.
 */
#include "lib/http/h2_stream_state.hpp"

#include <algorithm>
#include <initializer_list>

namespace kelvaran::http {

using Phase = StreamState::Phase;

bool StreamState::dropHeaders() { return move(Phase::DroppingHeaders, {Phase::Reading}); }
bool StreamState::handle() { return move(Phase::Handling, {Phase::Reading}); }
bool StreamState::answer() {
    return move(Phase::Answering, {Phase::Reading, Phase::DroppingHeaders, Phase::Handling});
}
bool StreamState::lastFrameSent() { return move(Phase::Answered, {Phase::Answering}); }
// Handling is left out, so a stream cannot be reset while its handler runs; Reset is too, so a
// second reset returns false.
bool StreamState::reset() {
    return move(Phase::Reset, {Phase::Reading, Phase::DroppingHeaders, Phase::Answering, Phase::Answered});
}

bool StreamState::move(Phase to, std::initializer_list<Phase> from) {
    if (std::find(from.begin(), from.end(), phase_) == from.end()) return false;
    phase_ = to;
    return true;
}

std::string_view phaseName(Phase phase) {
    switch (phase) {
        case Phase::Reading: return "Reading";
        case Phase::DroppingHeaders: return "DroppingHeaders";
        case Phase::Handling: return "Handling";
        case Phase::Answering: return "Answering";
        case Phase::Answered: return "Answered";
        case Phase::Reset: return "Reset";
        case Phase::Closed: return "Closed";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new phase lacks a name.
    return "?";
}

}  // namespace kelvaran::http
