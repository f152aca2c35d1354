// An optional symbolic link to the terminal's device, so that a demo can use a path
// that stays the same from run to run.
#pragma once

#include <optional>
#include <string>

namespace pesecom::sim {

class DeviceLink {
  public:
    // Makes `link_path` point at `device_path`. Refuses to replace anything that
    // already exists there, except a link left behind by a balance that could not remove
    // it: one whose target no longer exists, or is `device_path` already. On failure:
    // nullopt, with the reason in `error`.
    static std::optional<DeviceLink> Create(const std::string& link_path,
                                            const std::string& device_path, std::string& error);

    DeviceLink(DeviceLink&& other) noexcept;
    DeviceLink& operator=(DeviceLink&&) = delete;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;
    // Removes the link, unless it has meanwhile been replaced by something else.
    ~DeviceLink();

  private:
    DeviceLink(std::string link_path, std::string device_path);

    std::string link_path_;
    std::string device_path_;
};

}  // namespace pesecom::sim
