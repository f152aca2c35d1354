// What POSIX's dynamic loader leaves to each system: whether a symbol that dlsym found
// through a handle is defined in the handle's own object, and not in one of the objects
// it depends on. One implementation per system (linux/loaded_object_linux.cpp).
#pragma once

namespace pesecom {

// Whether `symbol`, found by dlsym through `handle`, lies in the object `handle` loaded.
bool DefinedInLoadedObject(void* handle, void* symbol);

}  // namespace pesecom
