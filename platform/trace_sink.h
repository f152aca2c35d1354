// Where the transaction trace goes, and the clock its records are stamped with: the
// destination that PESECOM_TRACE names, opened at load and written one record at a
// time. The trace is for the user chasing a fault; it must never cost a reading
// anything but the record's own write, so nothing here blocks, signals or fails the
// caller. One implementation per OS (posix/trace_sink_posix.cpp,
// win32/trace_sink_win32.cpp); unit tests link a recording double.
#pragma once

#include <cstdint>
#include <string_view>

namespace pesecom {

// Read once, at load, as the port mapping is.
inline constexpr const char* kTraceVariable = "PESECOM_TRACE";

// Opens the destination that PESECOM_TRACE names: true when there is one to write to.
// A file is appended to (and created, readable by its owner alone); on POSIX, "fd:N"
// names a descriptor that the host opened and keeps open. Unset, empty or unusable: false.
bool OpenTraceSink();

// Writes one record, a line with its line feed, without waiting: a destination that
// cannot take it now (full, closed, slow or gone) loses it, and the caller never learns.
void WriteTraceSink(std::string_view record);

// Closes a file that OpenTraceSink opened; a host's descriptor stays open, the host's.
void CloseTraceSink();

struct TraceInstant {
    // UTC, in microseconds since 1970-01-01T00:00:00Z.
    int64_t unix_microseconds = 0;
    // A clock that steps of the wall clock leave alone, for durations.
    int64_t steady_microseconds = 0;
};

TraceInstant ReadTraceClock();

}  // namespace pesecom
