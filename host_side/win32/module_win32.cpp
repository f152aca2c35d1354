// The host's library services over the Win32 loader. A DLL's export table holds names
// and ordinals, and GetProcAddress looks in that table alone.
#include <windows.h>

#include <array>
#include <string>

#include "host_side/module.h"

namespace pesecom {
namespace {

HMODULE HandleOf(void* handle) {
    return static_cast<HMODULE>(handle);
}

std::string MessageOfError(DWORD error) {
    std::array<char, 512> text{};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, error, 0, text.data(), text.size(), nullptr);
    while (length > 0 && (text.at(length - 1) == '\n' || text.at(length - 1) == '\r')) {
        --length;
    }
    return length > 0 ? std::string(text.data(), length) : "error " + std::to_string(error);
}

}  // namespace

Module::Module(const std::string& path) {
    handle_ = ::LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
        error_ = "cannot load " + path + ": " + MessageOfError(::GetLastError());
    }
}

void Module::Free() {
    if (handle_ != nullptr) {
        ::FreeLibrary(HandleOf(handle_));
        handle_ = nullptr;
    }
}

void* Module::FindExport(std::string_view name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(HandleOf(handle_), std::string(name).c_str()));
}

// 0 is no ordinal: as an ordinal name it would be the null pointer.
void* Module::FindExport(uint16_t ordinal) const {
    if (handle_ == nullptr || ordinal == 0) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(HandleOf(handle_), MAKEINTRESOURCEA(ordinal)));
}

}  // namespace pesecom
