// What acqhost's threads beside the main one need: a start that takes no signal, since
// the stop signals are the reading loop's to take, and a wake event (host_side/
// wake_event.h) to wake one that waits on descriptors. Either failing is a Failure,
// worded the same for every thread.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "host_side/wake_event.h"
#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// A wake event, blocking or not; `for_what` names its thread in the failure: "cannot
// make an eventfd for MQTT: Too many open files".
Outcome<WakeEvent> MakeWakeEvent(std::string_view for_what, bool non_blocking);

// Starts `run` on a thread of its own, with every signal blocked there; `for_what` names
// it in the failure: "cannot start a thread for the readings: Resource temporarily
// unavailable".
Outcome<std::thread> StartThread(std::string_view for_what, std::function<void()> run);

}  // namespace pesecom::acqhost
