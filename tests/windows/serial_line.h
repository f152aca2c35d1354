// A serial line as a second handle sees it, for checking what the code under test did
// to a port. A Windows serial driver refuses a second handle while the port is held;
// Wine lets it through, and then the line's settings show.
#pragma once

#include <windows.h>

#include <string>

namespace pesecom::test {

struct LineView {
    bool opened = false;
    DWORD open_error = 0;  // GetLastError of a refused open
    DWORD baud_rate = 0;
};

inline HANDLE OpenLine(const std::string& port) {
    const std::string device = R"(\\.\)" + port;
    return ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

inline LineView ViewLine(const std::string& port) {
    LineView view;
    const HANDLE handle = OpenLine(port);
    if (handle == INVALID_HANDLE_VALUE) {
        view.open_error = ::GetLastError();
        return view;
    }
    view.opened = true;
    ::DCB state{};
    state.DCBlength = sizeof(state);
    if (::GetCommState(handle, &state) != FALSE) {
        view.baud_rate = state.BaudRate;
    }
    ::CloseHandle(handle);
    return view;
}

// Sets the line to baud_rate, 8 data bits, no parity, 1 stop bit. False when the port
// did not open or refused the settings.
inline bool SetLine(const std::string& port, DWORD baud_rate) {
    const HANDLE handle = OpenLine(port);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::DCB state{};
    state.DCBlength = sizeof(state);
    bool set = ::GetCommState(handle, &state) != FALSE;
    if (set) {
        state.BaudRate = baud_rate;
        state.ByteSize = 8;
        state.Parity = NOPARITY;
        state.StopBits = ONESTOPBIT;
        set = ::SetCommState(handle, &state) != FALSE;
    }
    ::CloseHandle(handle);
    return set;
}

}  // namespace pesecom::test
