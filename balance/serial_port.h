// The serial unit: the library's only access to the balance's serial line. It keeps
// one open port for the life of the library and hands every result of the
// communications service back unexamined.
#pragma once

#include <cstdint>
#include <mutex>

namespace pesecom {

// Held by a weighing transaction from its command to its last read, and by ClosePort:
// transactions from several threads never interleave on the line, and the port is never
// closed between two passes of a reading, nor its descriptor given to another file while
// a reading still uses it.
extern std::mutex PortLock;

// The port index selects the port of the port set with that index, and every index that
// no port has selects the one the serial unit's rule gives them (builds/port_set.h).
void OpenPort(int16_t port_index, int16_t baud_rate, char parity, uint8_t data_bits,
              int16_t stop_bits);
// Waits for a transaction under way on another thread to end.
void ClosePort(int16_t port_index);
// In the child of a fork, before it goes on: the lock is let go, whichever of the
// parent's threads held it, and the child's copy of the parent's port is dropped, so that
// neither a reading nor the unload waits there or reaches the parent's line.
void ReleaseInheritedPort(int16_t port_index);
int16_t ReadPortByte(int16_t port_index, char* buffer);
int16_t WritePortText(int16_t port_index, const char* text);
// Discards the bytes received and not yet read.
int16_t DiscardPortInput(int16_t port_index);
// Until `milliseconds` from now, a ReadPortByte that finds no byte waits for one until
// then; after that, a tick of the clock (10 ms) at most.
int16_t SetPortReadDeadline(int16_t port_index, uint32_t milliseconds);

}  // namespace pesecom
