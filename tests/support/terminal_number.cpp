#include "tests/support/terminal_number.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace pesecom {
namespace {

// N of /dev/pts/N.
unsigned long NumberOf(const std::string& device_path) {
    return std::strtoul(device_path.substr(device_path.rfind('/') + 1).c_str(), nullptr, 10);
}

}  // namespace

std::unique_ptr<PseudoTerminal> TakeTerminalNumber(const std::string& device_path) {
    const unsigned long wanted = NumberOf(device_path);
    // Whoever opens a terminal first once the number is free gets it: the rounds follow
    // each other closely, for as long as the number may still be held by the program
    // that is letting it go.
    constexpr auto kTrying = std::chrono::seconds(6);
    constexpr int kTerminalsPerRound = 512;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kTrying) {
        std::vector<std::unique_ptr<PseudoTerminal>> held;
        for (int opened = 0; opened < kTerminalsPerRound; ++opened) {
            auto terminal = std::make_unique<PseudoTerminal>();
            if (!terminal->Opened()) {
                break;
            }
            if (terminal->DevicePath() == device_path) {
                return terminal;
            }
            // Numbers come lowest first: past the one wanted, someone else holds it.
            if (NumberOf(terminal->DevicePath()) > wanted) {
                break;
            }
            held.push_back(std::move(terminal));
        }
        held.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

}  // namespace pesecom
