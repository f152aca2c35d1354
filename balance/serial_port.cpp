#include "balance/serial_port.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "builds/port_set.h"
#include "platform/comm.h"

namespace pesecom {

std::mutex PortLock;

namespace {

// What OpenComm returned at load: the port's identifier, or a negative error value. Every
// operation hands it on, whatever it is.
int16_t PortHandle = 0;
// The port's digit, by which the port definition string names it.
char PortDigit = '1';

constexpr uint16_t kQueueSize = 1024;
constexpr char kDefinitionTemplate[] = "com?:??,?,?,?";
constexpr std::size_t kDigitPlace = 3;
constexpr std::size_t kBaudPlace = 5;
constexpr std::size_t kParityPlace = 8;
constexpr std::size_t kDataBitsPlace = 10;
constexpr std::size_t kStopBitsPlace = 12;

using PortDefinition = std::array<char, sizeof(kDefinitionTemplate)>;

// Only the first two characters of the decimal text go into the definition: "12" is
// how the definition's syntax writes 1200 baud. A one-character text (rates 0 to 9)
// brings its terminating NUL into the second place, ending the definition early.
void PlaceBaudRate(PortDefinition& definition, int16_t baud_rate) {
    std::array<char, 8> text{};
    std::to_chars(text.data(), text.data() + text.size() - 1, baud_rate);
    definition[kBaudPlace] = text[0];
    definition[kBaudPlace + 1] = text[1];
}

}  // namespace

// Every step runs whatever the earlier ones returned: a port that failed to open keeps
// its negative handle, and the settings are still built and handed on.
void OpenPort(int16_t port_index, int16_t baud_rate, char parity, uint8_t data_bits,
              int16_t stop_bits) {
    const PortRow& port = PortOfIndex(port_index);
    PortHandle = OpenComm(port.name, kQueueSize, kQueueSize);
    PortDigit = DigitOf(port);

    PortDefinition definition{};
    std::memcpy(definition.data(), kDefinitionTemplate, sizeof(kDefinitionTemplate));
    definition[kDigitPlace] = PortDigit;
    definition[kParityPlace] = parity;
    definition[kDataBitsPlace] = data_bits == 7 ? '7' : '8';
    definition[kStopBitsPlace] = stop_bits == 1 ? '1' : '2';
    PlaceBaudRate(definition, baud_rate);

    DCB dcb;
    BuildCommDCB(definition.data(), &dcb);
    dcb.Id = static_cast<uint8_t>(PortHandle & 0xFF);
    SetCommState(&dcb);
}

void ClosePort(int16_t /*port_index*/) {
    const std::scoped_lock lock(PortLock);
    CloseComm(PortHandle);
}

// The thread that held the lock at the fork, if one did, does not exist in the child,
// which has only the thread that forked: a new lock takes the old one's place. Closing
// the parent's port in the child drops the child's descriptor and nothing else.
void ReleaseInheritedPort(int16_t /*port_index*/) {
    std::construct_at(&PortLock);
    CloseComm(PortHandle);
}

int16_t ReadPortByte(int16_t /*port_index*/, char* buffer) {
    return ReadComm(PortHandle, buffer, 1);
}

int16_t WritePortText(int16_t /*port_index*/, const char* text) {
    return WriteComm(PortHandle, text, static_cast<int16_t>(std::strlen(text)));
}

int16_t DiscardPortInput(int16_t /*port_index*/) {
    return FlushComm(PortHandle, kCommReceiveQueue);
}

int16_t SetPortReadDeadline(int16_t /*port_index*/, uint32_t milliseconds) {
    return SetCommReadDeadline(PortHandle, milliseconds);
}

}  // namespace pesecom
