// balance-sim: a laboratory balance played on a pseudo-terminal, for the demo and the
// end-to-end tests. Run with --help for the options.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/balance_sim/balance_server.h"
#include "tools/balance_sim/device_link.h"
#include "tools/balance_sim/sim_options.h"
#include "tools/balance_sim/stop_signals.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom::sim {

namespace {

int Fail(const std::string& message) {
    std::cerr << "balance-sim: " << message << '\n';
    return kExitFailure;
}

int Run(const std::vector<std::string_view>& arguments) {
    const ParseResult parsed = ParseOptions(arguments);
    if (!parsed.error.empty()) {
        std::cerr << "balance-sim: " << parsed.error << "\n"
                  << "Run 'balance-sim --help' for the usage.\n";
        return kExitUsage;
    }
    if (parsed.help_requested) {
        std::cout << UsageText();
        return kExitOk;
    }
    if (parsed.version_requested) {
        std::cout << VersionText() << '\n';
        return kExitOk;
    }
    const SimOptions& options = parsed.options;

    // Before the terminal exists, so that a stop sent as soon as the path is known is
    // already taken as a stop.
    const StopSignals stop;

    PseudoTerminal terminal(PseudoTerminal::DeviceSide::HeldRaw);
    if (!terminal.Opened()) {
        return Fail(terminal.Error());
    }
    std::string error;
    const std::optional<DeviceLink> link =
        options.link_path.empty()
            ? std::nullopt
            : DeviceLink::Create(options.link_path, terminal.DevicePath(), error);
    if (!options.link_path.empty() && !link) {
        return Fail(error);
    }
    std::cout << terminal.DevicePath() << '\n' << std::flush;

    const ServeResult result = Serve(terminal, options, stop);
    if (result.end == ServeEnd::Failed) {
        return Fail(result.error);
    }
    return kExitOk;
}

}  // namespace

}  // namespace pesecom::sim

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return pesecom::sim::Run(arguments);
}
