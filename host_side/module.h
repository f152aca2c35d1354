// Library services, the host's side: load a library by file name, find its exports by
// name or by ordinal, free it again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pesecom {

class Module {
  public:
    // Loads the library at path. A path with a folder is taken as it stands; a bare file
    // name is looked for where the OS looks for libraries (on Windows, the program's own
    // folder first). On failure the module is not loaded and Error() tells why.
    explicit Module(const std::string& path);
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    [[nodiscard]] bool Loaded() const { return handle_ != nullptr; }
    [[nodiscard]] const std::string& Error() const { return error_; }

    // The address of an export, or nullptr when the library has none by that name
    // or ordinal. Ordinals are those of the library's export list; on Windows the
    // library's own export table holds them.
    [[nodiscard]] void* FindExport(std::string_view name) const;
    [[nodiscard]] void* FindExport(uint16_t ordinal) const;

    // Frees the library now rather than at destruction.
    void Free();

  private:
    void* handle_ = nullptr;
    std::string error_;
};

// The name the export list gives an ordinal, or an empty view when it lists none.
std::string_view ExportNameOfOrdinal(uint16_t ordinal);

}  // namespace pesecom
