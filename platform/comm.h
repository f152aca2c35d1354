// Communications service: the six port functions the serial unit calls, and the
// DCB record that carries line settings between them. One implementation (comm.cpp,
// with comm_definition.cpp) over a device layer per OS (comm_device.h); unit tests of
// the layers above link a recording double in its place.
#pragma once

#include <cstdint>

namespace pesecom {

enum class ParityKind : uint8_t { None, Odd, Even, Mark, Space };
enum class StopBitsKind : uint8_t { One, Two };

// Line settings. Id comes first: it names the open port that SetCommState configures.
// The fields keep the names of the platform's record.
struct DCB {
    // NOLINTBEGIN(readability-identifier-naming)
    uint8_t Id = 0;
    uint32_t BaudRate = 0;
    uint8_t ByteSize = 8;
    ParityKind Parity = ParityKind::None;
    StopBitsKind StopBits = StopBitsKind::One;
    // NOLINTEND(readability-identifier-naming)
};

// Negative results of the port functions. Identifiers of open ports are >= 0.
enum CommError : int16_t {
    kCommBadName = -1,      // not a port of the set, a definition that does not parse, no queue
    kCommAlreadyOpen = -2,  // this process already has the port open
    kCommNotOpen = -3,      // the id names no open port
    kCommNotMapped = -5,    // no device is configured for the port
    kCommAbsent = -6,       // the configured device does not exist
    kCommBusy = -7,         // another program holds the device
    kCommNotTty = -8,       // the configured path is not a terminal device
    kCommDenied = -9,       // no permission to open the device
    kCommDeviceError = -10  // the device failed or vanished
};

// The queues of a port, as FlushComm names them.
enum CommQueue : int16_t { kCommTransmitQueue = 0, kCommReceiveQueue = 1 };

// A port whose device vanishes keeps its identifier: reads and writes then fail, and try
// at most once a second to open the device again, by the same path, with the same
// checks and claims and the last settings the port was given: the device that was
// there, or one the port's name now stands for, and no other (see ReopenDevice). A port
// belongs to the process that opened it; in any other (a forked child) it is not open,
// and closing it there only drops that process's descriptor.
int16_t OpenComm(const char* port_name, uint16_t receive_queue_size, uint16_t transmit_queue_size);
int16_t BuildCommDCB(const char* definition, DCB* dcb);
int16_t SetCommState(const DCB* dcb);
// Reads at most count bytes: those waiting, or else the first to arrive before the
// port's read deadline, or within one tick of the time-of-day clock (10 ms) once that
// has passed or when none was set; 0 when none came. A port that is not open, or whose
// device is gone, waits the same before it refuses, so that a caller polling it sleeps
// instead of spinning.
int16_t ReadComm(int16_t id, char* buffer, int16_t count);
int16_t WriteComm(int16_t id, const char* buffer, int16_t count);
// Discards what waits in one of the port's queues: the bytes received and not yet read,
// or those written and not yet sent. 0, or a negative CommError (kCommBadName for a
// queue that is neither).
int16_t FlushComm(int16_t id, int16_t queue);
// Sets the port's read deadline `milliseconds` from now, so that a caller polling the
// port until then sleeps in one wait instead of one a tick. 0, or kCommNotOpen for an id
// that names no open port, whose refused reads then wait until the deadline too.
int16_t SetCommReadDeadline(int16_t id, uint32_t milliseconds);
int16_t CloseComm(int16_t id);

}  // namespace pesecom
