// The live page's parts that need no socket: the address --http takes, and the feed its
// clients take their events from.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/acqhost/http/http_address.h"
#include "tools/acqhost/http/live_feed.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(HttpAddressTest, PortAloneIsLoopbackAndAHostIsTakenAsGiven) {
    struct Case {
        std::string text;
        std::string host;
        uint16_t port;
        bool loopback;
        std::string url;
    };
    for (const Case& c : std::vector<Case>{
             {"8080", "127.0.0.1", 8080, true, "http://127.0.0.1:8080/"},
             {"0", "127.0.0.1", 0, true, "http://127.0.0.1:0/"},
             {"localhost:80", "localhost", 80, true, "http://localhost:80/"},
             {"127.1.2.3:65535", "127.1.2.3", 65535, true, "http://127.1.2.3:65535/"},
             {"[::1]:8080", "::1", 8080, true, "http://[::1]:8080/"},
             {"0.0.0.0:8080", "0.0.0.0", 8080, false, "http://0.0.0.0:8080/"},
             {"[::]:8080", "::", 8080, false, "http://[::]:8080/"},
             {"lab-pc:8080", "lab-pc", 8080, false, "http://lab-pc:8080/"},
             {"192.168.1.20:8080", "192.168.1.20", 8080, false, "http://192.168.1.20:8080/"},
         }) {
        SCOPED_TRACE(c.text);
        const Outcome<HttpAddress> address = ParseHttpAddress("--http", c.text);
        ASSERT_TRUE(address.Ok()) << address.Reason();
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(IsLoopback(*address), c.loopback);
        // PageUrl() takes the port apart from the address. Here it is the address's own, so a port
        // of 0 shows as 0.
        EXPECT_EQ(PageUrl(*address, address->port), c.url);
    }
}

TEST(HttpAddressTest, RefusesWhatIsNoHostAndPort) {
    // 65536 is one more than a port can be. "::1:8080" lacks the brackets that would tell the
    // address's colons from the one before the port.
    for (const std::string text :
         {"", "http", "65536", "-1", "+80", "8080x", " 8080", ":8080", "host:", "::1:8080",
          "[::1:8080", "[nonsense]:8080", "[]:8080", "a b:8080", "a/b:8080"}) {
        SCOPED_TRACE(text);
        const Outcome<HttpAddress> address = ParseHttpAddress("--http", text);
        ASSERT_FALSE(address.Ok());
        EXPECT_THAT(address.Reason(), HasSubstr("--http takes [HOST:]PORT"));
        // The message repeats the text as given, in quotes, so that a stray space in it can be
        // seen.
        EXPECT_THAT(address.Reason(), HasSubstr("'" + text + "'"));
    }
}

LoggedReading Reading(int i) {
    // All values follow from i, which makes a reading easy to recognise: Reading(3) is "t3" at
    // 3000 ms with 103 g.
    return LoggedReading{"t" + std::to_string(i), milliseconds(i * 1000), 100.0 + i, false, {}};
}

TEST(LiveFeedTest, AClientGetsTheKeptEventsInOrderAndOneLeftBehindIsToldSo) {
    // Keeps the last three events only. The full series of readings is held apart from them and is
    // not cut.
    LiveFeed feed(3);
    for (int i = 1; i <= 5; ++i) {
        feed.Add(Reading(i), "e" + std::to_string(i));
    }
    // Five events, three kept: a late client starts at the oldest kept.
    EXPECT_EQ(feed.OldestSeq(), 3U);
    // Sequence numbers start at 1, so with e1 and e2 dropped the oldest kept is 3. At most two are
    // asked for: e3 and e4 come, and `next` is 5, the number to ask for in the following call.
    const EventSlice late = feed.Take(feed.OldestSeq(), 2, milliseconds(0));
    EXPECT_THAT(late.events, ElementsAre("e3", "e4"));
    EXPECT_EQ(late.next, 5U);
    EXPECT_FALSE(late.lagged);
    EXPECT_FALSE(late.ended);
    // One whose next event is no longer kept has lost readings.
    EXPECT_TRUE(feed.Take(2, 10, milliseconds(0)).lagged);
    // Nothing new: the wait ends empty.
    const EventSlice none = feed.Take(6, 10, milliseconds(10));
    // 6 is one past the newest event. That is a client that is up to date, not one that lagged,
    // and the feed has not ended.
    EXPECT_TRUE(none.events.empty());
    EXPECT_FALSE(none.ended);
    // The series keeps every reading of the run.
    const std::vector<LoggedReading> all = feed.AllReadings();
    ASSERT_EQ(all.size(), 5U);
    EXPECT_EQ(all.front().timestamp, "t1");
    EXPECT_EQ(all.back().timestamp, "t5");
    // Still the first reading of the run, although its event is no longer kept.
    EXPECT_EQ(feed.Start(), "t1");
    // Ended: the last events, then the end.
    feed.End();
    // The last event and the end arrive in one slice, so a client has to handle the events before
    // it acts on `ended`.
    const EventSlice last = feed.Take(5, 10, milliseconds(1000));
    EXPECT_THAT(last.events, ElementsAre("e5"));
    EXPECT_TRUE(last.ended);
    EXPECT_TRUE(feed.Take(6, 10, milliseconds(1000)).ended);
}

}  // namespace
}  // namespace pesecom::acqhost
