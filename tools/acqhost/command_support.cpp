#include "tools/acqhost/command_support.h"

#include <cstring>
#include <iostream>

#include "tools/acqhost/exit_status.h"
#include "tools/acqhost/windows1252.h"

namespace pesecom::acqhost {

void Explain(std::string_view message) {
    std::cerr << "acqhost: " << message << '\n';
}

int Fail(std::string_view message) {
    Explain(message);
    return kExitFailure;
}

int StatusAfterOutput(int status, const StandardOutput& out) {
    const bool ended_by_signal = status > kExitSignalBase;
    if (out.Error() == 0 || status == kExitFailure || ended_by_signal) {
        return status;
    }
    if (out.ReaderGone()) {
        return kExitReaderGone;
    }
    Explain(std::string("cannot write to standard output: ") + std::strerror(out.Error()));
    return kExitFailure;
}

std::string TextOf(const char* library_text) {
    return Windows1252ToUtf8(library_text != nullptr ? library_text : "");
}

}  // namespace pesecom::acqhost
