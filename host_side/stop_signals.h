// The signals that ask a program to stop, SIGINT (Ctrl-C), SIGTERM and SIGHUP, taken
// from a descriptor that the program waits on beside others (poll) rather than by a
// handler, so that none cuts short what the program is doing. One implementation per
// OS (linux/stop_signals_linux.cpp: a signalfd).
#pragma once

namespace pesecom {

class StopSignals {
  public:
    // Blocks the three signals in the calling thread, which threads it starts later
    // inherit; a thread started before must block them itself, or a signal may end the
    // program there. When no descriptor can be made, the signals are left as they were.
    StopSignals();
    // The signals stay blocked for the rest of the process's life: one that comes
    // after is dropped rather than ending the program.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a stop signal is pending; -1 when none could be made.
    [[nodiscard]] int Descriptor() const { return descriptor_; }

    // The pending stop signal, taken; 0 when there is none.
    int Take() const;

  private:
    int descriptor_ = -1;
};

}  // namespace pesecom
