// Runs the built acqhost from a test, with the port mappings the test chooses. Every
// wait has a time limit, so a hanging acqhost fails its test instead of stalling it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pesecom::test {

struct HostRun {
    int exit_code = -1;  // 128 + the signal when one ended it
    std::string standard_output;
    std::string standard_error;
};

// Where acqhost's standard output goes: a pipe; a pseudo-terminal in raw mode, on which
// it shows what it shows a user at a terminal; /dev/full, where every write fails for
// want of space; a pipe whose reader has already gone, as after `| head`; or a file,
// created or emptied as `> FILE` does.
enum class Output : uint8_t { Pipe, Terminal, Full, ClosedPipe, File };

class AcqhostProcess {
  public:
    // Starts acqhost with `arguments` in the test's environment, less PESECOM_COM1 and
    // PESECOM_COM2, plus `settings` ("NAME=value"): a port reaches only a device the
    // test named. Throws std::runtime_error when it cannot start.
    AcqhostProcess(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings, Output output = Output::Pipe,
                   const std::string& output_file = "");
    AcqhostProcess(const AcqhostProcess&) = delete;
    AcqhostProcess& operator=(const AcqhostProcess&) = delete;
    // Kills the process if it still runs.
    ~AcqhostProcess();

    // Collects output until standard output holds `lines` complete lines; false when
    // `limit` passed or the output ended first.
    bool WaitForOutputLines(std::size_t lines, std::chrono::milliseconds limit);

    // Collects output until standard output holds `text`; false as above.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);

    // Collects output until standard error holds `text`; false as above.
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit);

    // Waits until acqhost blocks `signal_number`, as it does just before its readings
    // begin, so that a signal sent then is sure to be one it takes; false when `limit`
    // passed first.
    bool WaitUntilBlocking(int signal_number, std::chrono::milliseconds limit) const;

    void Interrupt() const;
    void SendSignal(int signal_number) const;

    // Collects the rest of the output and the exit code; kills the process once
    // `limit` has passed.
    HostRun Finish(std::chrono::milliseconds limit);

  private:
    // Reads what is ready within `limit`; false once both outputs have ended.
    bool Collect(std::chrono::milliseconds limit);

    // Collects output until `done` holds; false when `limit` passed or the output ended
    // first.
    bool CollectUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    bool reaped_ = false;
    HostRun run_;
};

// "PESECOM_COM1=DEVICE": the setting that maps pesecom1's port to DEVICE.
std::string Com1(const std::string& device);

// Runs acqhost to its end, as AcqhostProcess does.
HostRun RunAcqhost(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(20),
                   Output output = Output::Pipe, const std::string& output_file = "");

}  // namespace pesecom::test
