// Counts the system calls that a piece of work makes on the calling thread: with the
// kernel's tracepoint for them where the tracing file system is mounted and kernel events
// may be opened (root, or perf_event_paranoid at -1), which costs the thread nothing;
// else with strace attached to the thread, which slows every call it makes, so that
// counted work must run apart from timed work, and names each call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace pesecom::bench {

struct SystemCalls {
    uint64_t total = 0;
    // By name, when strace counted them; empty otherwise.
    std::map<std::string, uint64_t> by_name;
};

class SystemCallCounter {
  public:
    SystemCallCounter();
    ~SystemCallCounter();
    SystemCallCounter(const SystemCallCounter&) = delete;
    SystemCallCounter& operator=(const SystemCallCounter&) = delete;

    [[nodiscard]] bool Counts() const { return tracepoint_fd_ >= 0 || !strace_.empty(); }
    // Whether counting slows the work down, so that it cannot be timed at once.
    [[nodiscard]] bool SlowsTheWork() const { return tracepoint_fd_ < 0 && !strace_.empty(); }
    // How the calls are counted, or why they are not.
    [[nodiscard]] const std::string& How() const { return how_; }

    // The calls that `work` makes on the calling thread; nothing when they cannot be
    // counted.
    [[nodiscard]] std::optional<SystemCalls> CountOf(const std::function<void()>& work) const;

  private:
    [[nodiscard]] std::optional<uint64_t> TracepointCount() const;
    [[nodiscard]] std::optional<SystemCalls> CountWithStrace(
        const std::function<void()>& work) const;

    int tracepoint_fd_ = -1;
    std::string strace_;  // the program's path, when it is the way to count
    std::string how_;
};

}  // namespace pesecom::bench
