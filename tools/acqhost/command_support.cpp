#include "tools/acqhost/command_support.h"

#include <cstring>
#include <iostream>
#include <optional>

#include "platform/comm_diagnosis.h"
#include "tools/acqhost/exit_status.h"
#include "tools/acqhost/port_notice.h"
#include "tools/acqhost/windows1252.h"

namespace pesecom::acqhost {

namespace {

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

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

void ExplainPort(const FunctionDirectory& directory, std::string_view no_reply_reading) {
    const Outcome<TextFunction*> title_function = directory.Find<TextFunction>("Titre");
    if (!title_function.Ok()) {
        Explain("cannot tell which port the library uses: " + title_function.Reason());
        return;
    }
    const char* title = (*title_function)();
    const std::optional<std::string> port = PortNameInTitle(title != nullptr ? title : "");
    if (!port) {
        Explain("the library's title " + Quoted(TextOf(title)) +
                " names no port, so acqhost cannot check it");
        return;
    }
    if (const std::optional<std::string> notice =
            PortNotice(*port, DiagnoseComm(*port), no_reply_reading)) {
        Explain(*notice);
    }
}

}  // namespace pesecom::acqhost
