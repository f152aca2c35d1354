/*
 * Starts a program with fork and execve, gathers its output with poll and read, and reaps it with
 * waitpid. The constructor returns only after exec has succeeded, and throws otherwise. From then
 * on Collect alone reads the output: it appends to run_ and closes each end that finishes, while
 * the waits for text and Finish loop over it. exit_code_ stays empty until the process is reaped;
 * once it is set, pid_ is neither signalled nor waited for, since the system may reuse the number.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "tools/common/pseudo_terminal.h"

namespace pesecom::test {

namespace {

using Clock = std::chrono::steady_clock;

// The pause between two waitpid attempts, since waitpid itself takes no time limit.
constexpr std::chrono::milliseconds kReapInterval{2};

std::runtime_error SystemError(const std::string& doing) {
    return std::runtime_error(doing + ": " + std::strerror(errno));
}

// Both ends close on exec, so a started program keeps only the copies made for its standard
// streams and holds no stray end that would delay the end of the output.
std::array<int, 2> MakePipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw SystemError("pipe2");
    }
    return ends;
}

int OpenForWriting(const std::string& path, int flags) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        throw SystemError(path);
    }
    return fd;
}

// A copy of `fd` that outlives the object holding it.
int Duplicate(int fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw SystemError("fcntl F_DUPFD_CLOEXEC");
    }
    return copy;
}

// [0] is read by the test (-1 when nothing is), [1] becomes the child's standard output.
std::array<int, 2> OutputEnds(Output destination, const std::string& output_file) {
    switch (destination) {
        case Output::File:
            return {-1, OpenForWriting(output_file, O_CREAT | O_TRUNC)};
        case Output::AppendedFile:
            return {-1, OpenForWriting(output_file, O_CREAT | O_APPEND)};
        case Output::Terminal: {
            // What the program writes arrives unchanged. Once the child's copy of the device
            // side is the last, its end reads as the end of the output.
            const PseudoTerminal terminal(PseudoTerminal::DeviceSide::HeldRaw);
            if (!terminal.Opened()) {
                throw std::runtime_error("pseudo-terminal: " + terminal.Error());
            }
            return {Duplicate(terminal.MasterFd()), Duplicate(terminal.DeviceFd())};
        }
        case Output::Full:
            return {-1, OpenForWriting("/dev/full", 0)};
        case Output::ClosedPipe: {
            const std::array<int, 2> ends = MakePipe();
            // With no read end left, the child's write raises SIGPIPE, or fails with EPIPE if it
            // ignores that signal.
            close(ends[0]);
            return {-1, ends[1]};
        }
        case Output::Pipe:
            break;
    }
    return MakePipe();
}

// The pointers lead into `words`, which must outlive them unchanged. The null at the end is how
// execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// An exit status comes back as it is; death by SIGKILL (9) gives 128 + 9 = 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Never negative, because poll takes a negative timeout as no limit at all. Rounds down: 0.6 ms
// left gives 0.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void CloseIfOpen(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace

ChildProcess::ChildProcess(const ChildSetup& setup) {
    const std::array<int, 2> output = OutputEnds(setup.output, setup.output_file);
    // An error[1] of -1 leaves the child with the test's own standard error.
    std::array<int, 2> error{-1, -1};
    if (setup.error == ErrorOutput::Collected) {
        error = MakePipe();
    } else if (setup.error == ErrorOutput::WithOutput) {
        error[1] = output[1];
    }
    // The argument and environment lists are built before the fork, because allocating in the
    // child of a process with threads could deadlock.
    std::vector<std::string> words{setup.program};
    words.insert(words.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<std::string> environment = setup.environment;
    const std::vector<char*> argv = Pointers(words);
    const std::vector<char*> envp = Pointers(environment);
    // The child writes exec's errno here; the pipe closes unread when exec succeeds.
    const std::array<int, 2> report = MakePipe();

    // The death signal covers only a starter that ends after prctl. If it was already gone by
    // then, getppid in the child no longer matches this id and the child gives up instead of
    // living on.
    const pid_t starter = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec in a process with threads.
        const bool ready = (setup.lifetime == Lifetime::UntilStopped ||
                            (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == starter)) &&
                           dup2(output[1], STDOUT_FILENO) >= 0 &&
                           (error[1] < 0 || dup2(error[1], STDERR_FILENO) >= 0);
        // The copies dup2 makes do not close on exec, so the standard streams stay while the
        // original descriptors go.
        if (ready) {
            execve(setup.program.c_str(), argv.data(), envp.data());
        }
        const int failure = errno;
        (void)!write(report[1], &failure, sizeof(failure));
        // Unlike exit, this neither runs the test's exit handlers nor flushes its copied stdio
        // buffers a second time.
        _exit(127);
    }
    // Saved first, since the close calls below may change errno.
    const int fork_error = errno;
    // The read below sees the end of the pipe only when this write end is closed too.
    close(report[1]);
    // With ErrorOutput::WithOutput both names hold one descriptor, which must be closed only once.
    if (error[1] != output[1]) {
        CloseIfOpen(error[1]);
    }
    // While the test held this end, the output would never read as ended.
    close(output[1]);
    output_fd_ = output[0];
    error_fd_ = error[0];
    int failure = pid_ < 0 ? fork_error : 0;
    if (pid_ > 0) {
        ssize_t count = -1;
        while ((count = read(report[0], &failure, sizeof(failure))) < 0 && errno == EINTR) {
        }
        // A whole int means that the child failed before or in exec, so it is reaped here; an
        // empty read means that exec closed the pipe.
        if (count == static_cast<ssize_t>(sizeof(failure))) {
            waitpid(pid_, nullptr, 0);
        } else {
            failure = 0;
        }
    }
    close(report[0]);
    if (failure != 0) {
        // The destructor does not run for an object whose constructor throws, so the ends are
        // closed here.
        CloseIfOpen(output_fd_);
        CloseIfOpen(error_fd_);
        exit_code_ = 127;
        throw std::runtime_error("cannot start " + setup.program + ": " + std::strerror(failure));
    }
}

ChildProcess::~ChildProcess() {
    if (!exit_code_) {
        Kill();
    }
    CloseIfOpen(output_fd_);
    CloseIfOpen(error_fd_);
}

bool ChildProcess::Collect(std::chrono::milliseconds limit) {
    if (output_fd_ < 0 && error_fd_ < 0) {
        return false;
    }
    // poll skips negative descriptors and leaves their revents 0, so an ended or uncollected
    // stream needs no special case.
    std::array<pollfd, 2> fds{pollfd{output_fd_, POLLIN, 0}, pollfd{error_fd_, POLLIN, 0}};
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(limit.count()));
    // A timeout or an interrupted poll is not the end of the output; the callers check their own
    // deadline.
    if (ready <= 0) {
        return true;
    }
    std::array<int*, 2> owners{&output_fd_, &error_fd_};
    std::array<std::string*, 2> texts{&run_.standard_output, &run_.standard_error};
    std::array<char, 4096> chunk{};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Any event counts, not just POLLIN: a hang-up may come without data, and only the read
        // then shows the end.
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        const ssize_t count = read(fds[i].fd, chunk.data(), chunk.size());
        if (count > 0) {
            texts[i]->append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            // Reading a pseudo-terminal's master fails with EIO once the device side is closed, so
            // an error other than these two also ends the stream.
            close(*owners[i]);
            *owners[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::CollectUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) {
    // `done` is tested before the clock, so text already collected satisfies the wait even with a
    // limit of 0.
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline ||
            !Collect(std::chrono::milliseconds(MillisecondsUntil(deadline)))) {
            return false;
        }
    }
    return true;
}

// Counts newlines, so an unfinished last line does not count: "a\nb" holds one line.
bool ChildProcess::WaitForOutputLines(std::size_t lines, std::chrono::milliseconds limit) {
    return CollectUntil(
        [&] {
            return static_cast<std::size_t>(std::count(run_.standard_output.begin(),
                                                       run_.standard_output.end(), '\n')) >= lines;
        },
        limit);
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    return CollectUntil([&] { return run_.standard_error.find(text) != std::string::npos; }, limit);
}

bool ChildProcess::WaitUntilBlocking(int signal_number, std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    // The mask in /proc keeps signal n at bit n - 1: SIGTERM (15) is 0x4000.
    const uint64_t bit = uint64_t{1} << (signal_number - 1);
    while (Clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigBlk:") &&
                (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
        // With no descriptors, poll merely sleeps, here for 5 ms before the status is read afresh.
        poll(nullptr, 0, 5);
    }
    return false;
}

void ChildProcess::SendSignal(int signal_number) const {
    if (!exit_code_) {
        kill(pid_, signal_number);
    }
}

// Tries waitpid at least once, so a limit of 0 still reaps a process that has ended.
std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!exit_code_) {
        int status = 0;
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        if (reaped == pid_) {
            exit_code_ = ExitCodeOf(status);
        } else if (reaped < 0 && errno != EINTR) {
            // The status cannot be had any more, as when there is no such child; recording -1 ends
            // this and later waits.
            exit_code_ = -1;
        } else if (Clock::now() >= deadline) {
            break;
        } else {
            poll(nullptr, 0, static_cast<int>(kReapInterval.count()));
        }
    }
    return exit_code_;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!exit_code_) {
        SendSignal(SIGTERM);
        SendSignal(SIGCONT);
        WaitForExit(grace);
    }
    return exit_code_ ? *exit_code_ : Kill();
}

// If the process had already exited unreaped, the signal changes nothing and waitpid yields its
// own status. The wait needs no limit, as SIGKILL cannot be caught or blocked.
int ChildProcess::Kill() {
    if (!exit_code_) {
        kill(pid_, SIGKILL);
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        exit_code_ = reaped == pid_ ? ExitCodeOf(status) : -1;
    }
    return *exit_code_;
}

ProcessRun ChildProcess::Finish(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    // Output is drained before waiting for the exit, because a child blocked on a full pipe would
    // never get to end. Both steps share one deadline.
    while (Clock::now() < deadline &&
           Collect(std::chrono::milliseconds(MillisecondsUntil(deadline)))) {
    }
    const std::optional<int> exit_code =
        WaitForExit(std::chrono::milliseconds(MillisecondsUntil(deadline)));
    run_.exit_code = exit_code ? *exit_code : Kill();
    return run_;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

}  // namespace pesecom::test
