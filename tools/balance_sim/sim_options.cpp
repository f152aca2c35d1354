#include "tools/balance_sim/sim_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "tools/balance_sim/escapes.h"

namespace pesecom::sim {

namespace {

enum class OptionId : uint8_t {
    Mass,
    Decimals,
    Drift,
    Reply,
    Silent,
    Garbage,
    Seed,
    Cut,
    Paced,
    CharTimeMs,
    Flood,
    DelayMs,
    HangupAfter,
    Replies,
    Link,
    Verbose,
    Help
};

struct OptionSpec {
    std::string_view name;
    OptionId id;
    bool takes_value;
};

// In the order of OptionId, so that an id indexes its entry.
constexpr std::array<OptionSpec, 17> kOptions{{
    {"--mass", OptionId::Mass, true},
    {"--decimals", OptionId::Decimals, true},
    {"--drift", OptionId::Drift, true},
    {"--reply", OptionId::Reply, true},
    {"--silent", OptionId::Silent, false},
    {"--garbage", OptionId::Garbage, false},
    {"--seed", OptionId::Seed, true},
    {"--cut", OptionId::Cut, true},
    {"--paced", OptionId::Paced, false},
    {"--char-time-ms", OptionId::CharTimeMs, true},
    {"--flood", OptionId::Flood, true},
    {"--delay-ms", OptionId::DelayMs, true},
    {"--hangup-after", OptionId::HangupAfter, true},
    {"--replies", OptionId::Replies, true},
    {"--link", OptionId::Link, true},
    {"--verbose", OptionId::Verbose, false},
    {"--help", OptionId::Help, false},
}};

constexpr bool IdsIndexTheirEntries() {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (static_cast<std::size_t>(kOptions[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(IdsIndexTheirEntries());

// Beyond this many decimals a double's digits are noise; the limit keeps lines sane.
constexpr int kMostDecimals = 20;

std::string_view NameOf(OptionId id) {
    return kOptions[static_cast<std::size_t>(id)].name;
}

const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& known : kOptions) {
        if (known.name == name) {
            return &known;
        }
    }
    return nullptr;
}

template <typename Unsigned>
std::optional<Unsigned> ParseUnsigned(std::string_view text) {
    Unsigned value{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseFinite(std::string_view text) {
    double value = 0.0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string BadValue(OptionId id, std::string_view value, std::string_view expected) {
    return "bad value '" + std::string(value) + "' for " + std::string(NameOf(id)) + ": expected " +
           std::string(expected);
}

// Stores one option's value; returns an error text, empty on success.
std::string ApplyOption(OptionId id, std::string_view value, ParseResult& result) {
    SimOptions& options = result.options;
    std::string error;
    switch (id) {
        case OptionId::Mass:
            if (const std::optional<double> grams = ParseFinite(value)) {
                options.mass_grams = *grams;
            } else {
                error = BadValue(id, value, "a finite number of grams such as 123.45");
            }
            break;
        case OptionId::Decimals:
            if (const std::optional<unsigned> decimals = ParseUnsigned<unsigned>(value);
                decimals && *decimals <= kMostDecimals) {
                options.decimals = static_cast<int>(*decimals);
            } else {
                error = BadValue(id, value, "a whole number from 0 to 20");
            }
            break;
        case OptionId::Drift:
            if (const std::optional<double> drift = ParseFinite(value)) {
                options.drift_grams_per_second = *drift;
            } else {
                error = BadValue(id, value, "a finite number of grams per second");
            }
            break;
        case OptionId::Reply:
            if (std::string escape_error;
                !DecodeEscapes(value, options.literal_reply, escape_error)) {
                error = "bad value '" + std::string(value) + "' for --reply: " + escape_error;
            }
            options.mode = ReplyMode::Literal;
            break;
        case OptionId::Silent:
            options.mode = ReplyMode::Silent;
            break;
        case OptionId::Garbage:
            options.mode = ReplyMode::Garbage;
            break;
        case OptionId::Seed:
            if (const std::optional<uint32_t> seed = ParseUnsigned<uint32_t>(value)) {
                options.seed = *seed;
            } else {
                error = BadValue(id, value, "a whole number from 0 to 4294967295");
            }
            break;
        case OptionId::Cut:
            if (const std::optional<std::size_t> cut = ParseUnsigned<std::size_t>(value)) {
                options.cut_after = *cut;
            } else {
                error = BadValue(id, value, "a whole number of characters, 0 or more");
            }
            break;
        case OptionId::Paced:
            options.paced = true;
            break;
        case OptionId::CharTimeMs:
            if (const std::optional<double> milliseconds = ParseFinite(value);
                milliseconds && *milliseconds > 0.0) {
                options.char_time_ms = *milliseconds;
            } else {
                error = BadValue(id, value, "a number of milliseconds above 0");
            }
            break;
        case OptionId::Flood:
            if (const std::optional<uint32_t> interval = ParseUnsigned<uint32_t>(value);
                interval && *interval > 0) {
                options.flood_ms = *interval;
            } else {
                error = BadValue(id, value, "a whole number of milliseconds, 1 or more");
            }
            break;
        case OptionId::DelayMs:
            if (const std::optional<uint32_t> delay = ParseUnsigned<uint32_t>(value)) {
                options.delay_ms = *delay;
            } else {
                error = BadValue(id, value, "a whole number of milliseconds, 0 or more");
            }
            break;
        case OptionId::HangupAfter:
        case OptionId::Replies:
            if (const std::optional<uint32_t> count = ParseUnsigned<uint32_t>(value);
                count && *count > 0) {
                (id == OptionId::HangupAfter ? options.hangup_after : options.reply_limit) = *count;
            } else {
                error = BadValue(id, value, "a whole number of commands, 1 or more");
            }
            break;
        case OptionId::Link:
            if (value.empty()) {
                error = BadValue(id, value, "a path for the link");
            }
            options.link_path = std::string(value);
            break;
        case OptionId::Verbose:
            options.verbose = true;
            break;
        case OptionId::Help:
            result.help_requested = true;
            break;
    }
    return error;
}

using GivenOptions = std::array<bool, kOptions.size()>;

bool Given(const GivenOptions& given, OptionId id) {
    return given[static_cast<std::size_t>(id)];
}

std::string CannotCombine(OptionId first, OptionId second, std::string_view why) {
    return std::string(NameOf(first)) + " and " + std::string(NameOf(second)) +
           " cannot be combined: " + std::string(why);
}

// Options that contradict each other or have no effect together; returns an error
// text, empty when the set makes sense.
std::string CheckCombination(const GivenOptions& given) {
    constexpr std::array<OptionId, 3> kModes{OptionId::Reply, OptionId::Silent, OptionId::Garbage};
    const OptionId* mode = nullptr;
    for (const OptionId& candidate : kModes) {
        if (!Given(given, candidate)) {
            continue;
        }
        if (mode != nullptr) {
            return CannotCombine(*mode, candidate, "choose one reply mode");
        }
        mode = &candidate;
    }
    if (mode != nullptr) {
        for (const OptionId mass_option : {OptionId::Mass, OptionId::Decimals, OptionId::Drift}) {
            if (Given(given, mass_option)) {
                return CannotCombine(mass_option, *mode, "it applies to the mass reply only");
            }
        }
    }
    if (Given(given, OptionId::Silent)) {
        for (const OptionId shaping : {OptionId::Cut, OptionId::Paced, OptionId::DelayMs,
                                       OptionId::Replies, OptionId::Flood}) {
            if (Given(given, shaping)) {
                return CannotCombine(shaping, OptionId::Silent, "a silent balance never answers");
            }
        }
    }
    if (Given(given, OptionId::Flood) && Given(given, OptionId::DelayMs)) {
        return CannotCombine(OptionId::DelayMs, OptionId::Flood,
                             "a flooding balance answers no command");
    }
    if (Given(given, OptionId::Seed) && !Given(given, OptionId::Garbage)) {
        return "--seed needs --garbage";
    }
    if (Given(given, OptionId::CharTimeMs) && !Given(given, OptionId::Paced)) {
        return "--char-time-ms needs --paced";
    }
    return {};
}

}  // namespace

ParseResult ParseOptions(std::span<const std::string_view> arguments) {
    ParseResult result;
    GivenOptions given{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const OptionSpec* known = argument.starts_with("--") ? FindOption(name) : nullptr;
        if (known == nullptr) {
            result.error = argument.starts_with("--")
                               ? "unknown option '" + std::string(name) + "'"
                               : "unexpected argument '" + std::string(argument) + "'";
            return result;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!known->takes_value) {
                result.error = "option " + std::string(known->name) + " takes no value";
                return result;
            }
            value = argument.substr(equals + 1);
        } else if (known->takes_value) {
            if (i + 1 == arguments.size()) {
                result.error = "option " + std::string(known->name) + " needs a value";
                return result;
            }
            value = arguments[++i];
        }
        bool& seen = given[static_cast<std::size_t>(known->id)];
        if (seen) {
            result.error = "option " + std::string(known->name) + " given more than once";
            return result;
        }
        seen = true;
        result.error = ApplyOption(known->id, value, result);
        if (!result.error.empty()) {
            return result;
        }
    }
    if (!result.help_requested) {
        result.error = CheckCombination(given);
    }
    return result;
}

std::string_view UsageText() {
    return R"(Usage: balance-sim [OPTION]...
Plays a laboratory balance on a pseudo-terminal. Prints the device path of the
terminal as the first line on standard output, then answers every "o" (0x6F)
written to that device with one reply; all other bytes are ignored. Commands
that come while a reply is under way are answered in turn after it. Runs until
SIGINT or SIGTERM (exit status 0) or until a limit below is reached.

Reply (one mode at most; the default is the mass):
  --mass GRAMS          mass to report (default 123.45)
  --decimals N          digits after the point, 0 to 20 (default 2)
  --drift G_PER_S       add G_PER_S grams for every second since start
  --reply TEXT          send TEXT as it stands; escapes \r \n \t \\ \xHH
  --silent              never answer
  --garbage             random bytes (NULs, 8-bit codes, line feeds among
                        them), 1 to 300 of them per reply
  --seed N              seed of --garbage (default 1)

Shaping (not with --silent):
  --cut N               send only the first N characters of each reply
  --delay-ms N          wait N ms after a command before answering it
  --paced               send the characters one by one at the line rate:
                        the first one character time (10 bits at 1200
                        baud, 8.33 ms) after the reply starts, each next
                        one a character time later
  --char-time-ms X      character time for --paced, in ms
  --flood MS            unasked, send a reply MS ms after the start and
                        again MS ms after each one; commands get no reply
                        of their own (a full device queue holds the next
                        reply back until it is read)

Limits (exit status 0 when reached; the first one reached ends the run):
  --replies N           exit once the Nth reply has been sent and read from
                        the device, or 2 s after it was sent if nobody reads
                        it (closing the terminal discards unread bytes)
  --hangup-after N      answer the first N-1 commands; on the Nth, answer
                        nothing, close the terminal so that the device side
                        sees a hang-up, and exit

Other:
  --link PATH           also make PATH a symbolic link to the device; it
                        must not exist, or be a link left behind whose
                        target no longer exists; it is removed at exit
  --verbose             log commands, ignored bytes and replies on stderr
  --help                show this text and exit

Values may follow as the next argument or after '=' (--mass=12.5).
Exit status: 0 on a stop or a limit, 1 when the terminal or the link cannot
be set up or the terminal fails, 2 for a usage error.
)";
}

}  // namespace pesecom::sim
