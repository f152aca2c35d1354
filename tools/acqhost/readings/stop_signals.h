// What ends repeated readings from outside: Ctrl-C (SIGINT), SIGTERM (kill, a service
// stopping) and SIGHUP (the terminal closed). None of them cuts a reading short or
// leaves a file half written: they stay blocked, and the reading loop takes them from a
// signal descriptor it waits on, so that it stops after the reading under way.
#pragma once

#include <string>

namespace pesecom::acqhost {

class StopSignals {
  public:
    // Blocks the three signals in this thread; acqhost's other threads take no signal
    // at all (StartThread), so that they come to this descriptor alone.
    StopSignals();
    // The signals stay blocked for the rest of the process's life: one that comes
    // while the files are completed is dropped rather than ending acqhost there.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a stop signal is pending.
    [[nodiscard]] int Descriptor() const { return descriptor_; }

    // The pending stop signal, taken; 0 when there is none.
    int Take() const;

  private:
    int descriptor_ = -1;
};

// How the summary names the signal: "Ctrl-C", "SIGTERM" or "SIGHUP".
std::string StopSignalName(int signal_number);

}  // namespace pesecom::acqhost
