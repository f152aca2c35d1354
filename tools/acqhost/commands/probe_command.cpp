/*
 * Works out which device to probe, runs the probe on it and turns the way it ended into an exit
 * status. Besides the path, the target carries where the path came from: the option, or the
 * variable that holds the mapping.
 */
#include "tools/acqhost/commands/probe_command.h"

#include <optional>
#include <string>

#include "host_side/comm_diagnosis.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/probe/probe_session.h"
#include "tools/acqhost/readings/stop_signals.h"

namespace pesecom::acqhost {

namespace {

constexpr std::string_view kDefaultLibrary = "pesecom1";

// The device the probe is for: --device, or what the library's port is mapped to.
Outcome<ProbeTarget> TargetOf(const HostOptions& options) {
    // The option settles the matter before the library's name is looked at, so a name that tells
    // no port does not matter here.
    if (options.device) {
        return ProbeTarget{*options.device, "--device"};
    }
    const std::string library =
        options.library.empty() ? std::string(kDefaultLibrary) : options.library;
    const std::optional<std::string> port = PortOfLibrary(library);
    if (!port) {
        return Failure{"cannot tell which port " + Quoted(EscapedText(library)) +
                       " reads from its name (pesecom1 reads COM1, pesecom2 COM2): give "
                       "--device PATH"};
    }
    const CommDiagnosis diagnosis = DiagnoseComm(*port);
    if (diagnosis.device_path.empty()) {
        return Failure{*port + " is not mapped: set " + diagnosis.variable +
                       " to the serial device's path, or give --device PATH"};
    }
    return ProbeTarget{diagnosis.device_path, diagnosis.variable};
}

}  // namespace

int ProbeLine(const HostOptions& options, StandardOutput& out) {
    const Outcome<ProbeTarget> target = TargetOf(options);
    if (!target.Ok()) {
        return Fail(target.Reason());
    }
    const ProbeEnd end = Probe(*target, out);
    // The order of these tests counts: a failure is reported even if a signal came too, and the
    // verdict is used only when neither ended the probe.
    if (end.failure) {
        return Fail(*end.failure);
    }
    if (end.stop_signal != 0) {
        Explain("stopped by " + StopSignalName(end.stop_signal) + "; " +
                EscapedText(target->device) + " has its settings back as they were found");
        // Ctrl-C is signal 2, so with a base of 128 the status is 130.
        return kExitSignalBase + end.stop_signal;
    }
    return end.works ? kExitOk : kExitNoReply;
}

}  // namespace pesecom::acqhost
