// The library under the real dynamic loader, over the counting communications double.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/exports.h"
#include "host_side/module.h"
#include "platform/comm.h"
#include "tests/doubles/comm_log.h"
#include "tests/support/line_timing.h"

namespace pesecom {
namespace {

using test::CommLog;
using Log = std::vector<std::string>;

// The whole log after a load whose open returns 0. The number after "state" is the low byte of the
// open's result, so a failed open changes that entry.
const Log kOpenAtLoad = {"open COM1 1024 1024", "definition com1:12,o,7,1", "state 0"};

class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log and the open result outlive a test, and loading the library writes to the log,
        // so both are reset before any load.
        CommLog().clear();
        test::CommLogOpenResult() = 0;
    }
};

TEST_F(LoaderTest, PortOpensAtTheFirstLoadAndClosesAfterTheLastUnload) {
    void* first = dlopen(PESECOM_COUNTING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(first, nullptr) << dlerror();
    EXPECT_EQ(CommLog(), kOpenAtLoad);

    // The loader hands back the same handle and raises its count to two. The library's start-up
    // code does not run again, so the log must not grow.
    void* second = dlopen(PESECOM_COUNTING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(second, first);
    EXPECT_EQ(CommLog(), kOpenAtLoad);

    // Drops the count from two to one. The library stays mapped and the port open until the second
    // dlclose.
    dlclose(second);
    EXPECT_EQ(CommLog(), kOpenAtLoad);
    dlclose(first);
    Log expected = kOpenAtLoad;
    expected.emplace_back("close 0");
    EXPECT_EQ(CommLog(), expected);
}

TEST_F(LoaderTest, FailedOpenStillLoadsTimesOutReadingsAndStillCloses) {
    test::CommLogOpenResult() = kCommBusy;
    Module library(PESECOM_COUNTING_LIBRARY);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    ASSERT_EQ(CommLog().size(), 3U);
    // The state entry carries the error cut to one byte, while the close entry at the end carries
    // the code in full.
    EXPECT_EQ(CommLog()[2], "state " + std::to_string(static_cast<uint8_t>(kCommBusy & 0xFF)));

    auto* ead = reinterpret_cast<double (*)(int16_t)>(library.FindExport("EAD"));
    ASSERT_NE(ead, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ead(0), 777.0);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound gives way by one clock tick, since a wait measured in ticks can begin
    // partway through one.
    EXPECT_GE(waited, test::kReplyTimeOut - test::kClockTick);
    EXPECT_LT(waited, test::kReplyTimeOutLate);

    library.Free();
    EXPECT_EQ(CommLog().back(), "close " + std::to_string(kCommBusy));
}

TEST_F(LoaderTest, HostCallingWepItselfStillClosesThePortOnlyOnce) {
    Module library(PESECOM_COUNTING_LIBRARY);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    auto* wep = reinterpret_cast<int16_t (*)(int16_t)>(library.FindExport("WEP"));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
    EXPECT_EQ(wep(1), 1);
    library.Free();

    int closes = 0;
    for (const std::string& entry : CommLog()) {
        // rfind with position 0 matches at the start alone, which makes it a prefix test whatever
        // number follows "close".
        closes += entry.rfind("close", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace pesecom
