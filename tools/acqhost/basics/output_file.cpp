/*
 * Opens files by name in two looks: one at what the path holds, made before the open so that a
 * message can say what stands in the way, and one at the open descriptor, whose file a change of
 * the path can no longer swap. One shared rule judges an output both times, so both looks give the
 * same wording. Outputs are also judged by their folder's sticky bit, while inputs need only be
 * regular. The descriptor is opened non-blocking, made to block again before it is returned, and
 * closed on a refusal.
 */
#include "tools/acqhost/basics/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

// Expects a mode that is not a regular file's: whatever matches no test is called a symbolic link,
// so a regular file would be misnamed.
std::string_view KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a symbolic link";
}

std::string NotRegular(const std::string& named, mode_t mode) {
    return named + " is " + std::string(KindOf(mode)) + ", not a regular file: name a regular file";
}

// The sticky folder `path` lies in, if it does.
std::optional<std::pair<std::string, struct stat>> StickyFolderOf(const std::string& path) {
    std::string folder = FolderOf(path);
    struct stat status {};
    // stat follows links, so the folder really written into is judged; one that cannot be looked
    // at counts as not sticky.
    if (stat(folder.c_str(), &status) != 0 || (status.st_mode & S_ISVTX) == 0) {
        return std::nullopt;
    }
    return std::pair{std::move(folder), status};
}

// Why the file `status` describes may not be written over, as an output at `path`.
std::optional<std::string> Refusal(const std::string& named, const std::string& path,
                                   const struct stat& status, bool link_replaced) {
    const bool link = S_ISLNK(status.st_mode);
    if (!link && !S_ISREG(status.st_mode)) {
        return NotRegular(named, status.st_mode);
    }
    const auto sticky = StickyFolderOf(path);
    // Comes before `link_replaced` is looked at, so in a sticky folder even an output that would
    // replace the link is refused.
    if (link && sticky) {
        return named + " is a symbolic link in the sticky folder " + EscapedText(sticky->first) +
               ": acqhost neither follows nor replaces a link there; name another file";
    }
    if (link && !link_replaced) {
        return named + " is a symbolic link: acqhost writes through no link; name the file itself";
    }
    // As the kernel's protected_regular has it: the file's owner is neither this user
    // nor the folder's.
    if (!link && sticky && status.st_uid != geteuid() && status.st_uid != sticky->second.st_uid) {
        // For user 1000 in a sticky folder owned by 0, a file of owner 1001 ends here, while one
        // of owner 1000 or 0 passes.
        return named + " belongs to another user, in the sticky folder " +
               EscapedText(sticky->first) +
               ": acqhost writes over no other user's file there; name a file of your own";
    }
    return std::nullopt;
}

// Makes the descriptor block again, as the writes and reads expect.
bool Blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::optional<std::string> OutputRefusal(const std::string& named, const std::string& path,
                                         bool link_replaced) {
    struct stat status {};
    // Any lstat error counts as no objection, not just a missing file; the caller's own open or
    // create then meets the error.
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Refusal(named, path, status, link_replaced);
}

Outcome<int> OpenOutputFile(const std::string& named, const std::string& path, int flags,
                            std::string_view exists) {
    if (const std::optional<std::string> refused = OutputRefusal(named, path, false)) {
        return Failure{*refused};
    }
    // O_NOFOLLOW fails on a link put there meanwhile, and O_NONBLOCK fails a write-only open of a
    // FIFO without reader instead of waiting for one.
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved first, since the calls inside OutputRefusal may change errno.
        const int error = errno;
        if (error == EEXIST && !exists.empty()) {
            return Failure{std::string(exists)};
        }
        // What came in its place since the look before: a link, a FIFO without reader.
        if (const std::optional<std::string> refused = OutputRefusal(named, path, false)) {
            return Failure{*refused};
        }
        return SystemFailure("cannot write " + named, error);
    }
    struct stat status {};
    std::optional<std::string> refused;
    if (fstat(fd, &status) != 0 || !Blocking(fd)) {
        refused = SystemFailure("cannot write " + named, errno).reason;
    } else {
        refused = Refusal(named, path, status, false);
    }
    if (refused) {
        close(fd);
        return Failure{*refused};
    }
    return fd;
}

Outcome<int> OpenInputFile(const std::string& named, const std::string& path) {
    struct stat status {};
    // Looked at before the open because opening a device can itself have effects; the fstat below
    // repeats the test on the file really opened.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return Failure{NotRegular(named, status.st_mode)};
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return SystemFailure("cannot read " + named, errno);
    }
    std::optional<std::string> refused;
    if (fstat(fd, &status) != 0 || !Blocking(fd)) {
        refused = SystemFailure("cannot read " + named, errno).reason;
    } else if (!S_ISREG(status.st_mode)) {
        refused = NotRegular(named, status.st_mode);
    }
    if (refused) {
        close(fd);
        return Failure{*refused};
    }
    return fd;
}

}  // namespace pesecom::acqhost
