// Body admission of one HTTP/2 connection: the body limit, the connection's share, the process's
// budget, what is given back, and the pace a body must keep.

#include "lib/http/h2_body_admission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaran::http {
namespace {

using namespace std::chrono_literals;
using Verdict = BodyAdmission::Verdict;
using Clock = BodyAdmission::Clock;

ServerSettings smallSettings() {
    ServerSettings settings;
    settings.bodyLimit = 100;
    settings.bodyProgress = 10;
    settings.timeout = 1s;
    return settings;
}

TEST(BodyAdmission, AnnouncedLengths) {
    const ServerSettings settings = smallSettings();
    struct Case {
        std::string contentLength;
        std::size_t budget;
        Verdict verdict;
        std::size_t claimed;
    };
    const std::vector<Case> cases = {
        {"100", 1000, Verdict::Keep, 100},
        {"0", 1000, Verdict::Keep, 0},
        {"101", 1000, Verdict::TooLarge, 0},
        {"99999999999999999999999", 1000, Verdict::TooLarge, 0},  // no size_t holds it
        {"50", 40, Verdict::NoRoom, 0},
        {"abc", 1000, Verdict::Keep, 0},  // judged as it arrives
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentLength);
        BodyBudget budget(c.budget);
        BodyAdmission admission(settings, budget);
        StreamBody body(budget, Clock::now());
        EXPECT_EQ(admission.announce(body, c.contentLength), c.verdict);
        EXPECT_EQ(body.claim.bytes(), c.claimed);
        EXPECT_EQ(budget.used(), c.claimed);
    }
}

TEST(BodyAdmission, ChunksAgainstTheLimitTheConnectionAndTheBudget) {
    const ServerSettings settings = smallSettings();
    BodyBudget budget(150);
    BodyAdmission admission(settings, budget);
    StreamBody a(budget, Clock::now());
    StreamBody b(budget, Clock::now());

    EXPECT_EQ(admission.admit(a, 0, 90), Verdict::Keep);
    EXPECT_EQ(admission.admit(a, 90, 11), Verdict::TooLarge);  // one body over the limit
    EXPECT_EQ(admission.admit(b, 0, 61), Verdict::NoRoom);     // 90 + 61 > 150 in the process
    EXPECT_EQ(admission.admit(b, 0, 50), Verdict::Keep);
    EXPECT_EQ(admission.held(), 140u);
    EXPECT_EQ(budget.used(), 140u);

    // An early answer gives back what the body held and claimed.
    admission.letGo(a);
    EXPECT_EQ(admission.held(), 50u);
    EXPECT_EQ(budget.used(), 50u);
    EXPECT_EQ(a.held, 0u);

    // Twice the limit for the connection's bodies together: the stream that would pass it is
    // refused, whatever the budget holds.
    BodyBudget roomy(10000);
    BodyAdmission connection(settings, roomy);
    StreamBody x(roomy, Clock::now());
    StreamBody y(roomy, Clock::now());
    StreamBody z(roomy, Clock::now());
    EXPECT_EQ(connection.admit(x, 0, 100), Verdict::Keep);
    EXPECT_EQ(connection.admit(y, 0, 100), Verdict::Keep);
    EXPECT_EQ(connection.admit(z, 0, 1), Verdict::Refuse);
    // A closed stream no longer counts against the connection, but keeps its claim until its
    // request ends.
    connection.forget(x);
    EXPECT_EQ(connection.held(), 100u);
    EXPECT_EQ(roomy.used(), 200u);
    EXPECT_EQ(connection.admit(z, 0, 1), Verdict::Keep);
}

TEST(BodyAdmission, PaceAndFlooding) {
    const ServerSettings settings = smallSettings();
    BodyBudget budget(1000);
    BodyAdmission admission(settings, budget);
    const auto start = Clock::now();
    StreamBody body(budget, start);
    EXPECT_EQ(admission.due(body), start + 1s);
    // Less than `bodyProgress` bytes does not move the deadline, whenever it comes.
    admission.arrived(body, 9, start + 500ms);
    EXPECT_EQ(admission.due(body), start + 1s);
    // The step is made: the deadline starts again from when it was made.
    admission.arrived(body, 1, start + 800ms);
    EXPECT_EQ(admission.due(body), start + 1800ms);
    admission.arrived(body, 25, start + 900ms);
    EXPECT_EQ(admission.due(body), start + 1900ms);
    body.ended = true;
    EXPECT_EQ(admission.due(body), Clock::time_point::max());

    EXPECT_FALSE(admission.flooding(body));
    admission.arrived(body, 165, start);
    EXPECT_FALSE(admission.flooding(body));  // 200 received: twice the limit
    admission.arrived(body, 1, start);
    EXPECT_TRUE(admission.flooding(body));
}

}  // namespace
}  // namespace kelvaran::http
