// The handlers of one HTTP/2 connection: how many run, the strike rule that tells a client which
// opens and resets streams faster than their handlers end to calm down, and the cancellation of
// handlers whose client has gone.

#include "lib/http/h2_handler_admission.hpp"
#include "lib/http/h2_running_handlers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvaran::http {
namespace {

// A client's streams, driven as the connection drives them, with handlers that end only when the
// test ends them (slow ones, such as a store write that finishes after a reset).
class Handlers : public ::testing::Test {
protected:
    BodyBudget budget{1 << 20};
    HandlerAdmission admission;
    RunningHandlers handlers;
    std::vector<std::shared_ptr<Stream>> running;  // started and not ended, oldest first
    std::int32_t nextId = 1;

    // A request arrives whole: its handler starts, or the stream is refused (nullptr).
    std::shared_ptr<Stream> request() {
        auto stream = std::make_shared<Stream>(nextId, budget, std::chrono::steady_clock::now());
        nextId += 2;
        if (!admission.admit(handlers.count(), handlers.closedEarly())) return nullptr;
        EXPECT_TRUE(stream->state.handle());
        handlers.started(stream);
        running.push_back(stream);
        return stream;
    }
    // The client resets the stream while its handler runs.
    void reset(const std::shared_ptr<Stream>& stream) {
        handlers.streamClosed(stream);
        stream->state.close();
        handlers.cancelGone();
    }
    // HEADERS then RST_STREAM, as a client that abandons a request sends them; whether the stream
    // was admitted.
    bool requestAndReset() {
        auto stream = request();
        if (stream) reset(stream);
        return stream != nullptr;
    }
    void endOldest() {
        handlers.ended(*running.front());
        running.erase(running.begin());
    }
};

TEST_F(Handlers, APagesRequestsAbandonedAtOnceNeverEndTheConnection) {
    // 200 requests each reset at once, while none of their handlers has ended yet: the first 128
    // run, the rest are refused, and the client is not told to calm down.
    int admitted = 0;
    for (int i = 0; i < 200; ++i) admitted += requestAndReset() ? 1 : 0;
    EXPECT_EQ(admitted, 128);
    EXPECT_FALSE(admission.calm());

    // Once the handlers have ended, the connection serves as before.
    while (!running.empty()) endOldest();
    EXPECT_FALSE(handlers.any());
    EXPECT_NE(request(), nullptr);
    EXPECT_FALSE(admission.calm());
}

TEST_F(Handlers, AResetFloodIsToldToCalmDownAtTheStrikeLimit) {
    // 128 handlers run for reset streams; every stream after them is a strike, and the 128th
    // strike ends the connection.
    for (int i = 0; i < 128 + 127; ++i) requestAndReset();
    EXPECT_FALSE(admission.calm());
    requestAndReset();
    EXPECT_TRUE(admission.calm());
    EXPECT_EQ(running.size(), 128u);
}

TEST_F(Handlers, ARefusalIsAStrikeOnlyWhileResetStreamsHoldHalfTheHandlers) {
    struct Case {
        int reset;     // of the 128 running handlers, those whose stream the client has reset
        int refusals;  // streams refused after them
        bool calm;
    };
    const std::vector<Case> cases = {
        {0, 1000, false},  // a client whose live requests are slow is refused, never ended
        {63, 1000, false},
        {64, 127, false},
        {64, 128, true},
        {128, 128, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reset << " reset, " << c.refusals << " refused");
        HandlerAdmission judge;
        RunningHandlers live;
        std::vector<std::shared_ptr<Stream>> streams;
        for (int i = 0; i < 128; ++i) {
            ASSERT_TRUE(judge.admit(live.count(), live.closedEarly()));
            streams.push_back(std::make_shared<Stream>(2 * i + 1, budget, std::chrono::steady_clock::now()));
            ASSERT_TRUE(streams.back()->state.handle());
            live.started(streams.back());
        }
        for (int i = 0; i < c.reset; ++i) live.streamClosed(streams[i]);
        for (int i = 0; i < c.refusals; ++i) EXPECT_FALSE(judge.admit(live.count(), live.closedEarly()));
        EXPECT_EQ(judge.calm(), c.calm);
    }
}

TEST_F(Handlers, AnAdmittedStreamStartsTheStrikesOver) {
    for (int i = 0; i < 128 + 127; ++i) requestAndReset();
    // One handler ends: the next stream runs, and the strikes count from nothing again.
    endOldest();
    EXPECT_TRUE(requestAndReset());
    for (int i = 0; i < 127; ++i) EXPECT_FALSE(requestAndReset());
    EXPECT_FALSE(admission.calm());
    EXPECT_FALSE(requestAndReset());
    EXPECT_TRUE(admission.calm());
}

TEST_F(Handlers, HandlersWhoseClientHasGoneAreCancelledOnceAndOnlyWhenAsked) {
    std::vector<int> cancelled(4, 0);
    std::vector<std::shared_ptr<Stream>> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(request());
        streams.back()->cancel.slot().assign([&cancelled, i](boost::asio::cancellation_type type) {
            if (type == boost::asio::cancellation_type::terminal) ++cancelled[i];
        });
    }
    // Closed inside a session call: cancelled only once the connection asks, after the call.
    handlers.streamClosed(streams[0]);
    streams[0]->state.close();
    EXPECT_EQ(cancelled, (std::vector<int>{0, 0, 0, 0}));
    handlers.cancelGone();
    handlers.cancelGone();
    EXPECT_EQ(cancelled, (std::vector<int>{1, 0, 0, 0}));

    // A stream closed once its answer is out has no handler left to cancel.
    ASSERT_TRUE(streams[1]->state.answer());
    handlers.streamClosed(streams[1]);
    handlers.ended(*streams[1]);
    handlers.cancelGone();
    EXPECT_EQ(cancelled, (std::vector<int>{1, 0, 0, 0}));

    // The connection ends: every handler still running is cancelled, each once.
    handlers.ended(*streams[2]);
    handlers.cancelAll();
    EXPECT_EQ(cancelled, (std::vector<int>{1, 0, 0, 1}));
}

}  // namespace
}  // namespace kelvaran::http
