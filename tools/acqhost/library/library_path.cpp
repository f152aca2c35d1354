#include "tools/acqhost/library/library_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "host_side/program_path.h"
#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    return fs::path(ProgramPath()).parent_path();
}

bool IsFile(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The installed library folder, as found from acqhost's own folder.
std::string InstalledLibraryFolder() {
    return (ProgramFolder() / LibraryFolderFromProgram()).lexically_normal().string();
}

}  // namespace

std::string_view LibraryFolderFromProgram() {
    return PESECOM_LIBRARY_FOLDER_FROM_PROGRAM;
}

Outcome<std::string> FindLibrary(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::vector<std::string> names{name};
    if (!name.ends_with(".so")) {
        names.push_back(name + ".so");
    }
    const std::vector<fs::path> folders{InstalledLibraryFolder(), ProgramFolder()};
    for (const fs::path& folder : folders) {
        for (const std::string& file : names) {
            if (IsFile(folder / file)) {
                return (folder / file).string();
            }
        }
    }
    std::string looked_for = EscapedText(names.front());
    if (names.size() > 1) {
        looked_for += " or " + EscapedText(names.back());
    }
    return Failure{"cannot find the library " + EscapedText(name) + ": there is no " + looked_for +
                   " in " + EscapedText(folders[0].string()) + " nor in " +
                   EscapedText(folders[1].string()) +
                   "; give its path (with a folder, ./ for this one) to load another"};
}

}  // namespace pesecom::acqhost
