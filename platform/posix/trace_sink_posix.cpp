// The trace's destination on POSIX: a file that the library opens, or a descriptor that
// the host opened and names as fd:N. The host's descriptor is used as the host set it
// up, its flags untouched, so a write that could wait is first asked for with a poll
// that does not.
#include "platform/trace_sink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace pesecom {
namespace {

constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr int64_t kNanosecondsPerMicrosecond = 1'000;

// How a record reaches the destination without waiting: a file takes it at once; a pipe
// or a terminal only when a poll says it has room; a socket with a send that does not
// wait.
enum class SinkKind : uint8_t { File, Pipe, Socket, Other };

struct Sink {
    int fd = -1;
    bool owned = false;
    SinkKind kind = SinkKind::Other;
    // What the descriptor led to at open: once the host has closed it, its number may
    // come back for another file of the host's, which the trace must not write into.
    dev_t device = 0;
    ino_t inode = 0;
    // A record that went out in part leaves its line unfinished; the next one ends it
    // first, so that every record that goes out whole is a line of its own.
    bool line_open = false;
};

Sink TraceSink;

// The N of fd:N, or -1 when it is not a descriptor number.
int DescriptorNumber(std::string_view digits) {
    int fd = -1;
    const char* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, fd);
    return (error == std::errc{} && last == end) ? fd : -1;
}

SinkKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return SinkKind::File;
    }
    if (S_ISFIFO(mode)) {
        return SinkKind::Pipe;
    }
    if (S_ISSOCK(mode)) {
        return SinkKind::Socket;
    }
    return SinkKind::Other;
}

bool StillTheSink() {
    struct stat status {};
    return fstat(TraceSink.fd, &status) == 0 && status.st_dev == TraceSink.device &&
           status.st_ino == TraceSink.inode;
}

// A closed descriptor, a pipe without a reader and a hung-up line all say so here.
bool HasRoomNow(int fd) {
    pollfd request{fd, POLLOUT, 0};
    return poll(&request, 1, 0) == 1 && request.revents == POLLOUT;
}

// A pipe's reader can go between the poll and the write, and the write would then raise
// SIGPIPE, which ends a host that keeps its default action. The signal is held for the
// write and, when this write raised it, taken back before it is let through. Where the
// thread held it already, it stays the host's to take, ours merged into it.
ssize_t WriteHoldingPipeSignal(int fd, std::string_view bytes) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous) != 0) {
        return -1;
    }
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

ssize_t Put(std::string_view bytes) {
    const int fd = TraceSink.fd;
    switch (TraceSink.kind) {
        case SinkKind::File:
            return write(fd, bytes.data(), bytes.size());
        case SinkKind::Socket:
            return send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        case SinkKind::Pipe:
            // Room for one write is room for PIPE_BUF bytes, which a pipe takes at once.
            if (bytes.size() > PIPE_BUF || !HasRoomNow(fd)) {
                return -1;
            }
            return WriteHoldingPipeSignal(fd, bytes);
        case SinkKind::Other:
            break;
    }
    return HasRoomNow(fd) ? write(fd, bytes.data(), bytes.size()) : -1;
}

int64_t Microseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * kMicrosecondsPerSecond +
           static_cast<int64_t>(time.tv_nsec) / kNanosecondsPerMicrosecond;
}

}  // namespace

// The library's own file is opened without waiting (a FIFO without a reader is
// refused, not waited for) and is not handed on to programs the host runs.
bool OpenTraceSink() {
    const char* destination = std::getenv(kTraceVariable);
    if (destination == nullptr || *destination == '\0') {
        return false;
    }
    const std::string_view named(destination);
    Sink sink;
    if (named.starts_with(kDescriptorPrefix)) {
        sink.fd = DescriptorNumber(named.substr(kDescriptorPrefix.size()));
    } else {
        sink.fd =
            open(destination, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                 S_IRUSR | S_IWUSR);
        sink.owned = sink.fd >= 0;
    }
    struct stat status {};
    const int access = sink.fd >= 0 ? fcntl(sink.fd, F_GETFL) & O_ACCMODE : -1;
    if ((access != O_WRONLY && access != O_RDWR) || fstat(sink.fd, &status) != 0) {
        if (sink.owned) {
            close(sink.fd);
        }
        return false;
    }
    sink.kind = KindOf(status.st_mode);
    sink.device = status.st_dev;
    sink.inode = status.st_ino;
    TraceSink = sink;
    return true;
}

void WriteTraceSink(std::string_view record) {
    if (TraceSink.fd < 0 || record.empty() || !StillTheSink()) {
        return;
    }
    if (TraceSink.line_open) {
        if (Put("\n") != 1) {
            return;
        }
        TraceSink.line_open = false;
    }
    const ssize_t written = Put(record);
    TraceSink.line_open = written > 0 && static_cast<std::size_t>(written) < record.size();
}

void CloseTraceSink() {
    if (TraceSink.owned) {
        close(TraceSink.fd);
    }
    TraceSink = Sink{};
}

TraceInstant ReadTraceClock() {
    timespec wall{};
    timespec steady{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &steady);
    return {Microseconds(wall), Microseconds(steady)};
}

}  // namespace pesecom
