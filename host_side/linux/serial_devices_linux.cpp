#include "host_side/serial_devices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace pesecom {

namespace {

namespace fs = std::filesystem;

struct KernelName {
    std::string_view prefix;
    SerialKind kind;
};

constexpr std::array<KernelName, 3> kKernelNames{{
    {"ttyUSB", SerialKind::UsbSerial},
    {"ttyACM", SerialKind::UsbModem},
    {"ttyS", SerialKind::BuiltIn},
}};

// The number after `prefix` when `name` is the prefix and digits only.
std::optional<uint32_t> NumberAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return std::nullopt;
    }
    uint32_t number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
    return (error == std::errc{} && stop == end) ? std::optional<uint32_t>(number) : std::nullopt;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    return names;
}

// A sysfs attribute's text, without its line end; none when it cannot be read.
std::optional<std::string> Attribute(const fs::path& file) {
    std::ifstream stream(file);
    std::string text;
    if (!stream || !std::getline(stream, text)) {
        return std::nullopt;
    }
    return text;
}

// sysfs's folder of the kernel's device behind the terminal `name` (ttyUSB0), if any.
std::optional<fs::path> DeviceFolderOf(const std::string& name, const std::string& sys_root) {
    std::error_code error;
    const fs::path device =
        fs::canonical(fs::path(sys_root) / "class" / "tty" / name / "device", error);
    return error ? std::nullopt : std::optional<fs::path>(device);
}

// Whether a built-in port has a UART behind it. The kernel's port type is 0 when it
// found none; where no type is given, a port that is no more than a platform device is
// a placeholder, as pyserial's port list takes it. Without a word from sysfs, it is
// taken to be there.
bool HasHardware(const std::string& name, const std::string& sys_root) {
    const fs::path entry = fs::path(sys_root) / "class" / "tty" / name;
    if (const std::optional<std::string> type = Attribute(entry / "type")) {
        return *type != "0";
    }
    const std::optional<fs::path> device = DeviceFolderOf(name, sys_root);
    if (!device) {
        return true;
    }
    std::error_code error;
    const fs::path subsystem = fs::read_symlink(*device / "subsystem", error);
    return error || subsystem.filename() != "platform";
}

// The USB device an adapter belongs to: the first folder above its terminal's device
// that names a vendor (the interface of a modem-class device, the port of a USB serial
// converter, lie below it).
std::optional<UsbFacts> UsbFactsOf(const std::string& name, const std::string& sys_root) {
    constexpr int kLevels = 4;
    std::optional<fs::path> folder = DeviceFolderOf(name, sys_root);
    for (int level = 0; folder && level < kLevels; ++level, folder = folder->parent_path()) {
        if (const std::optional<std::string> vendor = Attribute(*folder / "idVendor")) {
            return UsbFacts{*vendor, Attribute(*folder / "idProduct").value_or(""),
                            Attribute(*folder / "serial").value_or(""),
                            Attribute(*folder / "product").value_or("")};
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<SerialDeviceName> ListSerialDevices(const std::string& device_root,
                                                const std::string& sys_root) {
    std::vector<SerialDeviceName> devices;
    const fs::path root(device_root);
    const fs::path by_id = root / "serial" / "by-id";
    std::vector<std::string> stable_names = NamesIn(by_id);
    std::sort(stable_names.begin(), stable_names.end());
    for (const std::string& name : stable_names) {
        const fs::path link = by_id / name;
        std::error_code error;
        const fs::path target = fs::read_symlink(link, error);
        const std::string points_at =
            error ? std::string() : (by_id / target).lexically_normal().string();
        devices.push_back(SerialDeviceName{link.string(), SerialKind::StableName, points_at});
    }

    const std::vector<std::string> names = NamesIn(root);
    for (const KernelName& kernel_name : kKernelNames) {
        std::vector<std::pair<uint32_t, std::string>> numbered;
        for (const std::string& name : names) {
            if (const std::optional<uint32_t> number = NumberAfter(name, kernel_name.prefix)) {
                numbered.emplace_back(*number, name);
            }
        }
        std::sort(numbered.begin(), numbered.end());
        for (const auto& [number, name] : numbered) {
            SerialDeviceName device{(root / name).string(), kernel_name.kind, ""};
            if (kernel_name.kind == SerialKind::BuiltIn) {
                device.hardware = HasHardware(name, sys_root);
            } else {
                device.usb = UsbFactsOf(name, sys_root);
            }
            devices.push_back(std::move(device));
        }
    }
    return devices;
}

std::string_view SerialDeviceNames() {
    return "serial/by-id/*, ttyUSB*, ttyACM*, ttyS*";
}

}  // namespace pesecom
