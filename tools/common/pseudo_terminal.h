// A pseudo-terminal pair: its device side stands in for a serial device, which a program
// opens by its path; its master is the far end of that line. The simulated balance works
// the master; tests use it as the other end of a line or as a terminal to print to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pesecom {

class PseudoTerminal {
  public:
    enum class DeviceSide : uint8_t {
        // Left to whoever opens it, with the settings of a new terminal; once the master
        // is closed, it behaves as a device that has vanished.
        Unopened,
        // Held open here in raw mode, so that the mode persists and the master never
        // reads end-of-file or EIO while nobody else has the device open. Raw and
        // without echo, the line discipline neither echoes what is written to the master
        // back to it nor turns CR into LF.
        HeldRaw,
    };

    // Opens the pair, its master non-blocking. On failure Opened() is false and Error()
    // names the step that failed and the system's reason.
    explicit PseudoTerminal(DeviceSide device_side = DeviceSide::Unopened);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] bool Opened() const { return master_fd_ >= 0; }
    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] const std::string& DevicePath() const { return device_path_; }
    // -1 once closed.
    [[nodiscard]] int MasterFd() const { return master_fd_; }
    // The device side held here: -1 when it is not held, or once closed.
    [[nodiscard]] int DeviceFd() const { return device_fd_; }

    // Bytes written to the master that nobody has read yet from the device side; 0 when
    // the device side is not held here.
    [[nodiscard]] std::size_t PendingForDevice() const;

    // Closes both sides held here: whoever still has the device open sees a hang-up.
    void Close();

    // Writes all of bytes to the master, waiting while the device side's input queue is
    // full; false if it could not.
    bool WriteToMaster(std::string_view bytes) const;

    // Reads from the master until count bytes have arrived or timeout has passed, and
    // returns what arrived.
    [[nodiscard]] std::string ReadFromMaster(std::size_t count,
                                             std::chrono::milliseconds timeout) const;

  private:
    bool Fail(const std::string& step);
    bool OpenPair();
    bool HoldDeviceRaw();

    int master_fd_ = -1;
    int device_fd_ = -1;
    std::string device_path_;
    std::string error_;
};

}  // namespace pesecom
