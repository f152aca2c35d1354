// The devices the kernel writes its console to, as sysfs lists them: "tty0 ttyS0" in
// /sys/class/tty/console/active, a serial console among them on a machine without a screen.
#include <fstream>
#include <string>
#include <vector>

#include "host_side/serial_line.h"

namespace pesecom {

std::vector<std::string> KernelConsoleDevices() {
    std::vector<std::string> devices;
    std::ifstream active("/sys/class/tty/console/active");
    std::string name;
    while (active >> name) {
        // A name is a device of /dev, never a path of its own.
        if (name.find('/') == std::string::npos && name != "." && name != "..") {
            devices.push_back("/dev/" + name);
        }
    }
    return devices;
}

}  // namespace pesecom
