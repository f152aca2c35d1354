// A sysfs tree laid out as the kernel lays out its terminals, for acqhost's port search
// to read in place of /sys.
#pragma once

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
    // interface of a modem-class device for ttyACMn. Empty texts are left out.
    void UsbTerminal(const std::string& name, const acqhost::UsbFacts& usb);

  private:
    std::filesystem::path root_;
    int usb_devices_ = 0;
};

}  // namespace pesecom::test
