// What a test sees of the claims on a terminal device that someone else holds: its
// exclusive mode and its flock, each looked at through an open of its own.
#pragma once

#include <optional>
#include <string>

namespace pesecom {

// The device's exclusive mode, 1 or 0, or nothing when it cannot be opened to ask
// (without privilege an exclusive terminal refuses the open itself).
std::optional<int> ExclusiveFlagOf(const std::string& device);

// Whether another open of the device holds its flock (or it cannot be opened at all).
bool LockedByAnother(const std::string& device);

}  // namespace pesecom
