/*
 * Starts balance-sim as a child whose standard output is a pipe, in one of two ways. One runs it
 * to its end and returns both streams; the other keeps it running and takes the first line it
 * prints as the device path. Both share one setup and differ in where standard error goes.
 */
#include "tests/support/balance_sim_process.h"

#include <stdexcept>

namespace pesecom::test {

namespace {

constexpr std::chrono::seconds kStartLimit{5};

ChildSetup BalanceSim(const std::vector<std::string>& arguments, ErrorOutput error) {
    return {.program = PESECOM_BALANCE_SIM_PATH,
            .arguments = arguments,
            .environment = CurrentEnvironment(),
            .output = Output::Pipe,
            .output_file = {},
            .error = error};
}

}  // namespace

ProcessRun RunBalanceSim(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds time_limit) {
    ChildProcess process(BalanceSim(arguments, ErrorOutput::Collected));
    return process.Finish(time_limit);
}

// The output stays open after the path, so that the simulator never writes into a
// closed pipe.
BalanceSimProcess::BalanceSimProcess(const std::vector<std::string>& arguments)
    : ChildProcess(BalanceSim(arguments, ErrorOutput::Inherited)) {
    // A failed wait means either that time ran out or that the output ended, so the clock is read
    // again afterwards to tell which.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    if (!WaitForOutputLines(1, kStartLimit)) {
        const bool in_time = std::chrono::steady_clock::now() < deadline;
        const int exit_code = Kill();
        throw std::runtime_error(in_time
                                     ? "balance-sim ended (exit code " + std::to_string(exit_code) +
                                           ") before printing its device path"
                                     : "balance-sim printed no device path within 5 s");
    }
    device_path_ = OutputSoFar().substr(0, OutputSoFar().find('\n'));
}

// Runs before the base destructor, which would send SIGKILL at once without the grace that Stop
// gives.
BalanceSimProcess::~BalanceSimProcess() {
    Stop();
}

}  // namespace pesecom::test
