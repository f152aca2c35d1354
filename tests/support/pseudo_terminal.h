// A pseudo-terminal pair for tests: the slave stands in for a serial device, the
// master is the far end of its line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace pesecom {

class PseudoTerminal {
  public:
    // Opens the master and unlocks the slave. On failure Opened() is false and Error()
    // tells why.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] bool Opened() const { return master_fd_ >= 0; }
    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] const std::string& SlavePath() const { return slave_path_; }
    // -1 once the master is closed.
    [[nodiscard]] int MasterFd() const { return master_fd_; }

    // Closes the master now: the slave then behaves as a device that has vanished.
    void CloseMaster();

    // Writes all of bytes to the master; false if it could not.
    bool WriteToMaster(std::string_view bytes) const;

    // Reads from the master until count bytes have arrived or timeout has passed, and
    // returns what arrived.
    [[nodiscard]] std::string ReadFromMaster(size_t count, std::chrono::milliseconds timeout) const;

  private:
    int master_fd_ = -1;
    std::string slave_path_;
    std::string error_;
};

}  // namespace pesecom
