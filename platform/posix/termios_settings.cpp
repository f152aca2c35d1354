#include "platform/posix/termios_settings.h"

#include <array>
#include <utility>

#include "platform/posix/stick_parity.h"

namespace pesecom {
namespace {

// The speeds every POSIX terminal interface defines.
constexpr std::array<std::pair<uint32_t, speed_t>, 15> kSpeeds{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
}};

std::optional<speed_t> SpeedOfBaudRate(uint32_t baud_rate) {
    for (const auto& [rate, speed] : kSpeeds) {
        if (rate == baud_rate) {
            return speed;
        }
    }
    return std::nullopt;
}

std::optional<tcflag_t> CharacterSizeOfByteSize(uint8_t byte_size) {
    switch (byte_size) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> ParityFlags(ParityKind parity) {
    // Mark and space are parity bits fixed at 1 and 0: the stick bit with PARODD selects
    // mark.
    const tcflag_t stick = StickParityFlag();
    switch (parity) {
        case ParityKind::None:
            return tcflag_t{0};
        case ParityKind::Odd:
            return tcflag_t{PARENB | PARODD};
        case ParityKind::Even:
            return tcflag_t{PARENB};
        case ParityKind::Mark:
            return stick == 0 ? std::nullopt : std::optional<tcflag_t>(PARENB | stick | PARODD);
        case ParityKind::Space:
            return stick == 0 ? std::nullopt : std::optional<tcflag_t>(PARENB | stick);
    }
    return std::nullopt;
}

std::optional<tcflag_t> StopBitFlags(StopBitsKind stop_bits) {
    switch (stop_bits) {
        case StopBitsKind::One:
            return tcflag_t{0};
        case StopBitsKind::Two:
            return tcflag_t{CSTOPB};
    }
    return std::nullopt;
}

}  // namespace

std::optional<termios> TermiosForDcb(const termios& current, const DCB& dcb) {
    const auto speed = SpeedOfBaudRate(dcb.BaudRate);
    const auto character_size = CharacterSizeOfByteSize(dcb.ByteSize);
    const auto parity = ParityFlags(dcb.Parity);
    const auto stop_bits = StopBitFlags(dcb.StopBits);
    if (!speed || !character_size || !parity || !stop_bits) {
        return std::nullopt;
    }

    termios settings = current;
    cfmakeraw(&settings);
    // cfmakeraw leaves these flow-control and parity-checking flags as they were.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
    // cfmakeraw forces CS8 without parity, so the framing can only be set after it.
    settings.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | StickParityFlag() | CSTOPB | CRTSCTS);
    settings.c_cflag |= *character_size | *parity | *stop_bits | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, *speed);
    cfsetospeed(&settings, *speed);
    return settings;
}

}  // namespace pesecom
