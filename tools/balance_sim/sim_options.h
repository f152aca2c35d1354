// The command line of balance-sim: what the simulated balance answers, how it paces
// its answers and when it stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/balance_sim/line_model.h"
#include "tools/common/manual.h"

namespace pesecom::sim {

enum class ReplyMode : uint8_t {
    Mass,     // the formatted mass, optionally drifting
    Literal,  // the --reply bytes as they stand
    Error,    // the --error text in the place of the mass
    Script,   // the --script replies in turn
    Silent,   // no answer at all
    Garbage   // random bytes of random length
};

// One character on the line at 1200 baud with 7 data bits, parity and 1 stop bit,
// plus the start bit: 10 bits.
constexpr double kLineCharTimeMs = 10.0 * 1000.0 / 1200.0;

// Ordered by size rather than by topic, to keep the record free of padding.
struct SimOptions {
    double mass_grams = 123.45;
    double drift_grams_per_second = 0.0;
    double char_time_ms = kLineCharTimeMs;
    std::optional<std::size_t> cut_after;
    std::string literal_reply;
    std::string unit = "g";
    std::string error_text;
    // The --script replies, each as it goes on the line; an empty one sends nothing.
    std::vector<std::string> script;
    std::string link_path;
    // The balance's interface; a peer set otherwise gets what a mismatched line carries.
    LineSettings line;
    int decimals = 2;
    uint32_t seed = 1;
    uint32_t delay_ms = 0;
    std::optional<uint32_t> hangup_after;
    std::optional<uint32_t> reply_limit;
    // Milliseconds between replies sent without being asked; commands then get none.
    std::optional<uint32_t> flood_ms;
    ReplyMode mode = ReplyMode::Mass;
    bool paced = false;
    bool verbose = false;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct ParseResult {
    SimOptions options;
    // -h or --help anywhere asks for the help, --version for the version; no option is
    // read then.
    bool help_requested = false;
    bool version_requested = false;
    // Empty when the arguments are valid; otherwise names the option and value at fault.
    std::string error;
};

// `arguments` excludes the program name. Options take their value as the next
// argument or after '=' (--mass=12.5); each may be given once.
ParseResult ParseOptions(std::span<const std::string_view> arguments);

// balance-sim's account of itself, which its help and its manual page are made from.
Manual SimManual();

// What --help prints.
std::string UsageText();

// "balance-sim (pesecom) 1.0.0".
std::string VersionText();

}  // namespace pesecom::sim
