// The library's port, as acqhost watches it for the user: what was wrong with it before
// the first reading, and why a reading went without reply. The library itself only
// answers 777.0; acqhost looks at the device (never opening it) to say why.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "host_side/comm_diagnosis.h"
#include "tools/acqhost/library/function_directory.h"

namespace pesecom::acqhost {

class PortWatch {
  public:
    // The port the library's title names, and how its device stands; explains on
    // standard error when the title names none or cannot be read. `device_given`:
    // --device maps the port, and is what the messages name in place of the
    // environment variable.
    PortWatch(const FunctionDirectory& directory, bool device_given);

    // Before the first reading: explains on standard error when the port, as it stood
    // at construction, cannot work, or the library could not open it (naming the other
    // programs that have its device open); `no_reply_reading` is what the readings will
    // then answer.
    void ExplainAtStart(std::string_view no_reply_reading);

    // After each reading. Without reply: "no reply: " and the likely cause, when it
    // differs from the one last named (at the start included), other programs that have
    // the device open among them; none when it does not, or when the device looks fine
    // and nobody else has it open, so that a silent balance or a short reply is all
    // there is to say. With a reply: none, and a cause that comes back is named again.
    std::optional<std::string> AfterReading(bool no_reply);

    // After AfterReading of a reading without reply, once while none has had a reply and
    // the device looks fine: "no reply: " and what SilenceNotice says, the balance's
    // likely causes with it when `with_causes` (nothing else has named them); none
    // otherwise.
    std::optional<std::string> AfterSilence(bool with_causes);

    // The command that probes this port's line: "acqhost probe pesecom1", or with
    // --device the device given.
    [[nodiscard]] std::string ProbeCommand() const;

    // What a plot of the readings is of: "pesecom1.so on /dev/ttyUSB0 (COM1)".
    [[nodiscard]] std::string PlotSubject(const std::string& library) const;

    // "library LIB, port COM1, device /dev/ttyUSB0
    // (PESECOM_COM1), 1200 baud 7O1", the line read and log start with on a terminal.
    [[nodiscard]] std::string HeaderLine(const std::string& library) const;

    // How the port's device stood at construction. The kernel's tables of processes
    // are read only when the library could not open the device.
    [[nodiscard]] const CommDiagnosis& AtStart() const { return at_start_; }

  private:
    [[nodiscard]] CommDiagnosis Diagnose(DiagnosisScope scope) const;
    // The device is there and looks usable, and yet the library does not have it.
    [[nodiscard]] std::string UnopenedCause(const CommDiagnosis& now) const;
    std::optional<std::string> CauseOfNoReply();

    // What tells one cause from another.
    using CauseKey = std::tuple<int16_t, int, int64_t, bool, std::optional<Reattachment>>;

    std::optional<std::string> port_;
    bool device_given_ = false;
    CommDiagnosis at_start_;
    // The device the library last had, as far as acqhost can tell: the one at the start,
    // then the one each reply came from.
    std::optional<DeviceIdentity> attached_;
    std::optional<CauseKey> named_;
    // A reading has had a reply; the balance's silence has been explained.
    bool replied_ = false;
    bool silence_named_ = false;
};

}  // namespace pesecom::acqhost
