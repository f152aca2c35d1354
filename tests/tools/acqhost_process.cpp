#include "tests/tools/acqhost_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace pesecom::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 2> kPortVariables{"PESECOM_COM1=", "PESECOM_COM2="};

std::array<int, 2> MakePipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    return ends;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view setting(*entry);
        const bool port =
            std::any_of(kPortVariables.begin(), kPortVariables.end(),
                        [setting](std::string_view v) { return setting.starts_with(v); });
        if (!port) {
            environment.emplace_back(setting);
        }
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A pseudo-terminal in raw mode: what the program writes arrives unchanged. Returns the
// master and the open slave.
std::array<int, 2> MakeRawTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name{};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name.data(), name.size()) != 0) {
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    const int slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    return {master, slave};
}

// [0] is read by the test (-1 when nothing is), [1] becomes the child's standard output.
std::array<int, 2> OutputEnds(Output destination, const std::string& output_file) {
    switch (destination) {
        case Output::File: {
            const int file =
                open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file < 0) {
                throw std::runtime_error(output_file + ": " + std::strerror(errno));
            }
            return {-1, file};
        }
        case Output::Terminal:
            return MakeRawTerminal();
        case Output::Full: {
            const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (full < 0) {
                throw std::runtime_error(std::string("/dev/full: ") + std::strerror(errno));
            }
            return {-1, full};
        }
        case Output::ClosedPipe: {
            const std::array<int, 2> ends = MakePipe();
            close(ends[0]);
            return {-1, ends[1]};
        }
        case Output::Pipe:
            break;
    }
    return MakePipe();
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

AcqhostProcess::AcqhostProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& settings, Output destination,
                               const std::string& output_file) {
    const std::array<int, 2> output = OutputEnds(destination, output_file);
    const std::array<int, 2> error = MakePipe();
    std::vector<std::string> words{ACQHOST_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = ChildEnvironment(settings);
    std::vector<char*> argv = Pointers(words);
    std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    const int status =
        posix_spawn(&pid_, ACQHOST_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    close(error[1]);
    output_fd_ = output[0];
    error_fd_ = error[0];
    if (status != 0) {
        if (output_fd_ >= 0) {
            close(output_fd_);
        }
        close(error_fd_);
        throw std::runtime_error(std::string("cannot start " ACQHOST_PATH ": ") +
                                 std::strerror(status));
    }
}

AcqhostProcess::~AcqhostProcess() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) {
        close(output_fd_);
    }
    if (error_fd_ >= 0) {
        close(error_fd_);
    }
}

bool AcqhostProcess::Collect(std::chrono::milliseconds limit) {
    std::array<pollfd, 2> fds{pollfd{output_fd_, POLLIN, 0}, pollfd{error_fd_, POLLIN, 0}};
    if (output_fd_ < 0 && error_fd_ < 0) {
        return false;
    }
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(limit.count()));
    if (ready <= 0) {
        return true;
    }
    std::array<int*, 2> owners{&output_fd_, &error_fd_};
    std::array<std::string*, 2> texts{&run_.standard_output, &run_.standard_error};
    std::array<char, 4096> chunk{};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        const ssize_t count = read(fds[i].fd, chunk.data(), chunk.size());
        if (count > 0) {
            texts[i]->append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            close(*owners[i]);
            *owners[i] = -1;
        }
    }
    return true;
}

bool AcqhostProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    return CollectUntil([&] { return run_.standard_output.find(text) != std::string::npos; },
                        limit);
}

bool AcqhostProcess::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    return CollectUntil([&] { return run_.standard_error.find(text) != std::string::npos; }, limit);
}

bool AcqhostProcess::WaitUntilBlocking(int signal_number, std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    const uint64_t bit = uint64_t{1} << (signal_number - 1);
    while (Clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigBlk:") &&
                (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
        poll(nullptr, 0, 5);
    }
    return false;
}

bool AcqhostProcess::WaitForOutputLines(std::size_t lines, std::chrono::milliseconds limit) {
    return CollectUntil(
        [&] {
            return static_cast<std::size_t>(std::count(run_.standard_output.begin(),
                                                       run_.standard_output.end(), '\n')) >= lines;
        },
        limit);
}

bool AcqhostProcess::CollectUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline ||
            !Collect(std::chrono::milliseconds(MillisecondsUntil(deadline)))) {
            return false;
        }
    }
    return true;
}

void AcqhostProcess::Interrupt() const {
    SendSignal(SIGINT);
}

void AcqhostProcess::SendSignal(int signal_number) const {
    kill(pid_, signal_number);
}

HostRun AcqhostProcess::Finish(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline &&
           Collect(std::chrono::milliseconds(MillisecondsUntil(deadline)))) {
    }
    int status = 0;
    pid_t reaped = 0;
    while (Clock::now() < deadline && (reaped = waitpid(pid_, &status, WNOHANG)) == 0) {
        poll(nullptr, 0, 5);
    }
    if (reaped != pid_) {
        kill(pid_, SIGKILL);
        reaped = waitpid(pid_, &status, 0);
    }
    reaped_ = true;
    run_.exit_code = reaped == pid_ ? ExitCodeOf(status) : -1;
    return run_;
}

std::string Com1(const std::string& device) {
    return std::string(kPortVariables[0]) + device;
}

HostRun RunAcqhost(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings, std::chrono::milliseconds limit,
                   Output output, const std::string& output_file) {
    AcqhostProcess process(arguments, settings, output, output_file);
    return process.Finish(limit);
}

}  // namespace pesecom::test
