// The devices of the communications service over Win32 serial ports. A port is the
// system's device that its row of the port set names (\\.\COMn for COMn), opened
// without sharing: a serial driver lets one handle at a time hold its port. Our DCB is
// pesecom::DCB; the Win32 record of the same name is always written ::DCB here.
#include "platform/comm_device.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/comm_definition.h"

namespace pesecom {
namespace {

struct Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // As found at open, put back at close.
    ::DCB saved_state{};
    COMMTIMEOUTS saved_timeouts{};
    // How long a read now waits for a first byte: the total constant of the time-outs.
    DWORD read_wait = kReadWaitMilliseconds;
};

struct QueueSizes {
    uint16_t receive = 0;
    uint16_t transmit = 0;
};

std::array<Device, kCommPortCount> Devices;
// What the port was opened with, asked for again when its device comes back.
std::array<QueueSizes, kCommPortCount> OpenedQueueSizes{};

// A serial driver refuses a port that another handle holds with "access denied".
int16_t ErrorOfOpen(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return kCommAbsent;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return kCommBusy;
        default:
            return kCommDeviceError;
    }
}

BYTE ParityOf(ParityKind parity) {
    switch (parity) {
        case ParityKind::Odd:
            return ODDPARITY;
        case ParityKind::Even:
            return EVENPARITY;
        case ParityKind::Mark:
            return MARKPARITY;
        case ParityKind::Space:
            return SPACEPARITY;
        case ParityKind::None:
            break;
    }
    return NOPARITY;
}

// The DCB's framing and speed, with no flow control of either kind, the modem lines
// ignored on input and DTR and RTS raised, received bytes passed on unchecked and
// unchanged, and no line error stopping the transfers. The special characters and
// limits the DCB does not govern stay as the driver has them.
void ApplyLineSettings(const DCB& dcb, ::DCB& state) {
    state.BaudRate = dcb.BaudRate;
    state.ByteSize = dcb.ByteSize;
    state.Parity = ParityOf(dcb.Parity);
    state.StopBits = dcb.StopBits == StopBitsKind::Two ? TWOSTOPBITS : ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fDsrSensitivity = FALSE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    state.fAbortOnError = FALSE;
}

// What a driver answers on the handle of a port whose device was unplugged; a serial
// port over a terminal that hung up (under Wine) reports an I/O device error.
bool Vanished(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
        case ERROR_IO_DEVICE:
            return true;
        default:
            return false;
    }
}

// A read returns at once with the bytes waiting; when none is, it waits for the first to
// arrive, `milliseconds` at most (MAXDWORD there would mean another kind of time-out).
// Writes have no time limit; with flow control off, nothing holds the bytes back.
COMMTIMEOUTS TimeoutsWaiting(DWORD milliseconds) {
    COMMTIMEOUTS waiting{};
    waiting.ReadIntervalTimeout = MAXDWORD;
    waiting.ReadTotalTimeoutMultiplier = MAXDWORD;
    waiting.ReadTotalTimeoutConstant = std::min<DWORD>(milliseconds, MAXDWORD - 1);
    return waiting;
}

DeviceTransfer TransferOf(BOOL done, DWORD moved) {
    if (done == FALSE) {
        return {kCommDeviceError, Vanished(::GetLastError())};
    }
    return {static_cast<int16_t>(moved), false};
}

int16_t OpenPortDevice(uint8_t port) {
    const HANDLE handle =
        ::CreateFileA(kPortSet.at(port).windows_device, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ErrorOfOpen(::GetLastError());
    }
    Device opened{handle};
    opened.saved_state.DCBlength = sizeof(::DCB);
    if (::GetCommState(handle, &opened.saved_state) == FALSE ||
        ::GetCommTimeouts(handle, &opened.saved_timeouts) == FALSE) {
        ::CloseHandle(handle);
        return kCommNotTty;
    }
    COMMTIMEOUTS waiting = TimeoutsWaiting(opened.read_wait);
    if (::SetCommTimeouts(handle, &waiting) == FALSE) {
        ::CloseHandle(handle);
        return kCommDeviceError;
    }
    // The driver takes the queue sizes as advice and may keep its own.
    const QueueSizes& sizes = OpenedQueueSizes.at(port);
    static_cast<void>(::SetupComm(handle, sizes.receive, sizes.transmit));
    Devices.at(port) = opened;
    return 0;
}

}  // namespace

int16_t OpenDevice(uint8_t port, uint16_t receive_queue_size, uint16_t transmit_queue_size) {
    OpenedQueueSizes.at(port) = {receive_queue_size, transmit_queue_size};
    return OpenPortDevice(port);
}

// The COM number is the user's assignment, as a link's name is: whatever device the
// system has given it now is the one meant.
int16_t ReopenDevice(uint8_t port) {
    return OpenPortDevice(port);
}

int16_t ApplyDeviceSettings(uint8_t port, const DCB& dcb) {
    const HANDLE handle = Devices.at(port).handle;
    ::DCB state{};
    state.DCBlength = sizeof(::DCB);
    if (::GetCommState(handle, &state) == FALSE) {
        return kCommDeviceError;
    }
    ApplyLineSettings(dcb, state);
    if (::SetCommState(handle, &state) == FALSE) {
        // The driver's answer to settings its line cannot take.
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? kCommBadName : kCommDeviceError;
    }
    return 0;
}

// The wait is the driver's, so its time-outs change with it: a wait left longer than the
// one asked for would outlast the deadline of the reading.
DeviceTransfer ReadDevice(uint8_t port, char* buffer, int16_t count, uint32_t wait_milliseconds) {
    Device& device = Devices.at(port);
    if (wait_milliseconds != device.read_wait) {
        COMMTIMEOUTS waiting = TimeoutsWaiting(wait_milliseconds);
        if (::SetCommTimeouts(device.handle, &waiting) == FALSE) {
            return TransferOf(FALSE, 0);
        }
        device.read_wait = wait_milliseconds;
    }
    DWORD received = 0;
    const BOOL done =
        ::ReadFile(device.handle, buffer, static_cast<DWORD>(count), &received, nullptr);
    return TransferOf(done, received);
}

DeviceTransfer WriteDevice(uint8_t port, const char* buffer, int16_t count) {
    DWORD written = 0;
    const BOOL done =
        ::WriteFile(Devices.at(port).handle, buffer, static_cast<DWORD>(count), &written, nullptr);
    return TransferOf(done, written);
}

DeviceTransfer FlushDevice(uint8_t port, CommQueue queue) {
    const DWORD what = queue == kCommReceiveQueue ? PURGE_RXCLEAR : PURGE_TXCLEAR;
    return TransferOf(::PurgeComm(Devices.at(port).handle, what), 0);
}

void CloseDevice(uint8_t port, DeviceClosing how) {
    Device& device = Devices.at(port);
    if (device.handle == INVALID_HANDLE_VALUE) {
        return;
    }
    // A vanished device refuses both; the handle is closed all the same.
    if (how == DeviceClosing::PutBackLine) {
        static_cast<void>(::SetCommTimeouts(device.handle, &device.saved_timeouts));
        static_cast<void>(::SetCommState(device.handle, &device.saved_state));
    }
    ::CloseHandle(device.handle);
    device = Device{};
}

void PauseForReadWait(uint32_t milliseconds) {
    // INFINITE would never end.
    ::Sleep(std::min<DWORD>(milliseconds, INFINITE - 1));
}

uint64_t MonotonicMilliseconds() {
    return ::GetTickCount64();
}

uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

}  // namespace pesecom
