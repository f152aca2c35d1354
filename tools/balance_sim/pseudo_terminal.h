// The pseudo-terminal the simulated balance sits on: the simulator works the master
// side, the program under test opens the device side by its path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pesecom::sim {

class PseudoTerminal {
  public:
    // A new terminal in raw mode, its master non-blocking. On failure: nullopt, with
    // the failed step and the system's reason in `error`.
    static std::optional<PseudoTerminal> Open(std::string& error);

    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&&) = delete;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    int master() const { return master_; }
    const std::string& device_path() const { return device_path_; }

    // Bytes written to the master that nobody has yet read from the device side.
    std::size_t PendingForDevice() const;

    // Closes both sides held here; whoever still has the device open sees a hang-up.
    void Close();

  private:
    PseudoTerminal(int master, int own_device, std::string device_path);

    int master_;
    // Held open so that the master never reads end-of-file or EIO while the program
    // under test has the device closed, and so that the raw mode set here persists.
    int own_device_;
    std::string device_path_;
};

}  // namespace pesecom::sim
