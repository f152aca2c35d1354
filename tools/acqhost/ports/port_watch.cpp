#include "tools/acqhost/ports/port_watch.h"

#include <filesystem>

#include "builds/port_set.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/library/windows1252.h"
#include "tools/acqhost/ports/port_notice.h"

namespace pesecom::acqhost {

namespace {

// The line settings of the libraries' ports, as users know them: data bits, parity,
// stop bits.
constexpr std::string_view kLineSettings = "1200 baud 7O1";

// The process a cause names: the lock's holder, or the first other program that has
// the device open.
int64_t KeyPid(const CommDiagnosis& diagnosis) {
    if (diagnosis.holder) {
        return diagnosis.holder->pid;
    }
    return diagnosis.openers.empty() ? 0 : diagnosis.openers.front().pid;
}

bool DeviceWasThere(const CommDiagnosis& diagnosis) {
    const PortProblem problem = ProblemOf(diagnosis);
    return !diagnosis.device_path.empty() && problem != PortProblem::Absent &&
           problem != PortProblem::NotMapped && problem != PortProblem::UnknownPort;
}

}  // namespace

PortWatch::PortWatch(const FunctionDirectory& directory, bool device_given)
    : device_given_(device_given) {
    const Outcome<TextFunction*> title_function = directory.Find<TextFunction>("Titre");
    if (!title_function.Ok()) {
        Explain("cannot tell which port the library uses: " + title_function.Reason());
        return;
    }
    const char* title = (*title_function)();
    port_ = PortNameInTitle(title != nullptr ? title : "");
    if (!port_) {
        Explain("the library's title " + Quoted(TextOf(title)) +
                " names no port, so acqhost cannot check it");
        return;
    }
    // A port whose device the library has open is in no doubt: the processes that may
    // hold it are looked for only when something goes wrong.
    at_start_ = Diagnose(DiagnosisScope::InDoubt);
    // The library opened the port when it was loaded, unless it found it unusable.
    if (at_start_.likely_error == 0) {
        attached_ = at_start_.identity;
    }
}

void PortWatch::ExplainAtStart(std::string_view no_reply_reading) {
    if (!port_) {
        return;
    }
    std::optional<std::string> notice = PortNotice(*port_, at_start_, no_reply_reading);
    // A library that has no device open may be one that opens none (a stand-in): only
    // another program that has it open says why the library could not.
    if (!notice && ProblemOf(at_start_) == PortProblem::None && !at_start_.open_here &&
        !at_start_.openers.empty()) {
        notice = *port_ + " cannot be used: " + UnopenedCause(at_start_) +
                 "; readings will answer " + std::string(no_reply_reading);
    }
    if (notice) {
        Explain(*notice);
        named_ = CauseKey{at_start_.likely_error, at_start_.system_error, KeyPid(at_start_), false,
                          std::nullopt};
    }
}

std::string PortWatch::UnopenedCause(const CommDiagnosis& now) const {
    const std::string device = now.variable + "=" + EscapedText(now.device_path);
    if (!now.openers.empty()) {
        return device + ": the library could not open it, and another program has it open: " +
               ProcessesText(now.openers);
    }
    // The library opens its port once, when it is loaded.
    return device +
           " is there now, but the library could not open it when it was loaded: run "
           "acqhost again";
}

std::optional<std::string> PortWatch::CauseOfNoReply() {
    if (!port_ || ProblemOf(at_start_) == PortProblem::UnknownPort) {
        return std::nullopt;
    }
    const CommDiagnosis now = Diagnose(DiagnosisScope::Full);
    const bool vanished = ProblemOf(now) == PortProblem::Absent && DeviceWasThere(at_start_);
    const bool usable_now = now.likely_error == 0;
    // The library keeps away from what took its device's place, usable or not.
    const std::optional<Reattachment> detached = WhyDetached(attached_, now.identity);
    const bool library_has_it = at_start_.likely_error == 0 && !detached;
    if (usable_now && library_has_it && now.openers.empty()) {
        named_.reset();
        return std::nullopt;
    }
    const CauseKey key{now.likely_error, now.system_error, KeyPid(now), vanished, detached};
    if (named_ == key) {
        return std::nullopt;
    }
    named_ = key;
    const std::string device = now.variable + "=" + EscapedText(now.device_path);
    if (usable_now && library_has_it) {
        // Without a lock, another program shares the line, and what it reads the
        // library never sees.
        return *port_ + "'s device " + device +
               " is open in another program too, which may take the balance's replies: " +
               ProcessesText(now.openers);
    }
    if (vanished) {
        const std::string cause = *port_ + "'s device " + device + " has vanished since the start";
        return detached == Reattachment::PseudoTerminal
                   ? cause + ": " + std::string(DescribeDetachment(*detached))
                   : cause;
    }
    if (detached) {
        return *port_ + "'s device " + device +
               " has gone: " + std::string(DescribeDetachment(*detached));
    }
    if (usable_now) {
        return *port_ + "'s device " + UnopenedCause(now);
    }
    return *port_ + " cannot be used: " + device + ": " + DeviceProblem(now);
}

std::optional<std::string> PortWatch::AfterReading(bool no_reply) {
    if (!no_reply) {
        replied_ = true;
        named_.reset();
        // What the library has now: a device it took again is the one to lose next.
        if (port_ && !at_start_.device_path.empty()) {
            attached_ = LookAtDevice(at_start_.device_path);
        }
        return std::nullopt;
    }
    const std::optional<std::string> cause = CauseOfNoReply();
    return cause ? std::optional<std::string>("no reply: " + *cause) : std::nullopt;
}

std::optional<std::string> PortWatch::AfterSilence(bool with_causes) {
    // Fine when no cause is named, nor one named before still holds.
    const bool device_fine = port_ && at_start_.likely_error == 0 && !named_;
    if (!device_fine || replied_ || silence_named_) {
        return std::nullopt;
    }
    silence_named_ = true;
    return "no reply: " + SilenceNotice(*port_, at_start_, ProbeCommand(), with_causes);
}

std::string PortWatch::ProbeCommand() const {
    if (device_given_) {
        return "acqhost probe --device " + EscapedText(at_start_.device_path);
    }
    for (const PortRow& row : kPortSet) {
        if (port_ && *port_ == row.name) {
            return std::string("acqhost probe ") + row.library;
        }
    }
    return "acqhost probe --device " + EscapedText(at_start_.device_path);
}

std::string PortWatch::HeaderLine(const std::string& library) const {
    std::string line = "library " + EscapedText(library) + ", port " + port_.value_or("unknown");
    if (!at_start_.device_path.empty()) {
        line += ", device " + EscapedText(at_start_.device_path) + " (" + at_start_.variable + ")";
    } else if (!at_start_.variable.empty()) {
        line += ", no device (" + at_start_.variable + " is not set)";
    }
    return line + ", " + std::string(kLineSettings);
}

std::string PortWatch::PlotSubject(const std::string& library) const {
    std::string subject = EscapedText(std::filesystem::path(library).filename().string());
    if (!port_) {
        return subject;
    }
    if (at_start_.device_path.empty()) {
        return subject + ", " + *port_ + " without a device";
    }
    return subject + " on " + EscapedText(at_start_.device_path) + " (" + *port_ + ")";
}

CommDiagnosis PortWatch::Diagnose(DiagnosisScope scope) const {
    CommDiagnosis diagnosis = DiagnoseComm(*port_, "/sys", scope);
    if (device_given_ && !diagnosis.variable.empty()) {
        // The messages join it to the path with '=', which the option accepts too.
        diagnosis.variable = "--device";
    }
    return diagnosis;
}

}  // namespace pesecom::acqhost
