// The devices under the communications service: what each OS supplies to the part that
// is the same everywhere (comm.cpp). Ports are named by their index in the port set
// (builds/port_set.h); each has at most one device open, which the OS layer keeps with
// whatever it needs to put the line back at close. One implementation per OS
// (posix/comm_device_posix.cpp, win32/comm_device_win32.cpp); the tests of comm.cpp
// link a recording double in its place.
#pragma once

#include <cstdint>

#include "platform/comm.h"

namespace pesecom {

// How long a read waits for a first byte once its port's read deadline has passed, or
// when none was set: one tick of the time-of-day clock, which counts hundredths. A
// reading's last passes then sleep instead of spinning, and its time-out still ends
// within a tick of the clock reading that passes it.
inline constexpr uint32_t kReadWaitMilliseconds = 10;

// What a read or a write came to: the bytes moved (0 or more) or a negative CommError,
// and whether the device has vanished, leaving its descriptor of no further use.
struct DeviceTransfer {
    int16_t result = 0;
    bool gone = false;
};

// How a device is closed: putting back the line as it was found at open and releasing
// the claims on it, or, in a process that only inherited the port, dropping the
// descriptor and touching nothing that the line's owner still relies on.
enum class DeviceClosing : uint8_t { PutBackLine, DescriptorOnly };

// Opens the device mapped to the port, with the checks and claims that make it this
// process's alone. 0, or a negative CommError with nothing left open.
int16_t OpenDevice(uint8_t port, uint16_t receive_queue_size, uint16_t transmit_queue_size);
// Opens again, with the same checks and claims, the device that OpenDevice last opened
// for the port, by the same path, when what answers there now is that device or one the
// name stands for; anything else is left untouched. On POSIX: a link made again since
// (by-id names, udev's), a kernel name whose adapter has the same identity, never a
// pseudo-terminal by its own name (posix/device_identity.h). On Windows the COM number
// is the user's assignment, and \\.\COMn is opened again as it is.
int16_t ReopenDevice(uint8_t port);
// Applies line settings to the port's open device. 0 or a negative CommError.
int16_t ApplyDeviceSettings(uint8_t port, const DCB& dcb);
// Reads at most count bytes: those waiting at once, or else the first to arrive within
// wait_milliseconds, however many signals come meanwhile; 0 when none came.
DeviceTransfer ReadDevice(uint8_t port, char* buffer, int16_t count, uint32_t wait_milliseconds);
DeviceTransfer WriteDevice(uint8_t port, const char* buffer, int16_t count);
// Discards the bytes waiting in the device's receive or transmit queue: 0, or a negative
// CommError.
DeviceTransfer FlushDevice(uint8_t port, CommQueue queue);
void CloseDevice(uint8_t port, DeviceClosing how);

// The wait of a read on a port without a device, so that a reading there sleeps too;
// signals do not cut it short.
void PauseForReadWait(uint32_t milliseconds);
// A clock that only goes forward, in milliseconds from an arbitrary start.
uint64_t MonotonicMilliseconds();
// Which process is calling: a port belongs to the process that opened it. Every port
// call asks, so the answer does not cost a call into the kernel each time.
uint32_t CurrentProcessId();

}  // namespace pesecom
