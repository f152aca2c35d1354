// A sysfs tree laid out as the kernel lays out its terminals, for acqhost's port search
// and the library's identity of a port's device to read in place of /sys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/acqhost/ports/serial_ports.h"

namespace pesecom::test {

class SysfsFixture {
  public:
    explicit SysfsFixture(std::filesystem::path root);

    [[nodiscard]] const std::filesystem::path& Root() const { return root_; }

    // A built-in port of the 8250 driver; `uart_type` is 0 when it found no UART.
    void BuiltInPort(const std::string& name, int uart_type) const;

    // A built-in port as older kernels show their placeholders: a platform device and
    // no port type.
    void PlatformPort(const std::string& name) const;

    // A terminal on a USB device of its own: a converter's port for ttyUSBn, the
    // interface of a modem-class device for ttyACMn, on the device's first interface.
    // Empty texts are left out.
    void UsbTerminal(const std::string& name, const acqhost::UsbFacts& usb);

    // The terminal's device served by `driver`, as sysfs links a device to its driver.
    void Driver(const std::string& name, const std::string& driver) const;

    // The terminal listed under its device number too, as sysfs lists every character
    // device.
    void DeviceNumber(const std::string& name, uint32_t major, uint32_t minor) const;

  private:
    std::filesystem::path root_;
    int usb_devices_ = 0;
};

}  // namespace pesecom::test
