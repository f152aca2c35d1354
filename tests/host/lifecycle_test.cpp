#include "host/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "balance/serial_port.h"
#include "builds/build_identity.h"
#include "host/exports.h"
#include "platform/library_services.h"
#include "tests/doubles/recording_comm.h"
#include "tests/doubles/recording_trace.h"

namespace pesecom {
namespace {

using test::Comm;
using test::CommCall;

std::vector<std::string> Events;

// Stands for an exit procedure that the run time installed, into an empty chain, before
// the library's own.
void RuntimeExitProcedure() {
    ExitChainHead = nullptr;
    Events.push_back("runtime exit after " +
                     std::to_string(Comm().CallsOf(CommCall::Kind::Close).size()) + " close");
}

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ResetComm();
        test::ResetTrace();
        Events.clear();
        ExitChainHead = RuntimeExitProcedure;
    }
};

TEST_F(LifecycleTest, InitialisationInstallsTheExitProcedureBeforeOpeningThePort) {
    ExitProcedure head_during_open = nullptr;
    Comm().on_open = [&] { head_during_open = ExitChainHead; };

    EXPECT_EQ(LibraryInitialisation(), 1);

    // A procedure of the library's took the head before the port opened, and keeps it.
    ASSERT_NE(head_during_open, nullptr);
    EXPECT_NE(head_during_open, &RuntimeExitProcedure);
    EXPECT_EQ(ExitChainHead, head_during_open);
    ASSERT_EQ(Comm().CallsOf(CommCall::Kind::Open).size(), 1U);
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Open)[0].text, BUILD_PORT == 0 ? "COM1" : "COM2");
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::BuildDcb)[0].text, "com1:12,o,7,1");

    // It is the one that closes the port, and it puts back the procedure it displaced.
    head_during_open();
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Close).size(), 1U);
    EXPECT_EQ(ExitChainHead, &RuntimeExitProcedure);
    EXPECT_TRUE(Events.empty());
}

TEST_F(LifecycleTest, UnloadRunsTheChainNewestFirstAndClosesThePortOnce) {
    LibraryInitialisation();

    EXPECT_EQ(WEP(kWepFreeDll), 1);
    // The library's procedure ran first: the port was closed before the run time's
    // procedure, which the library's had put back at the head of the chain.
    EXPECT_EQ(Events, std::vector<std::string>{"runtime exit after 1 close"});
    EXPECT_EQ(ExitChainHead, nullptr);

    // A second WEP, the platform's after the host's own, finds the chain empty.
    EXPECT_EQ(WEP(kWepSystemExit), 1);
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Close).size(), 1U);
    EXPECT_EQ(Events.size(), 1U);
}

// A second unload on another thread while the first waits to close the port, behind a
// reading that holds it here: the second returns at once and runs nothing, neither the
// library's procedure nor the run time's, which the first runs once the port is closed.
TEST_F(LifecycleTest, AnUnloadWhileAnotherIsUnderWayDoesNothing) {
    LibraryInitialisation();
    std::unique_lock reading(PortLock);
    std::atomic<int> returned{0};
    std::vector<std::thread> unloaders;
    unloaders.reserve(2);
    for (int i = 0; i < 2; ++i) {
        unloaders.emplace_back([&returned] {
            EXPECT_EQ(WEP(kWepFreeDll), 1);
            ++returned;
        });
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (returned == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(returned, 1) << "one unload returns while the other waits for the reading";
    EXPECT_TRUE(Events.empty());
    reading.unlock();
    for (std::thread& unloader : unloaders) {
        unloader.join();
    }
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Close).size(), 1U);
    EXPECT_EQ(Events, std::vector<std::string>{"runtime exit after 1 close"});
}

// The trace is opened at load, whether the port opened or not, and closed by the library's
// exit procedure.
TEST_F(LifecycleTest, TheTraceOpensAtLoadAndClosesAtUnload) {
    test::Trace().destination = true;
    Comm().open_result = kCommAbsent;
    LibraryInitialisation();
    EXPECT_EQ(test::Trace().opens, 1);
    EXPECT_EQ(test::Trace().lines.size(), 1U);
    EXPECT_EQ(test::Trace().closes, 0);

    EXPECT_EQ(WEP(kWepFreeDll), 1);
    EXPECT_EQ(test::Trace().closes, 1);
    EXPECT_EQ(WEP(kWepSystemExit), 1);
    EXPECT_EQ(test::Trace().closes, 1);
}

TEST_F(LifecycleTest, FailedOpenStillLoadsAndStillCloses) {
    Comm().open_result = kCommAbsent;
    EXPECT_EQ(LibraryInitialisation(), 1);
    EXPECT_EQ(WEP(kWepFreeDll), 1);
    ASSERT_EQ(Comm().CallsOf(CommCall::Kind::Close).size(), 1U);
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Close)[0].id, kCommAbsent);
}

// At the end of a Windows process every other thread has been stopped; one stopped in
// the middle of a reading still holds the port's lock, as the thread here does.
TEST_F(LifecycleTest, AtProcessEndThePortClosesUnlessAStoppedReadingHoldsIt) {
    LibraryInitialisation();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread stopped_in_a_reading([&] {
        const std::scoped_lock lock(PortLock);
        holding = true;
        while (!release) {
            std::this_thread::yield();
        }
    });
    while (!holding) {
        std::this_thread::yield();
    }
    EXPECT_EQ(LibraryTerminationAtProcessEnd(), 1);
    release = true;
    stopped_in_a_reading.join();
    EXPECT_TRUE(Comm().CallsOf(CommCall::Kind::Close).empty());
    EXPECT_TRUE(Events.empty());

    EXPECT_EQ(LibraryTerminationAtProcessEnd(), 1);
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Close).size(), 1U);
    EXPECT_EQ(Events, std::vector<std::string>{"runtime exit after 1 close"});
}

}  // namespace
}  // namespace pesecom
