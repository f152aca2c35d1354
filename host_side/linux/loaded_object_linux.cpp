#include <dlfcn.h>
#include <link.h>

#include "host_side/posix/loaded_object.h"

namespace pesecom {

// glibc tells the object a handle loaded, and the one an address lies in, by their
// link maps.
bool DefinedInLoadedObject(void* handle, void* symbol) {
    link_map* own = nullptr;
    link_map* defining = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) == 0) {
        return false;
    }
    return defining == own;
}

}  // namespace pesecom
