/*
 * Catches the library's trace in a pipe and turns the newest record into a BalanceReply. Prepare
 * sets up the pipe, Start takes the header line that tells how records are laid out, and
 * AfterReading takes the records. The last two both use Drain, which appends what the pipe holds
 * to pending_, and NextLine, which cuts whole lines off it and passes each to the user's copy. A
 * line that has only partly arrived stays in pending_ for the next drain.
 */
#include "tools/acqhost/replies/own_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

constexpr const char* kTraceVariable = "PESECOM_TRACE";
constexpr std::string_view kDescriptorPrefix = "fd:";

// The descriptor a destination names, as the library reads it: fd:N, or a file appended
// to and created readable by its owner alone.
struct Destination {
    int fd = -1;
    // True for a file opened here, which the destructor closes; an fd:N was open before and is
    // left open.
    bool owned = false;
    int error = 0;
};

Destination OpenDestination(std::string_view named) {
    if (named.starts_with(kDescriptorPrefix)) {
        const std::string_view digits = named.substr(kDescriptorPrefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        // The whole rest must be one number: "3x" stops at the x. from_chars accepts "-1", hence
        // the test of the sign.
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
            fd < 0) {
            return Destination{-1, false, EBADF};
        }
        // Tells whether the descriptor is open, and for writing, without writing anything to it.
        const int access = fcntl(fd, F_GETFL);
        if (access < 0) {
            return Destination{-1, false, errno};
        }
        if ((access & O_ACCMODE) == O_RDONLY) {
            return Destination{-1, false, EBADF};
        }
        return Destination{fd, false, 0};
    }
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting for one.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd =
        open(std::string(named).c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, S_IRUSR | S_IWUSR);
    return fd >= 0 ? Destination{fd, true, 0} : Destination{-1, false, errno};
}

bool IsRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

OwnTrace OwnTrace::Prepare() {
    OwnTrace trace;
    // Has to come before setenv below replaces the user's value. A destination that cannot be
    // opened is only noted; the pipe is made all the same.
    if (const char* named = std::getenv(kTraceVariable); named != nullptr && *named != '\0') {
        const Destination copy = OpenDestination(named);
        if (copy.fd < 0) {
            trace.copy_problem_ =
                SystemFailure(
                    "cannot write the trace that PESECOM_TRACE=" + EscapedText(named) + " names",
                    copy.error)
                    .reason;
        }
        trace.copy_ = copy.fd;
        trace.copy_owned_ = copy.owned;
        trace.copy_is_file_ = copy.fd >= 0 && IsRegularFile(copy.fd);
    }
    std::array<int, 2> ends{-1, -1};
    // Non-blocking at both ends: Drain stops at an empty pipe, and a write to a full one fails
    // instead of stalling the reading.
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        trace.failure_ = SystemFailure("cannot make a pipe for the library's trace", errno).reason;
        return trace;
    }
    trace.read_end_ = ends[0];
    trace.write_end_ = ends[1];
    const std::string value = std::string(kDescriptorPrefix) + std::to_string(ends[1]);
    setenv(kTraceVariable, value.c_str(), 1);
    return trace;
}

// The source is left with -1 and no ownership, so that its destructor closes nothing.
OwnTrace::OwnTrace(OwnTrace&& other) noexcept
    : read_end_(std::exchange(other.read_end_, -1)),
      write_end_(std::exchange(other.write_end_, -1)),
      failure_(std::move(other.failure_)),
      copy_(std::exchange(other.copy_, -1)),
      copy_owned_(std::exchange(other.copy_owned_, false)),
      copy_is_file_(other.copy_is_file_),
      copy_problem_(std::move(other.copy_problem_)),
      format_(other.format_),
      pending_(std::move(other.pending_)) {}

OwnTrace::~OwnTrace() {
    for (const int fd : {read_end_, write_end_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (copy_owned_) {
        close(copy_);
    }
}

Outcome<> OwnTrace::Start() {
    if (read_end_ < 0) {
        return Failure{failure_};
    }
    // Drain does not wait, so the header must be in the pipe by now.
    Drain();
    const std::optional<std::string> header = NextLine();
    if (!header) {
        return Failure{
            "the library writes no transaction trace (PESECOM_TRACE), as one built "
            "before it does not"};
    }
    Outcome<TraceFormat> format = ParseTraceHeader(*header);
    if (!format.Ok()) {
        return Failure{"the library's transaction trace " + format.Reason()};
    }
    format_ = *format;
    return {};
}

BalanceReply OwnTrace::AfterReading() {
    if (read_end_ < 0) {
        return {};
    }
    Drain();
    std::optional<TraceRecord> record;
    // Takes every waiting line and lets the last one decide. A line that does not parse empties
    // record again, so an earlier record is not passed off as this reading's.
    while (const std::optional<std::string> line = NextLine()) {
        if (format_) {
            record = ParseTraceRecord(*line, *format_);
        }
    }
    if (!record) {
        return {};
    }
    // Only received is moved from; the view passed first points into received_bytes, so the order
    // of evaluation does not matter.
    return ClassifyReply(record->received_bytes, record->reply_length, record->value,
                         std::move(record->received));
}

void OwnTrace::Drain() {
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t got = read(read_end_, chunk.data(), chunk.size());
        if (got > 0) {
            pending_.append(chunk.data(), static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Reached when the pipe is empty (EAGAIN), at its end, or on any other error.
            return;
        }
    }
}

std::optional<std::string> OwnTrace::NextLine() {
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    // Goes out with its line feed, and before the erase, since the view points into pending_.
    Copy(std::string_view(pending_).substr(0, end + 1));
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
}

// Without waiting, as the library writes its own destination: a pipe or terminal that has
// no room now loses the line.
void OwnTrace::Copy(std::string_view line) const {
    if (copy_ < 0) {
        return;
    }
    if (!copy_is_file_) {
        pollfd request{copy_, POLLOUT, 0};
        // Equal to POLLOUT, not merely containing it: a pipe whose reader has gone reports POLLERR
        // too, and writing to it would raise SIGPIPE.
        if (poll(&request, 1, 0) != 1 || request.revents != POLLOUT) {
            return;
        }
    }
    while (write(copy_, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

}  // namespace pesecom::acqhost
