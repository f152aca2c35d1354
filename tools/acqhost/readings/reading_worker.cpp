#include "tools/acqhost/readings/reading_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace pesecom::acqhost {

ReadingWorker::ReadingWorker(std::function<double()> read)
    : read_(std::move(read)), done_(eventfd(0, EFD_CLOEXEC)) {
    if (done_ < 0) {
        throw std::runtime_error("cannot make an eventfd for the readings");
    }
    thread_ = std::thread([this] { Serve(); });
}

ReadingWorker::~ReadingWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (done_ >= 0) {
        close(done_);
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
    uint64_t count = 0;
    while (read(done_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

void ReadingWorker::Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return start_ || quit_; });
        if (quit_ && !start_) {
            return;
        }
        start_ = false;
        lock.unlock();
        WorkerReading reading;
        // The time the command goes to the balance, which is when it weighs.
        reading.commanded = std::chrono::system_clock::now();
        reading.value = read_();
        lock.lock();
        result_ = reading;
        const uint64_t one = 1;
        while (write(done_, &one, sizeof(one)) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace pesecom::acqhost
