// Library services, the library's side: the platform calls these when it loads the
// shared library into a process and before it removes it. The host interface defines them.
#pragma once

#include <cstdint>

namespace pesecom {

// Reason codes passed at unload.
inline constexpr int16_t kWepFreeDll = 0;
inline constexpr int16_t kWepSystemExit = 1;

// Runs once when the library is loaded; nonzero means the library is ready.
int16_t LibraryInitialisation();

// Runs the library's exit chain; what the exported WEP does. Only the first call since
// the initialisation runs it: any other, later or at the same time on another thread,
// does nothing. Returns 1.
int16_t LibraryTermination(int16_t reason);

// Runs in the child of a fork, on its one thread, before the child goes on (POSIX).
// What another of the parent's threads held when it forked (a reading, a close) is never
// let go in the child, and the port is the parent's: the child must neither wait for the
// one nor touch the other.
void LibraryInForkedChild();

// The unload when the process ends with the library still loaded, and the system has
// already stopped every other thread wherever it was (Windows). Runs the exit chain
// unless one of those threads was stopped in the middle of a reading: its transaction
// would never end, and what it left half done is not to be touched; the system closes
// the port. Returns 1.
int16_t LibraryTerminationAtProcessEnd();

}  // namespace pesecom
