/*
 * Turns SIGINT and SIGTERM into a result of the wait they interrupt. The constructor installs the
 * handler, blocks both signals and derives the mask that ppoll uses while it waits. Wait reports
 * an interruption as Stopped, and SleepUntil repeats Wait without descriptors until its deadline.
 */
#include "tools/balance_sim/stop_signals.h"

#include <cerrno>
#include <ctime>

#include "tools/common/time_until.h"

namespace pesecom::sim {

namespace {

// Only there so that the signal interrupts ppoll instead of ending the process; the
// interruption itself is the message.
extern "C" void OnStopSignal(int /*signal_number*/) {}

}  // namespace

StopSignals::StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    sigset_t stop_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGINT);
    sigaddset(&stop_set, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_set, &wait_mask_);
    // The mask from before may already block the two signals, inherited from the parent process;
    // taking them out lets them in during ppoll regardless.
    sigdelset(&wait_mask_, SIGINT);
    sigdelset(&wait_mask_, SIGTERM);
}

WaitResult StopSignals::Wait(std::span<pollfd> fds,
                             std::optional<Clock::time_point> deadline) const {
    timespec timeout{};
    if (deadline) {
        timeout = TimeUntil(*deadline);
    }
    // ppoll swaps the mask and starts waiting in one step, so a signal already pending ends this
    // call instead of being missed.
    const int ready = ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, &wait_mask_);
    if (ready > 0) {
        return WaitResult::Ready;
    }
    if (ready == 0) {
        return WaitResult::TimedOut;
    }
    return errno == EINTR ? WaitResult::Stopped : WaitResult::Failed;
}

WaitResult StopSignals::SleepUntil(Clock::time_point deadline) const {
    while (Clock::now() < deadline) {
        const WaitResult result = Wait({}, deadline);
        if (result == WaitResult::Stopped || result == WaitResult::Failed) {
            return result;
        }
    }
    return WaitResult::Ready;
}

}  // namespace pesecom::sim
