// Load and unload of the library: the exit chain through which the port opened at
// load is closed again at unload.
#pragma once

namespace pesecom {

using ExitProcedure = void (*)();

// The exit procedure to run first at unload, or nullptr. Each exit procedure puts back
// the one it displaced, so the chain runs newest first.
extern ExitProcedure ExitChainHead;
// What ExitChainHead held before ExitProcOwn took its place.
extern ExitProcedure SaveExit;

void ExitProcOwn();

}  // namespace pesecom
