// The command line of acqhost: acqhost [--help] LIBRARY COMMAND [OPTIONS].
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/acqhost/outcome.h"

namespace pesecom::acqhost {

enum class Command : uint8_t { Directory, Channels, Info, Read };

struct ReadOptions {
    uint32_t count = 1;
    std::chrono::microseconds interval = std::chrono::seconds(1);
    bool csv = false;
    bool decigrams = false;
};

struct HostOptions {
    bool help = false;  // nothing else is set when help is asked for
    std::string library;
    Command command = Command::Directory;
    ReadOptions read;
};

// Longest interval accepted between readings, in seconds: a day.
inline constexpr double kLongestIntervalSeconds = 86400.0;

// `arguments` excludes the program name. --help anywhere asks for the usage. The read
// options take their value as the next argument or after '=' (--count=5) and may each
// be given once. The failure names the argument at fault.
Outcome<HostOptions> ParseHostOptions(std::span<const std::string_view> arguments);

std::string_view UsageText();

}  // namespace pesecom::acqhost
