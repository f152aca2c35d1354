#include "tests/support/balance_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>

namespace pesecom::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStartLimit{5};
constexpr std::chrono::seconds kStopGrace{2};
constexpr std::chrono::milliseconds kReapInterval{2};

class Pipe {
  public:
    Pipe() {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
        }
        read_end_ = ends[0];
        write_end_ = ends[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        CloseWriteEnd();
        if (read_end_ >= 0) {
            close(read_end_);
        }
    }

    int read_end() const { return read_end_; }
    int write_end() const { return write_end_; }
    // Hands the read end over to the caller, who closes it.
    int ReleaseReadEnd() { return std::exchange(read_end_, -1); }
    void CloseWriteEnd() {
        if (write_end_ >= 0) {
            close(write_end_);
            write_end_ = -1;
        }
    }

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

// Starts the simulator with its standard output, and its standard error unless
// `error_fd` is -1, sent to the given descriptors.
pid_t Spawn(const std::vector<std::string>& arguments, int output_fd, int error_fd) {
    std::vector<std::string> words{PESECOM_BALANCE_SIM_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    if (error_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
    }
    pid_t pid = -1;
    const int status =
        posix_spawn(&pid, PESECOM_BALANCE_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        throw std::runtime_error(std::string("cannot start " PESECOM_BALANCE_SIM_PATH ": ") +
                                 std::strerror(status));
    }
    return pid;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

std::optional<int> ReapBefore(pid_t pid, Clock::time_point deadline) {
    while (true) {
        int status = 0;
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            return ExitCodeOf(status);
        }
        if (reaped < 0 && errno != EINTR) {
            return -1;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kReapInterval);
    }
}

int KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitCodeOf(status);
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what the descriptors deliver until `done` holds, every one has reached its
// end, or `deadline` passes. Returns false when the deadline ended it.
template <typename Done>
bool ReadUntil(std::span<const int> fds, std::span<std::string* const> texts,
               Clock::time_point deadline, Done done) {
    std::vector<pollfd> open;
    for (const int fd : fds) {
        open.push_back(pollfd{fd, POLLIN, 0});
    }
    std::array<char, 4096> chunk{};
    while (!done()) {
        bool any_open = false;
        for (const pollfd& entry : open) {
            any_open = any_open || entry.fd >= 0;
        }
        if (!any_open) {
            return true;
        }
        const int ready = poll(open.data(), open.size(), MillisecondsUntil(deadline));
        if (ready == 0) {
            return false;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (open[i].fd < 0 || open[i].revents == 0) {
                continue;
            }
            const ssize_t count = read(open[i].fd, chunk.data(), chunk.size());
            if (count > 0) {
                texts[i]->append(chunk.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                open[i].fd = -1;
            }
        }
    }
    return true;
}

}  // namespace

SimRun RunBalanceSim(const std::vector<std::string>& arguments,
                     std::chrono::milliseconds time_limit) {
    const Clock::time_point deadline = Clock::now() + time_limit;
    Pipe output;
    Pipe error;
    const pid_t pid = Spawn(arguments, output.write_end(), error.write_end());
    output.CloseWriteEnd();
    error.CloseWriteEnd();

    SimRun run;
    const std::array<int, 2> fds{output.read_end(), error.read_end()};
    const std::array<std::string*, 2> texts{&run.standard_output, &run.standard_error};
    ReadUntil(fds, texts, deadline, [] { return false; });
    const std::optional<int> exit_code = ReapBefore(pid, deadline);
    run.exit_code = exit_code ? *exit_code : KillAndReap(pid);
    return run;
}

BalanceSimProcess::BalanceSimProcess(const std::vector<std::string>& arguments) {
    Pipe output;
    pid_ = Spawn(arguments, output.write_end(), -1);
    output.CloseWriteEnd();

    std::string printed;
    const std::array<int, 1> fds{output.read_end()};
    const std::array<std::string*, 1> texts{&printed};
    const bool in_time = ReadUntil(fds, texts, Clock::now() + kStartLimit,
                                   [&printed] { return printed.find('\n') != std::string::npos; });
    const std::size_t end_of_line = printed.find('\n');
    if (end_of_line == std::string::npos) {
        const int exit_code = KillAndReap(pid_);
        throw std::runtime_error(in_time
                                     ? "balance-sim ended (exit code " + std::to_string(exit_code) +
                                           ") before printing its device path"
                                     : "balance-sim printed no device path within 5 s");
    }
    device_path_ = printed.substr(0, end_of_line);
    // Kept open so that the simulator never writes into a closed pipe.
    output_fd_ = output.ReleaseReadEnd();
}

BalanceSimProcess::~BalanceSimProcess() {
    Stop();
    close(output_fd_);
}

void BalanceSimProcess::SendSignal(int signal_number) const {
    if (!exit_code_) {
        kill(pid_, signal_number);
    }
}

std::optional<int> BalanceSimProcess::WaitForExit(std::chrono::milliseconds limit) {
    if (!exit_code_) {
        exit_code_ = ReapBefore(pid_, Clock::now() + limit);
    }
    return exit_code_;
}

int BalanceSimProcess::Stop() {
    if (!exit_code_) {
        kill(pid_, SIGTERM);
        exit_code_ = ReapBefore(pid_, Clock::now() + kStopGrace);
    }
    if (!exit_code_) {
        exit_code_ = KillAndReap(pid_);
    }
    return *exit_code_;
}

}  // namespace pesecom::test
