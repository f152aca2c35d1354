/*
 * Composes the port report from the devices and mappings the caller hands in. PortsReport first
 * selects the devices to show, then appends the device lines, the mapping lines, the lines to
 * paste and the explanations of refused access, in that order. Entries are matched by file
 * identity rather than by path, which ties a stable name, the device it leads to and a mapping
 * together. The later sections work from the selected list, so a change to the selection changes
 * them too.
 */
#include "tools/acqhost/ports/ports_report.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "builds/port_set.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/ports/port_notice.h"

namespace pesecom::acqhost {

namespace {

std::string_view Description(SerialKind kind) {
    switch (kind) {
        case SerialKind::StableName:
            return "";
        case SerialKind::UsbSerial:
            return "USB serial adapter";
        case SerialKind::UsbModem:
            return "USB serial device (modem class)";
        case SerialKind::BuiltIn:
            return "built-in serial port";
    }
    // Reached only by a value outside the listed kinds. With no default in the switch, a compiler
    // can warn when a kind is added.
    return "";
}

// Both identities must be present: two paths that could not be looked at are not the same file,
// and an empty optional must not be dereferenced. An unset mapping therefore matches no device.
bool SameFile(const DeviceFacts& one, const DeviceFacts& other) {
    return one.identity && other.identity && *one.identity == *other.identity;
}

// A missing device is not a refused one, so it must exist before its access counts.
bool Denied(const DeviceFacts& facts) {
    return facts.exists && !facts.may_read_write;
}

// "COM1 (pesecom1)": the port and the build on it.
std::string PortAndLibrary(const std::string& port) {
    const std::optional<uint8_t> index = PortIndexOfName(port);
    return index ? port + " (" + kPortSet.at(*index).library + ")" : port;
}

// "0403:6001, FT232R USB UART, serial A1B2C3", with what the kernel gives.
std::string UsbText(const UsbFacts& usb) {
    std::string text = EscapedText(usb.vendor_id) + ":" + EscapedText(usb.product_id);
    if (!usb.product.empty()) {
        text += ", " + EscapedText(usb.product);
    }
    if (!usb.serial.empty()) {
        text += ", serial " + EscapedText(usb.serial);
    }
    return text;
}

// With pid 4242 the text is "held by cat (pid 4242)", or "held by pid 4242" when the program's
// name is empty. A pid of 0 or less names nobody, so it is not printed.
std::string HolderText(const LockHolder& holder) {
    if (holder.pid <= 0) {
        return "held by another program";
    }
    return "held by " +
           (holder.program.empty() ? std::string("pid ") : EscapedText(holder.program) + " (pid ") +
           std::to_string(holder.pid) + (holder.program.empty() ? "" : ")");
}

// A device that another program holds does not count as usable, so ReadyLines offers no line for
// it.
bool Usable(const DeviceFacts& facts) {
    return facts.exists && facts.terminal && facts.may_read_write && !facts.holder;
}

bool NamedByAMapping(const SerialDevice& device, const std::vector<PortMapping>& mappings) {
    return std::any_of(mappings.begin(), mappings.end(), [&](const PortMapping& mapping) {
        return SameFile(device.facts, mapping.facts);
    });
}

std::string DeviceLine(const SerialDevice& device, std::size_t path_width,
                       const std::vector<PortMapping>& mappings) {
    std::string line = "  " + EscapedText(device.path);
    if (device.kind == SerialKind::StableName) {
        line +=
            " -> " + (device.points_at.empty() ? std::string("?") : EscapedText(device.points_at));
    } else {
        // Pads to the longest path: with a width of 12, "/dev/ttyS0" (10 characters) gets 2
        // spaces. The min keeps the unsigned subtraction from wrapping round when a path is longer
        // than the width.
        line.append(path_width - std::min(path_width, device.path.size()), ' ');
        line += "  " + std::string(Description(device.kind));
        if (device.usb) {
            line += " " + UsbText(*device.usb);
        }
    }
    std::vector<std::string> notes;
    // Gives only the first reason that applies, the most basic first, since the later facts mean
    // little once an earlier one fails: LookAt, for one, seeks a holder only for a terminal.
    if (!device.facts.exists) {
        notes.emplace_back("leads nowhere");
    } else if (!device.facts.terminal) {
        notes.emplace_back("not a serial device");
    } else if (!device.facts.may_read_write) {
        notes.emplace_back("no access");
    } else if (device.facts.holder) {
        notes.push_back(HolderText(*device.facts.holder));
    }
    if (!device.hardware) {
        notes.emplace_back("no hardware");
    }
    // More than one mapping may lead to the same device, and each adds its variable as a note.
    for (const PortMapping& mapping : mappings) {
        if (SameFile(device.facts, mapping.facts)) {
            notes.push_back(mapping.diagnosis.variable);
        }
    }
    for (const std::string& note : notes) {
        line += "  [" + note + "]";
    }
    return line + "\n";
}

std::string MappingLine(const PortMapping& mapping, const std::vector<SerialDevice>& devices) {
    const std::string& variable = mapping.diagnosis.variable;
    const std::string port = PortAndLibrary(mapping.port);
    if (ProblemOf(mapping.diagnosis) == PortProblem::NotMapped) {
        return variable + " is not set, so " + port +
               " has no device: set it to the serial device's path; a /dev/serial/by-id name "
               "stays the same when the adapter is plugged in again\n";
    }
    const std::string head =
        variable + "=" + EscapedText(mapping.diagnosis.device_path) + ": " + port;
    if (ProblemOf(mapping.diagnosis) != PortProblem::None) {
        return head + " cannot be used: " + DeviceProblem(mapping.diagnosis) + "\n";
    }
    // The selection in PortsReport keeps a device that a mapping names, and DeviceLine marks it by
    // the same SameFile test, so "marked above" holds whenever this finds a match.
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) {
        return SameFile(d.facts, mapping.facts);
    });
    return head + (listed ? " looks usable; it is marked above\n"
                          : " looks usable; it is a terminal that is not among the serial "
                            "devices above (a simulated balance's, for instance)\n");
}

// One explanation per kind of refusal, naming every device it applies to.
struct Refusal {
    // The group, its rights and the membership together are the key by which NoteRefusal merges
    // devices; one Refusal becomes one explanation.
    std::string group;
    bool group_may_read_write = false;
    Membership membership = Membership::NotMember;
    std::vector<std::string> paths;
};

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Gives "a", "a and b" or "a, b and c": the last path gets " and ", the ones between a
        // comma.
        text += (i == 0 ? "" : (i + 1 == paths.size() ? " and " : ", ")) + paths[i];
    }
    return text;
}

std::string Explanation(const Refusal& refusal) {
    const bool one = refusal.paths.size() == 1;
    const std::string devices = Joined(refusal.paths);
    const std::string belongs =
        std::string(one ? "it belongs" : "they belong") + " to the group " + refusal.group;
    // Comes before the membership, because joining a group that may not read and write would gain
    // the user nothing.
    if (!refusal.group_may_read_write) {
        return "You may not read and write " + devices + ": only " + (one ? "its" : "their") +
               " owner may, not the group " + refusal.group +
               ". Ask the machine's administrator for access.\n";
    }
    switch (refusal.membership) {
        case Membership::NotMember:
            return "You may not read and write " + devices + ": " + belongs +
                   ", which you are not in. Join it, then log out and in again:\n"
                   "    sudo usermod -aG " +
                   refusal.group + " \"$USER\"\n";
        // A running process keeps the groups it was given at login, so the account's new group has
        // no effect until the next one.
        case Membership::FromNextLogin:
            return "You may not read and write " + devices + " yet: " + belongs +
                   ", which your account joined after this login began. Log out and in "
                   "again.\n";
        case Membership::Member:
            break;
    }
    // Here the group has the rights and the process is in it, yet access was refused, so neither
    // joining nor a new login would help.
    return "You may not read and write " + devices + ", although " + belongs +
           " and you are in it. Ask the machine's administrator for access.\n";
}

void NoteRefusal(std::vector<Refusal>& refusals, const std::string& path,
                 const DeviceFacts& facts) {
    // Two adapters refused for the same group and reason share one entry, so the user reads the
    // advice once, with both paths in it.
    const auto same = std::find_if(refusals.begin(), refusals.end(), [&](const Refusal& r) {
        return r.group == facts.group && r.group_may_read_write == facts.group_may_read_write &&
               r.membership == facts.membership;
    });
    if (same == refusals.end()) {
        refusals.push_back(
            Refusal{facts.group, facts.group_may_read_write, facts.membership, {path}});
    } else if (std::find(same->paths.begin(), same->paths.end(), path) == same->paths.end()) {
        same->paths.push_back(path);
    }
}

// The line to paste for each adapter that can be used: its stable name when it has one.
std::string ReadyLines(const std::vector<SerialDevice>& devices) {
    std::string lines;
    for (const SerialDevice& device : devices) {
        // Stable names are passed over here and looked up below from the adapter they lead to, so
        // an adapter gives one line rather than two.
        const bool adapter =
            device.kind == SerialKind::UsbSerial || device.kind == SerialKind::UsbModem;
        if (!adapter || !Usable(device.facts)) {
            continue;
        }
        // The identity of a stable name is that of its target, so this finds the first link in the
        // list that leads to the adapter.
        const auto stable =
            std::find_if(devices.begin(), devices.end(), [&](const SerialDevice& d) {
                return d.kind == SerialKind::StableName && SameFile(d.facts, device.facts);
            });
        // Every line sets the first port's variable, so they are alternatives: one is pasted for
        // the adapter wanted. The heading names the variables of the other ports.
        lines += std::string("    export ") + kPortSet.front().device_variable + "=" +
                 EscapedText(stable != devices.end() ? stable->path : device.path) + "\n";
    }
    if (lines.empty()) {
        return lines;
    }
    std::string others;
    for (std::size_t i = 1; i < kPortSet.size(); ++i) {
        others += std::string(i > 1 ? ", " : "") + kPortSet[i].device_variable + " for " +
                  kPortSet[i].library;
    }
    return std::string("\nTo read the balance on an adapter through ") + kPortSet.front().library +
           ", paste its line (" + others + "):\n" + lines;
}

}  // namespace

std::string PortsReport(const std::string& device_root,
                        const std::vector<SerialDevice>& all_devices,
                        const std::vector<PortMapping>& mappings, bool all) {
    std::vector<SerialDevice> devices;
    std::size_t left_out = 0;
    for (const SerialDevice& device : all_devices) {
        // A port without hardware stays when a mapping names it, so that its line can carry the
        // mapping's mark.
        if (all || device.hardware || NamedByAMapping(device, mappings)) {
            devices.push_back(device);
        } else {
            ++left_out;
        }
    }
    std::string report;
    const std::string root = EscapedText(device_root);
    if (devices.empty()) {
        report += "No serial devices under " + root + " (none of " +
                  std::string(SerialDeviceNames()) +
                  "). Plug in the balance's serial adapter and run 'acqhost ports' again.\n";
    } else {
        report += "Serial devices under " + root + ":\n";
        std::size_t path_width = 0;
        for (const SerialDevice& device : devices) {
            // Stable names are printed without padding, so their length must not widen the column
            // for the others.
            if (device.kind != SerialKind::StableName) {
                path_width = std::max(path_width, device.path.size());
            }
        }
        for (const SerialDevice& device : devices) {
            report += DeviceLine(device, path_width, mappings);
        }
        if (std::any_of(devices.begin(), devices.end(),
                        [](const SerialDevice& d) { return d.kind == SerialKind::BuiltIn; })) {
            report += "Built-in ports are there whether or not anything is attached to them.\n";
        }
    }
    // With `all` set nothing is left out, so this hint does not appear.
    if (left_out > 0) {
        report += std::to_string(left_out) + " built-in " + (left_out == 1 ? "port" : "ports") +
                  " with no hardware behind " + (left_out == 1 ? "it" : "them") +
                  " left out: 'acqhost ports --all' lists them.\n";
    }
    report += "\n";
    for (const PortMapping& mapping : mappings) {
        report += MappingLine(mapping, devices);
    }
    report += ReadyLines(devices);

    std::vector<Refusal> refusals;
    for (const SerialDevice& device : devices) {
        if (device.facts.character_device && Denied(device.facts)) {
            NoteRefusal(refusals, device.path, device.facts);
        }
    }
    // A mapping may name a device outside the list, hence the second pass. A path noted in the
    // first pass is not added again under the same refusal. Denied also requires that the look at
    // the path succeeded, since Explanation needs the group it found.
    for (const PortMapping& mapping : mappings) {
        if (ProblemOf(mapping.diagnosis) == PortProblem::Denied && Denied(mapping.facts)) {
            NoteRefusal(refusals, mapping.diagnosis.device_path, mapping.facts);
        }
    }
    if (!refusals.empty()) {
        report += "\n";
    }
    for (const Refusal& refusal : refusals) {
        report += Explanation(refusal);
    }
    return report;
}

}  // namespace pesecom::acqhost
