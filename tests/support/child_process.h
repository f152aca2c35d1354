// A program run from a test, its output collected as it comes. Every wait has a time
// limit, so a program that hangs or misbehaves fails its test instead of stalling it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pesecom::test {

// How a finished process ended and what it printed.
struct ProcessRun {
    int exit_code = -1;  // its exit status, or 128 + the signal that ended it
    std::string standard_output;
    std::string standard_error;
};

// Where the program's standard output goes: a pipe; a pseudo-terminal in raw mode, on
// which it shows what it shows a user at a terminal; /dev/full, where every write fails
// for want of space; a pipe whose reader has already gone, as after `| head`; a file,
// created or emptied as `> FILE` does; or the end of a file, as `>> FILE` does.
enum class Output : uint8_t { Pipe, Terminal, Full, ClosedPipe, File, AppendedFile };

// Where the program's standard error goes: collected; the test's own, where a program's
// running commentary stays readable beside the test's; or wherever standard output
// goes, as `2>&1` does.
enum class ErrorOutput : uint8_t { Collected, Inherited, WithOutput };

// How long the program may live: until the test stops it, or no longer than the thread
// that started it, for a server that must not outlive a test that crashed or was killed
// for running too long.
enum class Lifetime : uint8_t { UntilStopped, EndsWithStarter };

struct ChildSetup {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // the whole of it, "NAME=value"
    Output output = Output::Pipe;
    std::string output_file;  // for Output::File and Output::AppendedFile
    ErrorOutput error = ErrorOutput::Collected;
    Lifetime lifetime = Lifetime::UntilStopped;
};

class ChildProcess {
  public:
    // Starts the program. Throws std::runtime_error when it cannot start.
    explicit ChildProcess(const ChildSetup& setup);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the process if it still runs.
    ~ChildProcess();

    // Its process id, for a test to find it by in what other programs say.
    [[nodiscard]] pid_t Pid() const { return pid_; }

    // What standard output has brought so far.
    [[nodiscard]] const std::string& OutputSoFar() const { return run_.standard_output; }

    // What standard error has brought so far, when it is collected.
    [[nodiscard]] const std::string& ErrorSoFar() const { return run_.standard_error; }

    // Collects output until standard output holds `lines` complete lines; false when
    // `limit` passed or the output ended first.
    bool WaitForOutputLines(std::size_t lines, std::chrono::milliseconds limit);

    // Collects output until standard error holds `text`; false as above.
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit);

    // Waits until the program blocks `signal_number`, as a program does while it gets
    // ready to take it, so that a signal sent then is sure to be taken; false when
    // `limit` passed first.
    [[nodiscard]] bool WaitUntilBlocking(int signal_number, std::chrono::milliseconds limit) const;

    // Does nothing once the process has been reaped.
    void SendSignal(int signal_number) const;

    // The exit code once the process has ended, nullopt if it still runs after `limit`.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);

    // SIGTERM, then SIGKILL if the process still runs `grace` later; returns the exit
    // code. A process held by SIGSTOP is let go first, so that it can take the SIGTERM.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

    // SIGKILL at once; returns the exit code.
    int Kill();

    // Collects the rest of the output and the exit code; kills the process once `limit`
    // has passed.
    ProcessRun Finish(std::chrono::milliseconds limit);

  private:
    // Reads what is ready within `limit`; false once both outputs have ended.
    bool Collect(std::chrono::milliseconds limit);

    // Collects output until `done` holds; false when `limit` passed or the output ended
    // first.
    bool CollectUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    std::optional<int> exit_code_;
    ProcessRun run_;
};

// This process's environment, as "NAME=value" settings.
std::vector<std::string> CurrentEnvironment();

}  // namespace pesecom::test
