// Telling the user, before a reading, that the library's port cannot work: the
// library itself only answers 777.0 after its time-out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_side/comm_diagnosis.h"

namespace pesecom::acqhost {

// The port a library's title names ("Sartorius PT600 en Com1:" names COM1), in capitals;
// none when the title names no "COMn:".
std::optional<std::string> PortNameInTitle(std::string_view title);

// The processes, as a user finds them: "cat (pid 4242), sleep (pid 4243)"; their names
// escaped as outside text.
std::string ProcessesText(const std::vector<LockHolder>& processes);

// What is wrong with the device, in the words a user can act on: the reason of the
// failed look at its path, the program that holds it, or the error the open would meet.
std::string DeviceProblem(const CommDiagnosis& diagnosis);

// A plain explanation of why `port` will not work, ending with what the readings will
// answer (`no_reply_reading`, e.g. "777.0"); none when the port looks usable.
std::optional<std::string> PortNotice(std::string_view port, const CommDiagnosis& diagnosis,
                                      std::string_view no_reply_reading);

// That readings get no reply although the port's device looks fine, said once, at the
// first reading without one while none has had a reply: the balance's likely causes when
// `with_causes`, and the probe as the next step. `probe` is the command that probes the
// line, "acqhost probe pesecom1".
std::string SilenceNotice(std::string_view port, const CommDiagnosis& diagnosis,
                          std::string_view probe, bool with_causes);

}  // namespace pesecom::acqhost
