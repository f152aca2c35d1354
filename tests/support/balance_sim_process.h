// Runs the balance-sim tool from a test: as a balance that serves a pseudo-terminal
// while the test talks to it, or once to completion to look at its output. Every wait
// here has a time limit, so a misbehaving simulator fails a test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pesecom::test {

// How a finished process ended: its exit status, or 128 + the signal that ended it.
struct SimRun {
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

// Runs balance-sim with `arguments` until it exits; kills it once `time_limit` has
// passed. For what it does before serving: help, usage errors.
SimRun RunBalanceSim(const std::vector<std::string>& arguments,
                     std::chrono::milliseconds time_limit = std::chrono::seconds(10));

class BalanceSimProcess {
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
    const std::string& device_path() const { return device_path_; }

    void SendSignal(int signal_number) const;

    // The exit code (as in SimRun) once the process has ended, nullopt if it still runs
    // after `limit`.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);

    // SIGTERM, then SIGKILL if the process still runs 2 s later; returns the exit code.
    int Stop();

  private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::optional<int> exit_code_;
    std::string device_path_;
};

}  // namespace pesecom::test
