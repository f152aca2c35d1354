// The serial unit: the library's only access to the balance's serial line. It keeps
// one open port for the life of the library and hands every result of the
// communications service back unexamined.
#pragma once

#include <cstdint>

namespace pesecom {

// What OpenComm returned at load: the port's identifier, or a negative error value.
extern int16_t PortHandle;
// '1' or '2': the port's digit in the port definition string.
extern char PortDigit;

// Port index 0 is COM1, every other value COM2.
void OpenPort(int16_t port_index, int16_t baud_rate, char parity, uint8_t data_bits,
              int16_t stop_bits);
void ClosePort(int16_t port_index);
int16_t ReadPortByte(int16_t port_index, char* buffer);
int16_t WritePortText(int16_t port_index, const char* text);

}  // namespace pesecom
