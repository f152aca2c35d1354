// The process id that CurrentProcessId (platform/comm_device.h) keeps, so that the port
// calls need not ask the kernel for it each time.
#pragma once

namespace pesecom {

// Makes CurrentProcessId ask again: in the child of a fork, whose id is its own.
void ForgetProcessId();

}  // namespace pesecom
