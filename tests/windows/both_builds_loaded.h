// A fixture for the host tests: both builds loaded side by side, each with its own port,
// which was set to a speed of its own before the load. Each test loads them afresh and
// frees them at its end. Loaded is the test's own view of a loaded build: made from a
// Build, with Ready(), Name() and LoadedModule().
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "tests/windows/serial_line.h"
#include "tests/windows/simulated_balances.h"

namespace pesecom::test {

template <typename Loaded>
class BothBuildsLoaded : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const Build* build : {&kPesecom1, &kPesecom2}) {
            EXPECT_TRUE(SetLine(build->port, kSpeedBeforeLoad))
                << build->port << " takes the speed set before the load";
        }
        pesecom1_.emplace(kPesecom1);
        pesecom2_.emplace(kPesecom2);
        for (const Loaded* library : Libraries()) {
            ASSERT_TRUE(library->Ready()) << library->Name("loads with all its functions ")
                                          << library->LoadedModule().Error();
        }
    }

    std::array<Loaded*, 2> Libraries() { return {&*pesecom1_, &*pesecom2_}; }

    std::optional<Loaded> pesecom1_;
    std::optional<Loaded> pesecom2_;
};

}  // namespace pesecom::test
