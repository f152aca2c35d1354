// One reading at a time on a thread of its own. A reading blocks its caller for up to
// the library's 3 s time-out; on this thread it leaves the main thread free to keep the
// view's clock going and to answer a signal at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "host_side/wake_event.h"
#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

// What one call of the library gave: its value, and what the balance replied, as the
// library's trace of the call shows it.
struct LibraryReading {
    double value = 0.0;
    BalanceReply reply;
};

struct WorkerReading {
    std::chrono::system_clock::time_point commanded;  // just before the library was called
    LibraryReading reading;
};

class ReadingWorker {
  public:
    // Starts the worker's thread, which takes no signal; `read` calls the library once
    // and reads its trace, and runs on that thread only.
    static Outcome<std::unique_ptr<ReadingWorker>> Make(std::function<LibraryReading()> read);
    // Waits for a reading under way, then ends the thread.
    ~ReadingWorker();
    ReadingWorker(const ReadingWorker&) = delete;
    ReadingWorker& operator=(const ReadingWorker&) = delete;

    // Starts one reading; the one before must have been collected.
    void Start();

    // Readable once the reading started has ended.
    [[nodiscard]] int DoneDescriptor() const { return done_.Descriptor(); }

    // The reading that has ended.
    WorkerReading Collect();

  private:
    ReadingWorker(std::function<LibraryReading()> read, WakeEvent done);

    void Serve();

    std::function<LibraryReading()> read_;
    WakeEvent done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool start_ = false;
    bool quit_ = false;
    WorkerReading result_;
    std::thread thread_;
};

}  // namespace pesecom::acqhost
