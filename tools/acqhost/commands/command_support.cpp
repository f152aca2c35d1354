#include "tools/acqhost/commands/command_support.h"

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/command_line/exit_status.h"

namespace pesecom::acqhost {

BalanceReply ReplyOf(OwnTrace* trace) {
    return trace != nullptr ? trace->AfterReading() : BalanceReply{};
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
    Explain(SystemFailure("cannot write to standard output", out.Error()).reason);
    return kExitFailure;
}

}  // namespace pesecom::acqhost
