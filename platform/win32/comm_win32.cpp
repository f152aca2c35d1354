// The communications service over Win32 serial ports. COMn is the system's device
// \\.\COMn, opened without sharing: a serial driver lets one handle at a time hold its
// port. Each port's identifier is its index into a table of the two ports. Our DCB is
// pesecom::DCB; the Win32 record of the same name is always written ::DCB here.
#include "platform/comm.h"

#include <windows.h>

#include <array>

#include "platform/comm_definition.h"

// windows.h maps this name onto its ANSI function; in this file it is our own.
#undef BuildCommDCB

namespace pesecom {
namespace {

constexpr std::array<const char*, kCommPortCount> kDevicePaths{R"(\\.\COM1)", R"(\\.\COM2)"};

struct OpenPortEntry {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // As found at open, put back at close.
    ::DCB saved_state{};
    COMMTIMEOUTS saved_timeouts{};
};

std::array<OpenPortEntry, kCommPortCount> open_ports;

OpenPortEntry* EntryOf(int id) {
    if (id < 0 || id >= kCommPortCount || open_ports.at(id).handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return &open_ports.at(id);
}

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

}  // namespace

int16_t OpenComm(const char* port_name, uint16_t receive_queue_size, uint16_t transmit_queue_size) {
    if (port_name == nullptr) {
        return kCommBadName;
    }
    const auto index = PortIndexOfName(port_name);
    if (!index) {
        return kCommBadName;
    }
    OpenPortEntry& entry = open_ports.at(*index);
    if (entry.handle != INVALID_HANDLE_VALUE) {
        return kCommAlreadyOpen;
    }

    const HANDLE handle = ::CreateFileA(kDevicePaths.at(*index), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ErrorOfOpen(::GetLastError());
    }
    OpenPortEntry opened{handle};
    opened.saved_state.DCBlength = sizeof(::DCB);
    if (::GetCommState(handle, &opened.saved_state) == FALSE ||
        ::GetCommTimeouts(handle, &opened.saved_timeouts) == FALSE) {
        ::CloseHandle(handle);
        return kCommNotTty;
    }
    // A polled port: every read returns at once with what has arrived, if anything.
    // Writes have no time limit; with flow control off, nothing holds the bytes back.
    COMMTIMEOUTS polling{};
    polling.ReadIntervalTimeout = MAXDWORD;
    if (::SetCommTimeouts(handle, &polling) == FALSE) {
        ::CloseHandle(handle);
        return kCommDeviceError;
    }
    // The driver takes the queue sizes as advice and may keep its own.
    static_cast<void>(::SetupComm(handle, receive_queue_size, transmit_queue_size));
    entry = opened;
    return *index;
}

int16_t SetCommState(const DCB* dcb) {
    if (dcb == nullptr) {
        return kCommNotOpen;
    }
    const OpenPortEntry* entry = EntryOf(dcb->Id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    ::DCB state{};
    state.DCBlength = sizeof(::DCB);
    if (::GetCommState(entry->handle, &state) == FALSE) {
        return kCommDeviceError;
    }
    ApplyLineSettings(*dcb, state);
    if (::SetCommState(entry->handle, &state) == FALSE) {
        // The driver's answer to settings its line cannot take.
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? kCommBadName : kCommDeviceError;
    }
    return 0;
}

int16_t ReadComm(int16_t id, char* buffer, int16_t count) {
    const OpenPortEntry* entry = EntryOf(id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    DWORD received = 0;
    if (::ReadFile(entry->handle, buffer, static_cast<DWORD>(count), &received, nullptr) == FALSE) {
        return kCommDeviceError;
    }
    return static_cast<int16_t>(received);
}

int16_t WriteComm(int16_t id, const char* buffer, int16_t count) {
    const OpenPortEntry* entry = EntryOf(id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    DWORD written = 0;
    if (::WriteFile(entry->handle, buffer, static_cast<DWORD>(count), &written, nullptr) == FALSE) {
        return kCommDeviceError;
    }
    return static_cast<int16_t>(written);
}

int16_t CloseComm(int16_t id) {
    OpenPortEntry* entry = EntryOf(id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    // A vanished device refuses both; the handle is closed all the same.
    static_cast<void>(::SetCommTimeouts(entry->handle, &entry->saved_timeouts));
    static_cast<void>(::SetCommState(entry->handle, &entry->saved_state));
    ::CloseHandle(entry->handle);
    *entry = OpenPortEntry{};
    return 0;
}

}  // namespace pesecom
