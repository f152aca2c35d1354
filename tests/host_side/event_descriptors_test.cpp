// The descriptors a program waits on beside others, as each OS's implementation must
// give them: a wake event readable from a wake until the wake-ups are taken, and the
// stop signals taken from theirs one by one, without a handler.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "host_side/stop_signals.h"
#include "host_side/wake_event.h"

namespace pesecom {
namespace {

bool Readable(int descriptor) {
    pollfd request{descriptor, POLLIN, 0};
    return poll(&request, 1, 0) == 1 && (request.revents & POLLIN) != 0;
}

TEST(WakeEventTest, ReadableFromAWakeUntilTheWakeUpsAreTaken) {
    for (const bool non_blocking : {false, true}) {
        SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
        std::optional<WakeEvent> made(std::in_place, non_blocking);
        ASSERT_TRUE(made->Made()) << std::strerror(made->Error());
        // The descriptor goes with the event when it moves, and stays open when what it
        // moved from goes.
        const WakeEvent event = std::move(*made);
        made.reset();
        EXPECT_FALSE(Readable(event.Descriptor()));
        event.Wake();
        event.Wake();
        EXPECT_TRUE(Readable(event.Descriptor()));
        // One take takes both.
        event.Take();
        EXPECT_FALSE(Readable(event.Descriptor()));
        if (non_blocking) {
            // With none to take, it returns at once.
            event.Take();
        }
        event.Wake();
        EXPECT_TRUE(Readable(event.Descriptor()));
    }
}

TEST(WakeEventTest, ABlockingTakeWaitsForTheWakeUp) {
    const WakeEvent event(false);
    ASSERT_TRUE(event.Made()) << std::strerror(event.Error());
    const auto start = std::chrono::steady_clock::now();
    std::thread waker([&event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.Wake();
    });
    event.Take();
    const auto waited = std::chrono::steady_clock::now() - start;
    waker.join();
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_FALSE(Readable(event.Descriptor()));
}

TEST(StopSignalsTest, EachStopSignalIsTakenFromTheDescriptor) {
    const StopSignals signals;
    ASSERT_GE(signals.Descriptor(), 0);
    EXPECT_FALSE(Readable(signals.Descriptor()));
    EXPECT_EQ(signals.Take(), 0);
    // Sent to the process, as from outside: held for the descriptor, ending nothing.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(kill(getpid(), number), 0);
        EXPECT_TRUE(Readable(signals.Descriptor()));
        EXPECT_EQ(signals.Take(), number);
        EXPECT_FALSE(Readable(signals.Descriptor()));
    }
}

}  // namespace
}  // namespace pesecom
