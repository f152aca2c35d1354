#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <utility>

#include "export_list.h"
#include "platform/module.h"

namespace pesecom {

Module::Module(const std::string& path) {
    // RTLD_LOCAL: the library's names stay out of the process's global scope.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : "cannot load " + path;
    }
}

Module::~Module() {
    Free();
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        Free();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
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

void* Module::FindExport(uint16_t ordinal) const {
    const std::string_view name = ExportNameOfOrdinal(ordinal);
    return name.empty() ? nullptr : FindExport(name);
}

std::string_view ExportNameOfOrdinal(uint16_t ordinal) {
    const auto* found =
        std::find_if(kExportList.begin(), kExportList.end(),
                     [ordinal](const ExportListEntry& e) { return e.ordinal == ordinal; });
    return found != kExportList.end() ? found->name : std::string_view{};
}

}  // namespace pesecom
