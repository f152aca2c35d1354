#include "tests/tools/sysfs_fixture.h"

#include <fstream>
#include <utility>

namespace pesecom::test {

namespace fs = std::filesystem;

namespace {

void WriteAttribute(const fs::path& file, const std::string& text) {
    if (!text.empty()) {
        std::ofstream(file) << text << '\n';
    }
}

}  // namespace

SysfsFixture::SysfsFixture(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "class" / "tty");
    fs::create_directories(root_ / "bus" / "platform");
    fs::create_directories(root_ / "bus" / "serial-base");
}

void SysfsFixture::BuiltInPort(const std::string& name, int uart_type) const {
    const fs::path device = root_ / "devices" / "pnp0" / ("00:0" + name.substr(4)) / "port";
    fs::create_directories(device);
    fs::create_directory_symlink(root_ / "bus" / "serial-base", device / "subsystem");
    const fs::path entry = root_ / "class" / "tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(device, entry / "device");
    WriteAttribute(entry / "type", std::to_string(uart_type));
}

void SysfsFixture::PlatformPort(const std::string& name) const {
    const fs::path device = root_ / "devices" / "platform" / "serial8250";
    fs::create_directories(device);
    if (!fs::exists(device / "subsystem")) {
        fs::create_directory_symlink(root_ / "bus" / "platform", device / "subsystem");
    }
    const fs::path entry = root_ / "class" / "tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(device, entry / "device");
}

void SysfsFixture::UsbTerminal(const std::string& name, const acqhost::UsbFacts& usb) {
    const std::string number = std::to_string(++usb_devices_);
    const fs::path usb_device = root_ / "devices" / "pci0000:00" / "usb1" / ("1-" + number);
    const fs::path interface = usb_device / ("1-" + number + ":1.0");
    const fs::path device = name.starts_with("ttyUSB") ? interface / name : interface;
    fs::create_directories(device);
    WriteAttribute(usb_device / "idVendor", usb.vendor_id);
    WriteAttribute(usb_device / "idProduct", usb.product_id);
    WriteAttribute(usb_device / "serial", usb.serial);
    WriteAttribute(usb_device / "product", usb.product);
    WriteAttribute(interface / "bInterfaceNumber", "00");
    const fs::path entry = root_ / "class" / "tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(device, entry / "device");
}

void SysfsFixture::Driver(const std::string& name, const std::string& driver) const {
    const fs::path folder = root_ / "bus" / "drivers" / driver;
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, root_ / "class" / "tty" / name / "device" / "driver");
}

void SysfsFixture::DeviceNumber(const std::string& name, uint32_t major, uint32_t minor) const {
    fs::create_directories(root_ / "dev" / "char");
    fs::create_directory_symlink(
        root_ / "class" / "tty" / name,
        root_ / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor)));
}

}  // namespace pesecom::test
