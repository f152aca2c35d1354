// A temporary directory for a test, holding one regular file that is not a terminal;
// removed with everything in it when the test ends.
#pragma once

#include <filesystem>

namespace pesecom {

class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] const std::filesystem::path& RegularFile() const { return regular_file_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path regular_file_;
};

}  // namespace pesecom
