#include "tools/acqhost/ports/port_watch.h"

#include <filesystem>

#include "platform/comm.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/library/windows1252.h"
#include "tools/acqhost/ports/port_notice.h"

namespace pesecom::acqhost {

namespace {

// The line settings of the libraries' ports, as users know them: data bits, parity,
// stop bits.
constexpr std::string_view kLineSettings = "1200 baud 7O1";

bool DeviceWasThere(const CommDiagnosis& diagnosis) {
    return !diagnosis.device_path.empty() && diagnosis.likely_error != kCommAbsent &&
           diagnosis.likely_error != kCommNotMapped && diagnosis.likely_error != kCommBadName;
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
    at_start_ = Diagnose();
    // The library opened the port when it was loaded, unless it found it unusable.
    if (at_start_.likely_error == 0) {
        attached_ = at_start_.identity;
    }
}

void PortWatch::ExplainAtStart(std::string_view no_reply_reading) {
    if (!port_) {
        return;
    }
    if (const std::optional<std::string> notice = PortNotice(*port_, at_start_, no_reply_reading)) {
        Explain(*notice);
        named_ = CauseKey{at_start_.likely_error, at_start_.system_error,
                          at_start_.holder ? at_start_.holder->pid : 0, false, std::nullopt};
    }
}

std::optional<std::string> PortWatch::CauseOfNoReply() {
    if (!port_ || at_start_.likely_error == kCommBadName) {
        return std::nullopt;
    }
    const CommDiagnosis now = Diagnose();
    const bool vanished = now.likely_error == kCommAbsent && DeviceWasThere(at_start_);
    const bool usable_now = now.likely_error == 0;
    // The library keeps away from what took its device's place, usable or not.
    const std::optional<Reattachment> detached = WhyDetached(attached_, now.identity);
    if (usable_now && at_start_.likely_error == 0 && !detached) {
        named_.reset();
        return std::nullopt;
    }
    const CauseKey key{now.likely_error, now.system_error, now.holder ? now.holder->pid : 0,
                       vanished, detached};
    if (named_ == key) {
        return std::nullopt;
    }
    named_ = key;
    const std::string device = now.variable + "=" + EscapedText(now.device_path);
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
        // The library opens its port once, when it is loaded.
        return *port_ + "'s device " + device +
               " is there now, but the library could not open it when it was loaded: run "
               "acqhost again";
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
    if (const std::optional<std::string> cause = CauseOfNoReply()) {
        return "no reply: " + *cause;
    }
    // The device looks fine when no cause is named, nor one named before still holds.
    const bool device_fine = port_ && at_start_.likely_error == 0 && !named_;
    if (!device_fine || replied_ || silence_named_) {
        return std::nullopt;
    }
    silence_named_ = true;
    const std::string probe =
        device_given_ ? "acqhost probe --device " + EscapedText(at_start_.device_path)
                      : "acqhost probe pesecom" + port_->substr(std::string_view("COM").size());
    return "no reply: " + SilenceNotice(*port_, Diagnose(), probe);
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

CommDiagnosis PortWatch::Diagnose() const {
    CommDiagnosis diagnosis = DiagnoseComm(*port_);
    if (device_given_ && !diagnosis.variable.empty()) {
        // The messages join it to the path with '=', which the option accepts too.
        diagnosis.variable = "--device";
    }
    return diagnosis;
}

}  // namespace pesecom::acqhost
