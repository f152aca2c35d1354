#include "bench/system_call_counter.h"

#include <linux/perf_event.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace pesecom::bench {
namespace {

std::optional<uint64_t> SystemCallTracepoint() {
    for (const char* tracing : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        std::ifstream file(std::string(tracing) + "/events/raw_syscalls/sys_enter/id");
        uint64_t value = 0;
        if (file >> value) {
            return value;
        }
    }
    return std::nullopt;
}

std::string ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path == nullptr ? "" : path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::string candidate = directory;
        candidate.append("/").append(name);
        if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::vector<std::string> LinesOf(const std::string& file) {
    std::ifstream input(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    return lines;
}

// strace marks where the work begins and ends by a call the work never makes.
constexpr const char* kMarkerCall = "getppid(";

void Mark() {
    syscall(SYS_getppid);
}

}  // namespace

SystemCallCounter::SystemCallCounter() {
    const std::optional<uint64_t> id = SystemCallTracepoint();
    if (id) {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_TRACEPOINT;
        attributes.size = sizeof(attributes);
        attributes.config = *id;
        tracepoint_fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
    }
    if (tracepoint_fd_ >= 0) {
        how_ = "the kernel's tracepoint for system calls";
        return;
    }
    strace_ = ProgramOnPath("strace");
    const std::string why_not =
        id ? "perf_event_open refused (needs root or perf_event_paranoid -1)"
           : "no tracepoint for system calls (tracefs not mounted)";
    how_ = strace_.empty() ? why_not + ", and no strace"
                           : "strace, in readings of their own (" + why_not + ")";
}

SystemCallCounter::~SystemCallCounter() {
    if (tracepoint_fd_ >= 0) {
        close(tracepoint_fd_);
    }
}

std::optional<SystemCalls> SystemCallCounter::CountOf(const std::function<void()>& work) const {
    if (tracepoint_fd_ < 0) {
        return strace_.empty() ? std::nullopt : CountWithStrace(work);
    }
    const std::optional<uint64_t> before = TracepointCount();
    work();
    const std::optional<uint64_t> after = TracepointCount();
    if (!before || !after) {
        return std::nullopt;
    }
    // Less the read that fetched the second count.
    return SystemCalls{*after - *before - 1, {}};
}

std::optional<uint64_t> SystemCallCounter::TracepointCount() const {
    uint64_t count = 0;
    if (read(tracepoint_fd_, &count, sizeof(count)) != sizeof(count)) {
        return std::nullopt;
    }
    return count;
}

// strace follows the calling thread alone, into a file, from the moment it has attached:
// the thread marks until the file shows a mark, then marks the work's start and its end.
// The calls between the last two marks are the work's.
std::optional<SystemCalls> SystemCallCounter::CountWithStrace(
    const std::function<void()>& work) const {
    const ScratchDirectory scratch;
    const std::string trace = (scratch.Path() / "calls").string();
    const auto thread = static_cast<pid_t>(syscall(SYS_gettid));
    test::ChildSetup setup;
    setup.program = strace_;
    setup.arguments = {"-o", trace, "-p", std::to_string(thread)};
    setup.environment = test::CurrentEnvironment();
    setup.lifetime = test::Lifetime::EndsWithStarter;
    test::ChildProcess strace(setup);
    // Another thread looks for the mark: the file's own reads, followed, would grow it as
    // fast as they read it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<bool> attached{false};
    std::thread watcher([&trace, &attached, limit] {
        while (!attached && std::chrono::steady_clock::now() < limit) {
            for (const std::string& line : LinesOf(trace)) {
                if (line.starts_with(kMarkerCall)) {
                    attached = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    while (!attached && std::chrono::steady_clock::now() < limit) {
        Mark();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    watcher.join();
    if (!attached) {
        return std::nullopt;
    }
    Mark();
    work();
    Mark();
    strace.SendSignal(SIGINT);
    // strace writes out what it followed as it detaches.
    if (!strace.WaitForExit(std::chrono::seconds(10))) {
        return std::nullopt;
    }

    const std::vector<std::string> lines = LinesOf(trace);
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with(kMarkerCall)) {
            marks.push_back(i);
        }
    }
    if (marks.size() < 2) {
        return std::nullopt;
    }
    SystemCalls calls;
    for (std::size_t i = marks[marks.size() - 2] + 1; i < marks.back(); ++i) {
        // Signals delivered and the like are no calls.
        if (lines[i].starts_with("---") || lines[i].starts_with("+++")) {
            continue;
        }
        ++calls.total;
        ++calls.by_name[lines[i].substr(0, lines[i].find('('))];
    }
    return calls;
}

}  // namespace pesecom::bench
