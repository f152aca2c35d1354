/*
 * Hands a blocking read to a second thread and brings its result back. Start raises a flag under
 * the mutex and notifies; Serve wakes, runs the read, stores the result and wakes the event, which
 * Collect takes before it copies the result out. There is one flag and one result, so Start and
 * Collect must alternate.
 */
#include "tools/acqhost/readings/reading_worker.h"

#include <utility>

#include "tools/acqhost/basics/threads.h"

namespace pesecom::acqhost {

ReadingWorker::ReadingWorker(std::function<LibraryReading()> read, WakeEvent done)
    : read_(std::move(read)), done_(std::move(done)) {}

Outcome<std::unique_ptr<ReadingWorker>> ReadingWorker::Make(std::function<LibraryReading()> read) {
    Outcome<WakeEvent> done = MakeWakeEvent("the readings", false);
    if (!done.Ok()) {
        return Failure{done.Reason()};
    }
    std::unique_ptr<ReadingWorker> worker(new ReadingWorker(std::move(read), std::move(*done)));
    Outcome<std::thread> thread =
        StartThread("the readings", [raw = worker.get()] { raw->Serve(); });
    if (!thread.Ok()) {
        return Failure{thread.Reason()};
    }
    worker->thread_ = std::move(*thread);
    return worker;
}

ReadingWorker::~ReadingWorker() {
    // Not joinable when Make could not start the thread: there is then nothing to end.
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
}

void ReadingWorker::Start() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        start_ = true;
    }
    wake_.notify_one();
}

WorkerReading ReadingWorker::Collect() {
    done_.Take();
    const std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

void ReadingWorker::Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return start_ || quit_; });
        // A start raised before the quit is still served; the loop then comes back here to end.
        if (quit_ && !start_) {
            return;
        }
        start_ = false;
        // Unlocked during the read, so that the destructor can set quit_ meanwhile.
        lock.unlock();
        WorkerReading reading;
        // The time the command goes to the balance, which is when it weighs.
        reading.commanded = std::chrono::system_clock::now();
        reading.reading = read_();
        lock.lock();
        result_ = reading;
        done_.Wake();
    }
}

}  // namespace pesecom::acqhost
