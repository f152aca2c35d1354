// acqhost: the acquisition host. Loads a library by file name, reads its function
// directory and calls the functions listed there. Run with --help for the usage.
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/acqhost/commands.h"
#include "tools/acqhost/exit_status.h"
#include "tools/acqhost/host_options.h"

int main(int argc, char** argv) {
    using namespace pesecom::acqhost;
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Outcome<HostOptions> options = ParseHostOptions(arguments);
    if (!options.Ok()) {
        std::cerr << "acqhost: " << options.Reason() << "\n"
                  << "Run 'acqhost --help' for the usage.\n";
        return kExitUsage;
    }
    if (options->help) {
        std::cout << UsageText();
        return kExitOk;
    }
    return RunCommand(*options);
}
