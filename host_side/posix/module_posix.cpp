// The host's library services over the dynamic loader.
#include <dlfcn.h>

#include <string>

#include "host_side/module.h"
#include "host_side/posix/loaded_object.h"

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
    return symbol != nullptr && DefinedInLoadedObject(handle_, symbol) ? symbol : nullptr;
}

// Shared objects have no ordinals: the export list's name for the ordinal stands in for it.
void* Module::FindExport(uint16_t ordinal) const {
    const std::string_view name = ExportNameOfOrdinal(ordinal);
    return name.empty() ? nullptr : FindExport(name);
}

}  // namespace pesecom
