// The host's library services over the dynamic loader.
#include <dlfcn.h>
#include <link.h>

#include <string>

#include "host_side/module.h"

namespace pesecom {

Module::Module(const std::string& path) {
    // RTLD_LOCAL: the library's names stay out of the process's global scope.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : "cannot load " + path;
    }
}

void Module::Free() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

// dlsym also searches the library's own dependencies (the C library among them), so
// a found symbol counts only when it is defined in this very object.
void* Module::FindExport(std::string_view name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    void* symbol = dlsym(handle_, std::string(name).c_str());
    link_map* own = nullptr;
    link_map* defining = nullptr;
    Dl_info info{};
    if (symbol == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return defining == own ? symbol : nullptr;
}

// ELF has no ordinals: the export list's name for the ordinal stands in for it.
void* Module::FindExport(uint16_t ordinal) const {
    const std::string_view name = ExportNameOfOrdinal(ordinal);
    return name.empty() ? nullptr : FindExport(name);
}

}  // namespace pesecom
