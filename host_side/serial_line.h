// For tools that talk to a serial device themselves rather than through a library: the
// device opened as the library opens its port (a terminal, claimed for this process alone
// by its exclusive mode and a flock), set to line settings in turn, and put back as it was
// found when it is closed. Never a console, nor the terminal the program runs in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_side/comm_diagnosis.h"

namespace pesecom {

enum class LineParity : uint8_t { None, Odd, Even };

// How the line frames its characters, and how fast it sends their bits.
struct LineSettings {
    uint32_t baud_rate = 0;
    uint8_t data_bits = 8;
    LineParity parity = LineParity::None;
    uint8_t stop_bits = 1;

    bool operator==(const LineSettings&) const = default;
};

// Why a device was not opened.
struct LineOpenFailure {
    // What the open met, as a diagnosis names it: the error the library's open would
    // give, the errno of the step that failed and, for a busy device, who holds it when
    // that can be told (ProblemOf tells the kind). Usable when the terminal was refused.
    CommDiagnosis met;
    std::string refused;  // a terminal refused before it was opened: what it is
};

// The terminals never to open, by their usual paths: the system console, /dev/tty (the
// calling process's own terminal, whichever it is), the virtual consoles, and the devices
// the kernel writes its console to (a serial port, on a machine without a screen).
std::vector<std::string> ConsolePaths();

// The devices the kernel's console goes to, by their paths under /dev; none when the
// kernel does not tell. The OS's part of ConsolePaths.
std::vector<std::string> KernelConsoleDevices();

// What `path` leads to when it is a terminal never to open: the same device as one of
// `consoles`, or the terminal of this process's standard input, output or error. Empty
// when it is none of them, or cannot be looked at (the open then says why).
std::string RefusedTerminal(const std::string& path, std::span<const std::string> consoles);

// What a wait for bytes brought.
struct LineRead {
    std::size_t count = 0;  // the bytes read into the buffer
    bool woken = false;     // the descriptor to wake on became readable first
    bool failed = false;    // the device failed or hung up
};

class SerialLine {
  public:
    // Opens the device at `path` as the library does: refused when RefusedTerminal names
    // it or once open it proves to be this process's controlling terminal; then it must
    // be a terminal, and this process must get its flock and its exclusive mode. Its
    // settings are kept as found, to be put back. Nothing on failure, with `failure` set.
    static std::optional<SerialLine> Open(const std::string& path, LineOpenFailure& failure,
                                          std::span<const std::string> consoles);

    // Puts the settings back as they were found, ends the exclusive mode and closes.
    ~SerialLine();
    SerialLine(SerialLine&& other) noexcept;
    SerialLine& operator=(SerialLine&&) = delete;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Raw mode with the speed and framing, as the library sets its port; false when the
    // line cannot take them.
    bool Apply(const LineSettings& settings);
    // Drops what has been received and not read yet.
    bool DiscardInput();
    // Writes all of `bytes`; false when the device refuses them.
    bool Write(std::string_view bytes);
    // Waits until bytes come, `wake` (a descriptor, or -1) becomes readable, or `wait`
    // has passed, and reads what has come into `buffer`.
    LineRead ReadWithin(std::span<char> buffer, std::chrono::milliseconds wait, int wake);
    // The settings as they were found, back on the device now; false when it refuses.
    bool PutBack();

  private:
    struct Saved;
    SerialLine(int fd, std::unique_ptr<Saved> saved);

    int fd_ = -1;
    std::unique_ptr<Saved> saved_;
};

}  // namespace pesecom
