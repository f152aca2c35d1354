// Writes the manual page of acqhost or balance-sim, made from the account of itself that
// the tool's --help prints too: pesecom_manual_page TOOL VERSION DATE FILE. Run by the build.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/command_line/host_options.h"
#include "tools/balance_sim/sim_options.h"
#include "tools/common/manual.h"

namespace {

using pesecom::acqhost::Failure;
using pesecom::acqhost::Outcome;

Outcome<pesecom::Manual> ManualOf(std::string_view tool) {
    if (tool == "acqhost") {
        return pesecom::acqhost::HostManual();
    }
    if (tool == "balance-sim") {
        return pesecom::sim::SimManual();
    }
    return Failure{"no manual for " + std::string(tool)};
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int kArguments = 5;
    if (argc != kArguments) {
        std::cerr << "usage: pesecom_manual_page acqhost|balance-sim VERSION YYYY-MM-DD FILE\n";
        return 2;
    }
    const Outcome<pesecom::Manual> manual = ManualOf(argv[1]);
    if (!manual.Ok()) {
        std::cerr << "pesecom_manual_page: " << manual.Reason() << '\n';
        return 2;
    }
    std::ofstream page(argv[4], std::ios::binary | std::ios::trunc);
    page << pesecom::ManualPage(*manual, argv[2], argv[3]);
    page.close();
    if (!page) {
        std::cerr << "pesecom_manual_page: cannot write " << argv[4] << '\n';
        return 1;
    }
    return 0;
}
