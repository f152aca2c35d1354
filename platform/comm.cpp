// The communications service as every OS has it: the table of the two ports, each
// port's identifier being its index there; the guards of the port functions; which
// process a port belongs to; and a device that vanishes and comes back. The devices
// themselves are the OS's (comm_device.h).
#include "platform/comm.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "platform/comm_definition.h"
#include "platform/comm_device.h"

namespace pesecom {
namespace {

// A device that vanished is tried again at most this often, so that a line left
// unplugged costs a failed open a second and no more.
constexpr uint64_t kReattachIntervalMilliseconds = 1000;

enum class PortState : uint8_t {
    Closed,
    Open,
    // The device vanished: its descriptor is closed, the identifier stays valid, and
    // reads and writes try to open the device again.
    Detached
};

struct Port {
    PortState state = PortState::Closed;
    uint32_t owner = 0;
    // The last settings the line was given, put back when the device is attached again.
    std::optional<DCB> settings;
    std::optional<uint64_t> last_reattach;
    // Until when a read that finds no byte waits for one, on the monotonic clock.
    std::optional<uint64_t> read_deadline;
};

std::array<Port, kCommPortCount> Ports;
// The read deadline of the ids that name no open port: a reading of a port that did not
// open sleeps through its time-out as one of a silent line does.
std::optional<uint64_t> RefusedReadDeadline;

std::optional<uint8_t> IndexOf(int id) {
    if (id < 0 || id >= kCommPortCount) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(id);
}

// A forked child inherits the table and the descriptor with the rest of its parent's
// memory. The line stays the parent's: the child only drops its copy of the descriptor,
// without putting the line back or releasing the claims it shares with the parent.
void ReleaseInherited(uint8_t index) {
    Port& port = Ports.at(index);
    if (port.state == PortState::Closed || port.owner == CurrentProcessId()) {
        return;
    }
    if (port.state == PortState::Open) {
        CloseDevice(index, DeviceClosing::DescriptorOnly);
    }
    port = Port{};
}

// The port of this identifier when this process has it open, attached or not.
Port* OwnPortOf(int id) {
    const auto index = IndexOf(id);
    if (!index) {
        return nullptr;
    }
    ReleaseInherited(*index);
    Port& port = Ports.at(*index);
    return port.state == PortState::Closed ? nullptr : &port;
}

void Detach(uint8_t index, Port& port) {
    CloseDevice(index, DeviceClosing::PutBackLine);
    port.state = PortState::Detached;
}

// Attempts come a second apart at the most: the first as soon as the device is found
// gone, unless the last attempt (a reattachment, say) was less than a second before.
// A device that opens but refuses the settings is let go again.
bool TryReattach(uint8_t index, Port& port) {
    const uint64_t now = MonotonicMilliseconds();
    if (port.last_reattach && now - *port.last_reattach < kReattachIntervalMilliseconds) {
        return false;
    }
    port.last_reattach = now;
    if (ReopenDevice(index) != 0) {
        return false;
    }
    if (port.settings && ApplyDeviceSettings(index, *port.settings) != 0) {
        CloseDevice(index, DeviceClosing::PutBackLine);
        return false;
    }
    port.state = PortState::Open;
    return true;
}

bool Attached(uint8_t index, Port& port) {
    return port.state == PortState::Open || TryReattach(index, port);
}

// The clock counts whole milliseconds, so the deadline is one more than the sum: it may
// come late by a fraction of a millisecond, never early.
uint64_t DeadlineIn(uint32_t milliseconds) {
    return MonotonicMilliseconds() + milliseconds + 1;
}

// How long a read waits for a first byte: until the deadline, or a tick once it has
// passed or when none was set.
uint32_t ReadWait(const std::optional<uint64_t>& deadline) {
    const uint64_t now = MonotonicMilliseconds();
    if (!deadline || *deadline <= now) {
        return kReadWaitMilliseconds;
    }
    return static_cast<uint32_t>(
        std::min<uint64_t>(*deadline - now, std::numeric_limits<uint32_t>::max()));
}

int16_t Finish(uint8_t index, Port& port, DeviceTransfer transfer) {
    if (transfer.gone) {
        Detach(index, port);
    }
    return transfer.result;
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
    ReleaseInherited(*index);
    Port& port = Ports.at(*index);
    if (port.state != PortState::Closed) {
        return kCommAlreadyOpen;
    }
    const int16_t opened = OpenDevice(*index, receive_queue_size, transmit_queue_size);
    if (opened != 0) {
        return opened;
    }
    port = Port{};
    port.state = PortState::Open;
    port.owner = CurrentProcessId();
    return *index;
}

int16_t SetCommState(const DCB* dcb) {
    if (dcb == nullptr) {
        return kCommNotOpen;
    }
    Port* port = OwnPortOf(dcb->Id);
    if (port == nullptr) {
        return kCommNotOpen;
    }
    if (port->state != PortState::Open) {
        return kCommDeviceError;
    }
    const int16_t applied = ApplyDeviceSettings(dcb->Id, *dcb);
    if (applied == 0) {
        port->settings = *dcb;
    }
    return applied;
}

int16_t ReadComm(int16_t id, char* buffer, int16_t count) {
    Port* port = OwnPortOf(id);
    if (port == nullptr) {
        PauseForReadWait(ReadWait(RefusedReadDeadline));
        return kCommNotOpen;
    }
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    const auto index = static_cast<uint8_t>(id);
    if (!Attached(index, *port)) {
        PauseForReadWait(ReadWait(port->read_deadline));
        return kCommDeviceError;
    }
    return Finish(index, *port, ReadDevice(index, buffer, count, ReadWait(port->read_deadline)));
}

int16_t WriteComm(int16_t id, const char* buffer, int16_t count) {
    Port* port = OwnPortOf(id);
    if (port == nullptr) {
        return kCommNotOpen;
    }
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    const auto index = static_cast<uint8_t>(id);
    if (!Attached(index, *port)) {
        return kCommDeviceError;
    }
    return Finish(index, *port, WriteDevice(index, buffer, count));
}

int16_t FlushComm(int16_t id, int16_t queue) {
    Port* port = OwnPortOf(id);
    if (port == nullptr) {
        return kCommNotOpen;
    }
    if (queue != kCommReceiveQueue && queue != kCommTransmitQueue) {
        return kCommBadName;
    }
    const auto index = static_cast<uint8_t>(id);
    if (!Attached(index, *port)) {
        return kCommDeviceError;
    }
    return Finish(index, *port, FlushDevice(index, static_cast<CommQueue>(queue)));
}

int16_t SetCommReadDeadline(int16_t id, uint32_t milliseconds) {
    Port* port = OwnPortOf(id);
    if (port == nullptr) {
        RefusedReadDeadline = DeadlineIn(milliseconds);
        return kCommNotOpen;
    }
    port->read_deadline = DeadlineIn(milliseconds);
    return 0;
}

int16_t CloseComm(int16_t id) {
    Port* port = OwnPortOf(id);
    if (port == nullptr) {
        return kCommNotOpen;
    }
    // A detached port has no device left to close.
    if (port->state == PortState::Open) {
        CloseDevice(static_cast<uint8_t>(id), DeviceClosing::PutBackLine);
    }
    *port = Port{};
    return 0;
}

}  // namespace pesecom
