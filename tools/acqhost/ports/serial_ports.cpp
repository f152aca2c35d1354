/*
 * Gathers the facts about serial devices and port mappings through POSIX calls. LookAt examines
 * one path with stat and access; FindSerialDevices applies it to each listed name, and
 * ReadPortMappings to the path each port is mapped to. Group membership is asked of the running
 * process first and then of the account, which tells a group in force now from one that takes
 * effect at the next login.
 */
#include "tools/acqhost/ports/serial_ports.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "builds/port_set.h"

namespace pesecom::acqhost {

namespace {

// A group without an entry in the database is given by its number.
std::string GroupName(gid_t gid) {
    const group* found = getgrgid(gid);
    return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// The effective group is tested on its own, because POSIX leaves open whether getgroups includes
// it.
bool ProcessHasGroup(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int filled = getgroups(static_cast<int>(groups.size()), groups.data());
    // A failed call returns -1, which leaves an empty list and so no match.
    groups.resize(filled > 0 ? static_cast<std::size_t>(filled) : 0);
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// In the group database, for the account this process runs as.
bool AccountHasGroup(gid_t gid) {
    const passwd* account = getpwuid(getuid());
    if (account == nullptr) {
        return false;
    }
    std::vector<gid_t> groups(64);
    // Goes in as the room available and comes back as the number of groups: an account with 70
    // fails the first call, and the second has room for them all.
    int count = static_cast<int>(groups.size());
    if (getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    // Drops the unused entries, whose value 0 would otherwise pass for membership of group 0.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

Membership MembershipOf(gid_t gid) {
    if (ProcessHasGroup(gid)) {
        return Membership::Member;
    }
    return AccountHasGroup(gid) ? Membership::FromNextLogin : Membership::NotMember;
}

}  // namespace

DeviceFacts LookAt(const std::string& path, const std::string& sys_root) {
    DeviceFacts facts;
    struct stat status {};
    // stat follows links, so the facts are the target's; a link that leads nowhere returns with
    // exists still false.
    if (stat(path.c_str(), &status) != 0) {
        return facts;
    }
    facts.exists = true;
    facts.character_device = S_ISCHR(status.st_mode);
    facts.terminal =
        facts.character_device && IsTerminalDevice(static_cast<uint64_t>(status.st_rdev), sys_root);
    if (facts.terminal) {
        facts.holder = OtherLockHolder(static_cast<uint64_t>(status.st_dev),
                                       static_cast<uint64_t>(status.st_ino));
    }
    facts.may_read_write = access(path.c_str(), R_OK | W_OK) == 0;
    facts.identity =
        FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    facts.group = GroupName(status.st_gid);
    // Both bits are needed: mode 0660 passes, 0640 does not.
    facts.group_may_read_write = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    facts.membership = MembershipOf(status.st_gid);
    return facts;
}

std::vector<SerialDevice> FindSerialDevices(const std::string& device_root,
                                            const std::string& sys_root) {
    std::vector<SerialDevice> devices;
    for (SerialDeviceName& name : ListSerialDevices(device_root, sys_root)) {
        DeviceFacts facts = LookAt(name.path, sys_root);
        // The name's parts are moved from only after LookAt has read the path.
        devices.push_back(SerialDevice{std::move(name.path), name.kind, std::move(name.points_at),
                                       std::move(facts), name.hardware, std::move(name.usb)});
    }
    return devices;
}

std::vector<PortMapping> ReadPortMappings(const std::string& sys_root) {
    std::vector<PortMapping> mappings;
    for (const PortRow& port : kPortSet) {
        PortMapping mapping{port.name, DiagnoseComm(port.name, sys_root), {}};
        if (!mapping.diagnosis.device_path.empty()) {
            mapping.facts = LookAt(mapping.diagnosis.device_path, sys_root);
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

}  // namespace pesecom::acqhost
