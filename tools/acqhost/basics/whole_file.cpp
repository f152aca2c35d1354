#include "tools/acqhost/basics/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "tools/acqhost/basics/output_file.h"

namespace pesecom::acqhost {

namespace {

// The permissions a new file gets here: 0666 less the umask.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666) & ~mask;
}

// Whether the folder takes a new file, tried with a file that has no name, so that
// nothing is left of it whatever happens next; where the file system has no such files
// (or says no for a reason of its own, as for a folder since removed), with a file that
// is named and removed at once.
Outcome<> FolderTakesAFile(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    std::string probe = (std::filesystem::path(folder) / ".acqhost-probe.XXXXXX").string();
    const int named = mkstemp(probe.data());
    if (named < 0) {
        return Failure{std::strerror(errno)};
    }
    unlink(probe.c_str());
    close(named);
    return {};
}

// Puts `temporary` at `path`; without `replace`, only where nothing is.
int Rename(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) {
        return rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
    // A file system without the flag: a link fails just as well on a name taken.
    if (link(temporary.c_str(), path.c_str()) != 0) {
        return errno;
    }
    unlink(temporary.c_str());
    return 0;
}

}  // namespace

Outcome<WholeFile> WholeFile::Check(std::string named, std::string path, bool replace,
                                    std::string exists) {
    if (const std::optional<std::string> refused = OutputRefusal(named, path, true)) {
        return Failure{*refused};
    }
    struct stat status {};
    if (!replace && lstat(path.c_str(), &status) == 0) {
        return Failure{exists};
    }
    if (const Outcome<> takes = FolderTakesAFile(FolderOf(path)); !takes.Ok()) {
        return Failure{"cannot write " + named + ": " + takes.Reason()};
    }
    return WholeFile(std::move(named), std::move(path), replace, std::move(exists));
}

WholeFile::WholeFile(std::string named, std::string path, bool replace, std::string exists)
    : named_(std::move(named)),
      path_(std::move(path)),
      replace_(replace),
      exists_(std::move(exists)) {}

Outcome<> WholeFile::Write(const FillFile& fill) const {
    if (const std::optional<std::string> refused = OutputRefusal(named_, path_, true)) {
        return Failure{*refused};
    }
    mode_t mode = NewFileMode();
    struct stat status {};
    if (lstat(path_.c_str(), &status) == 0) {
        if (!replace_) {
            return Failure{exists_};
        }
        if (S_ISREG(status.st_mode)) {
            mode = status.st_mode & static_cast<mode_t>(07777);
        }
    }
    const std::string name = std::filesystem::path(path_).filename().string();
    std::string temporary =
        (std::filesystem::path(FolderOf(path_)) / ("." + name + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return SystemFailure("cannot write " + named_, errno);
    }
    static_cast<void>(fchmod(fd, mode));
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return SystemFailure("cannot write " + named_, error);
    }
    Outcome<> written = fill(file);
    if (written.Ok() && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        written = Failure{std::strerror(errno)};
    }
    if (std::fclose(file) != 0 && written.Ok()) {
        written = Failure{std::strerror(errno)};
    }
    if (!written.Ok()) {
        unlink(temporary.c_str());
        return Failure{"cannot write " + named_ + ": " + written.Reason()};
    }
    if (const int error = Rename(temporary, path_, replace_); error != 0) {
        unlink(temporary.c_str());
        return error == EEXIST ? Failure{exists_} : SystemFailure("cannot write " + named_, error);
    }
    return {};
}

}  // namespace pesecom::acqhost
