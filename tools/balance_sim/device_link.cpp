#include "tools/balance_sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace pesecom::sim {

namespace {

// Whether the link at `link_path` leads to `device_path`.
bool LeadsTo(const std::string& link_path, const std::string& device_path) {
    std::array<char, 4096> target{};
    const ssize_t length = readlink(link_path.c_str(), target.data(), target.size());
    return length > 0 &&
           std::string_view(target.data(), static_cast<std::size_t>(length)) == device_path;
}

// A link that a balance killed before it could remove it leaves behind: it leads
// nowhere, or, when its terminal's number was given to this one, here.
bool LeftBehind(const std::string& link_path, const std::string& device_path) {
    struct stat link {};
    if (lstat(link_path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return false;
    }
    if (LeadsTo(link_path, device_path)) {
        return true;
    }
    struct stat led_to {};
    return stat(link_path.c_str(), &led_to) != 0 && errno == ENOENT;
}

}  // namespace

std::optional<DeviceLink> DeviceLink::Create(const std::string& link_path,
                                             const std::string& device_path, std::string& error) {
    int failure = symlink(device_path.c_str(), link_path.c_str()) == 0 ? 0 : errno;
    // symlink never replaces a path, so whatever appears there meanwhile is kept.
    if (failure == EEXIST && LeftBehind(link_path, device_path) && unlink(link_path.c_str()) == 0) {
        failure = symlink(device_path.c_str(), link_path.c_str()) == 0 ? 0 : errno;
    }
    if (failure != 0) {
        error = "cannot create the link " + link_path + ": " + std::strerror(failure);
        return std::nullopt;
    }
    return DeviceLink(link_path, device_path);
}

DeviceLink::DeviceLink(std::string link_path, std::string device_path)
    : link_path_(std::move(link_path)), device_path_(std::move(device_path)) {}

DeviceLink::DeviceLink(DeviceLink&& other) noexcept
    : link_path_(std::move(other.link_path_)), device_path_(std::move(other.device_path_)) {
    other.link_path_.clear();
}

DeviceLink::~DeviceLink() {
    if (link_path_.empty()) {
        return;
    }
    if (LeadsTo(link_path_, device_path_)) {
        unlink(link_path_.c_str());
    }
}

}  // namespace pesecom::sim
