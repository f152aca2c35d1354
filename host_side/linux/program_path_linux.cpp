/*
 * Finds the running program's own path through the /proc/self/exe link; empty when the link cannot
 * be read.
 */
#include "host_side/program_path.h"

#include <filesystem>
#include <system_error>

namespace pesecom {

std::string ProgramPath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

}  // namespace pesecom
