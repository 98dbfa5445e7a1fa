// The phases of an HTTP/2 request stream: every transition from every phase, allowed or refused,
// and a refused one leaves the stream where it was.

#include "lib/http/h2_stream_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kelvaran::http {
namespace {

using Phase = StreamState::Phase;

// A stream brought to `phase` through allowed transitions only.
StreamState at(Phase phase) {
    StreamState s;
    auto step = [](bool moved) { EXPECT_TRUE(moved); };
    switch (phase) {
        case Phase::Reading: break;
        case Phase::DroppingHeaders: step(s.dropHeaders()); break;
        case Phase::Handling: step(s.handle()); break;
        case Phase::Answering: step(s.handle()); step(s.answer()); break;
        case Phase::Answered: step(s.handle()); step(s.answer()); step(s.lastFrameSent()); break;
        case Phase::Reset: step(s.reset()); break;
        case Phase::Closed: s.close(); break;
    }
    EXPECT_EQ(s.phase(), phase);
    return s;
}

TEST(StreamState, AllowedAndRefusedTransitions) {
    const std::vector<Phase> phases = {Phase::Reading, Phase::DroppingHeaders, Phase::Handling, Phase::Answering,
                                       Phase::Answered, Phase::Reset, Phase::Closed};
    struct Transition {
        std::string name;
        std::function<bool(StreamState&)> move;
        Phase to;
        std::vector<Phase> from;  // the phases it may leave; any other refuses it
    };
    const std::vector<Transition> transitions = {
        {"dropHeaders", &StreamState::dropHeaders, Phase::DroppingHeaders, {Phase::Reading}},
        {"handle", &StreamState::handle, Phase::Handling, {Phase::Reading}},
        {"answer", &StreamState::answer, Phase::Answering, {Phase::Reading, Phase::DroppingHeaders, Phase::Handling}},
        {"lastFrameSent", &StreamState::lastFrameSent, Phase::Answered, {Phase::Answering}},
        {"reset", &StreamState::reset, Phase::Reset,
         {Phase::Reading, Phase::DroppingHeaders, Phase::Answering, Phase::Answered}},
    };
    for (const auto& t : transitions) {
        for (Phase from : phases) {
            SCOPED_TRACE(t.name + " from " + std::string(phaseName(from)));
            StreamState s = at(from);
            const bool allowed = std::find(t.from.begin(), t.from.end(), from) != t.from.end();
            EXPECT_EQ(t.move(s), allowed);
            EXPECT_EQ(s.phase(), allowed ? t.to : from);
        }
    }
    // The session may close a stream in any phase.
    for (Phase from : phases) {
        StreamState s = at(from);
        s.close();
        EXPECT_TRUE(s.is(Phase::Closed));
    }
}

}  // namespace
}  // namespace kelvaran::http
