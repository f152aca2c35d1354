#include "tests/support/terminal_claims.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pesecom {

namespace {

int OpenAside(const std::string& device) {
    return open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

std::optional<int> ExclusiveFlagOf(const std::string& device) {
    const int fd = OpenAside(device);
    if (fd < 0) {
        return std::nullopt;
    }
    int exclusive = -1;
    const int result = ioctl(fd, TIOCGEXCL, &exclusive);
    close(fd);
    return result == 0 ? std::optional<int>(exclusive) : std::nullopt;
}

bool LockedByAnother(const std::string& device) {
    const int fd = OpenAside(device);
    if (fd < 0) {
        return true;
    }
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}

}  // namespace pesecom
