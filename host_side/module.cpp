// The parts of the host's library services that are the same on every OS: moving and
// destroying a module, and the export list's names.
#include "host_side/module.h"

#include <algorithm>
#include <utility>

#include "export_list.h"

namespace pesecom {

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

std::string_view ExportNameOfOrdinal(uint16_t ordinal) {
    const auto* found =
        std::find_if(kExportList.begin(), kExportList.end(),
                     [ordinal](const ExportListEntry& e) { return e.ordinal == ordinal; });
    return found != kExportList.end() ? found->name : std::string_view{};
}

}  // namespace pesecom
