// The trace's destination on Windows: a file, appended to, that the library opens and
// shares with readers and with other writers (both builds may trace into one file).
#include "platform/trace_sink.h"

#include <windows.h>

#include <array>

namespace pesecom {
namespace {

// The path is read into a buffer of the library's own; a longer one is not taken.
constexpr DWORD kLongestPath = 1024;
// FILETIME counts hundreds of nanoseconds since 1601-01-01.
constexpr int64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000;
constexpr int64_t kFileTimeUnitsPerMicrosecond = 10;
constexpr int64_t kMicrosecondsPerSecond = 1'000'000;

HANDLE TraceFile = INVALID_HANDLE_VALUE;
// A record that went out in part leaves its line unfinished; the next one ends it first.
bool LineOpen = false;

DWORD Put(std::string_view bytes) {
    DWORD written = 0;
    if (::WriteFile(TraceFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
        FALSE) {
        return 0;
    }
    return written;
}

}  // namespace

// Read from the process's environment, where SetEnvironmentVariable puts it too.
bool OpenTraceSink() {
    std::array<char, kLongestPath + 1> path{};
    const DWORD length =
        ::GetEnvironmentVariableA(kTraceVariable, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return false;
    }
    // Not inherited by the programs the host starts.
    TraceFile = ::CreateFileA(path.data(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LineOpen = false;
    return TraceFile != INVALID_HANDLE_VALUE;
}

void WriteTraceSink(std::string_view record) {
    if (TraceFile == INVALID_HANDLE_VALUE || record.empty()) {
        return;
    }
    if (LineOpen) {
        if (Put("\n") != 1) {
            return;
        }
        LineOpen = false;
    }
    const DWORD written = Put(record);
    LineOpen = written > 0 && written < record.size();
}

void CloseTraceSink() {
    if (TraceFile != INVALID_HANDLE_VALUE) {
        ::CloseHandle(TraceFile);
        TraceFile = INVALID_HANDLE_VALUE;
    }
}

TraceInstant ReadTraceClock() {
    FILETIME wall{};
    ::GetSystemTimePreciseAsFileTime(&wall);
    const auto file_time =
        static_cast<int64_t>((uint64_t{wall.dwHighDateTime} << 32U) | uint64_t{wall.dwLowDateTime});
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    // In two parts, so that the product cannot overflow however long the system has run.
    const int64_t whole_seconds = counter.QuadPart / frequency.QuadPart;
    const int64_t rest = counter.QuadPart % frequency.QuadPart;
    return {(file_time - kFileTimeOfUnixEpoch) / kFileTimeUnitsPerMicrosecond,
            whole_seconds * kMicrosecondsPerSecond +
                rest * kMicrosecondsPerSecond / frequency.QuadPart};
}

}  // namespace pesecom
