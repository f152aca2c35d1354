// acqhost: the acquisition host. Loads a library by file name, reads its function
// directory and calls the functions listed there. Run with --help for the usage.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/command_line/host_options.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/commands/commands.h"

int main(int argc, char** argv) {
    using namespace pesecom::acqhost;
    // A reader that goes away then shows as a failed write, which acqhost notices after
    // completing its files, rather than as a signal that ends it on the spot.
    signal(SIGPIPE, SIG_IGN);
    StandardOutput out(STDOUT_FILENO);
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Outcome<HostOptions> options = ParseHostOptions(arguments);
    if (!options.Ok()) {
        std::cerr << "acqhost: " << options.Reason() << "\n"
                  << "Run 'acqhost --help' for the usage.\n";
        return kExitUsage;
    }
    if (options->help) {
        const Outcome<std::string> usage = UsageText();
        if (!usage.Ok()) {
            std::cerr << "acqhost: " << usage.Reason() << "\n";
            return kExitFailure;
        }
        out.Write(*usage);
        return StatusAfterOutput(kExitOk, out);
    }
    return StatusAfterOutput(RunCommand(*options, out), out);
}
