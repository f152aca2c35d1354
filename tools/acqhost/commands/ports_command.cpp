/*
 * Makes sure the device folder is there, then gathers the serial devices and the port mappings and
 * prints them as one report.
 */
#include "tools/acqhost/commands/ports_command.h"

#include <filesystem>
#include <system_error>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/ports/ports_report.h"
#include "tools/acqhost/ports/serial_ports.h"

namespace pesecom::acqhost {

int ListPorts(const PortsOptions& options, StandardOutput& out) {
    std::error_code error;
    // Given an error code, the call does not throw: a folder that is missing or cannot be examined
    // gives false, and so the same message.
    if (!std::filesystem::is_directory(options.device_root, error)) {
        return Fail("cannot look for serial devices: " + EscapedText(options.device_root) +
                    " is not a folder");
    }
    out.Write(PortsReport(options.device_root,
                          FindSerialDevices(options.device_root, options.sys_root),
                          ReadPortMappings(options.sys_root), options.all));
    return kExitOk;
}

}  // namespace pesecom::acqhost
