// Runs the balance-sim tool from a test: as a balance that serves a pseudo-terminal
// while the test talks to it, or once to completion to look at its output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pesecom::test {

// Runs balance-sim with `arguments` until it exits; kills it once `time_limit` has
// passed. For what it does before serving: help, usage errors.
ProcessRun RunBalanceSim(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds time_limit = std::chrono::seconds(10));

// A balance-sim serving its terminal, its commentary on the test's standard error.
class BalanceSimProcess : public ChildProcess {
  public:
    // Starts balance-sim with `arguments` and waits (5 s at most) for the device path
    // it prints first. Throws std::runtime_error when it cannot start, exits early or
    // prints no path in time; the process is gone by then.
    explicit BalanceSimProcess(const std::vector<std::string>& arguments);
    BalanceSimProcess(const BalanceSimProcess&) = delete;
    BalanceSimProcess& operator=(const BalanceSimProcess&) = delete;
    // Stops the process as Stop() does, if it still runs.
    ~BalanceSimProcess();

    // The device side of the simulator's pseudo-terminal, for the test to open.
    [[nodiscard]] const std::string& DevicePath() const { return device_path_; }

  private:
    std::string device_path_;
};

}  // namespace pesecom::test
