// Load and unload of the library: the exit chain through which the port opened at
// load is closed again at unload.
#pragma once

namespace pesecom {

using ExitProcedure = void (*)();

// The exit procedure to run first at unload, or nullptr. A procedure joins the chain by
// keeping the head it finds and taking its place, and puts that one back when it runs,
// so the chain runs newest first.
extern ExitProcedure ExitChainHead;

}  // namespace pesecom
