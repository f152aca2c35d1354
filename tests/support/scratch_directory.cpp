/*
 * Makes a uniquely named directory with an empty file in it, and deletes both on destruction.
 */
#include "tests/support/scratch_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace pesecom {

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pesecom-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    path_ = pattern;
    regular_file_ = path_ / "not-a-terminal";
    const int fd = open(regular_file_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + regular_file_.string());
    }
    close(fd);
}

ScratchDirectory::~ScratchDirectory() {
    // With an error code remove_all reports a failed removal there, where an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace pesecom
