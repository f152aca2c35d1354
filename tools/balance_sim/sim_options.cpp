#include "tools/balance_sim/sim_options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "tools/balance_sim/escapes.h"
#include "tools/common/option_table.h"

namespace pesecom::sim {

namespace {

// Beyond this many decimals a double's digits are noise; the limit keeps lines sane.
constexpr unsigned kMostDecimals = 20;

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

std::string BadValue(std::string_view option, std::string_view value, std::string_view expected) {
    return "bad value '" + std::string(value) + "' for " + std::string(option) + ": expected " +
           std::string(expected);
}

// "from 1 to 4294967295", the range of a 32-bit count that starts at `least`.
std::string FromTo(uint32_t least) {
    return "from " + std::to_string(least) + " to " +
           std::to_string(std::numeric_limits<uint32_t>::max());
}

// A unit as a balance prints it: g, kg, mg, ct, lb, oz, ozt, %; a little longer allowed.
constexpr std::size_t kLongestUnit = 8;

bool IsVisible(char c) {
    return c > ' ' && c <= '~';
}

// The replies of a --script file, one a line, in the escapes of --reply; the line feed
// that ends a line is not part of it. The reason it cannot be read, none when it is.
std::optional<std::string> ReadScript(std::string_view path, std::vector<std::string>& replies) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) {
        return "cannot read the --script file '" + std::string(path) + "': " + std::strerror(errno);
    }
    std::string line;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        std::string reply;
        if (std::string error; !DecodeEscapes(line, reply, error)) {
            return "line " + std::to_string(number) + " of the --script file '" +
                   std::string(path) + "': " + error;
        }
        replies.push_back(std::move(reply));
    }
    if (replies.empty()) {
        return "the --script file '" + std::string(path) + "' holds no reply";
    }
    return std::nullopt;
}

std::string CannotCombine(std::string_view first, std::string_view second, std::string_view why) {
    return std::string(first) + " and " + std::string(second) +
           " cannot be combined: " + std::string(why);
}

// balance-sim's options, each read into `result` as it is taken.
class SimCommandLine {
  public:
    explicit SimCommandLine(ParseResult& result) : result_(result) {
        app_.set_help_flag();  // --help is a switch of the table's, taken in its turn
        app_.allow_extras();
        SimOptions& options = result.options;
        AddFinite("--mass", "a finite number of grams such as 123.45", options.mass_grams);
        AddValue("--decimals", [&options](std::string_view value) -> std::optional<std::string> {
            const std::optional<unsigned> decimals = ParseUnsigned<unsigned>(value);
            if (!decimals || *decimals > kMostDecimals) {
                return BadValue("--decimals", value,
                                "a whole number from 0 to " + std::to_string(kMostDecimals));
            }
            options.decimals = static_cast<int>(*decimals);
            return std::nullopt;
        });
        AddFinite("--drift", "a finite number of grams per second", options.drift_grams_per_second);
        AddValue("--reply", [&options](std::string_view value) -> std::optional<std::string> {
            options.mode = ReplyMode::Literal;
            if (std::string error; !DecodeEscapes(value, options.literal_reply, error)) {
                return "bad value '" + std::string(value) + "' for --reply: " + error;
            }
            return std::nullopt;
        });
        AddValue("--unit", [&options](std::string_view value) -> std::optional<std::string> {
            if (value.empty() || value.size() > kLongestUnit ||
                !std::all_of(value.begin(), value.end(), IsVisible)) {
                return BadValue("--unit", value,
                                "1 to " + std::to_string(kLongestUnit) +
                                    " printable characters without spaces, such as kg");
            }
            options.unit = std::string(value);
            return std::nullopt;
        });
        AddValue("--error", [&options](std::string_view value) -> std::optional<std::string> {
            options.mode = ReplyMode::Error;
            if (std::string error; !DecodeEscapes(value, options.error_text, error)) {
                return "bad value '" + std::string(value) + "' for --error: " + error;
            }
            return std::nullopt;
        });
        AddValue("--script", [&options](std::string_view value) -> std::optional<std::string> {
            options.mode = ReplyMode::Script;
            return ReadScript(value, options.script);
        });
        AddSwitch("--silent", [&options] { options.mode = ReplyMode::Silent; });
        AddSwitch("--garbage", [&options] { options.mode = ReplyMode::Garbage; });
        AddWhole("--seed", 0, "a whole number " + FromTo(0), options.seed);
        AddValue("--cut", [&options](std::string_view value) -> std::optional<std::string> {
            const std::optional<std::size_t> cut = ParseUnsigned<std::size_t>(value);
            if (!cut) {
                return BadValue("--cut", value, "a whole number of characters, 0 or more");
            }
            options.cut_after = *cut;
            return std::nullopt;
        });
        AddSwitch("--paced", [&options] { options.paced = true; });
        AddValue("--char-time-ms",
                 [&options](std::string_view value) -> std::optional<std::string> {
                     const std::optional<double> milliseconds = ParseFinite(value);
                     if (!milliseconds || *milliseconds <= 0.0) {
                         return BadValue("--char-time-ms", value,
                                         "a finite number of milliseconds above 0");
                     }
                     options.char_time_ms = *milliseconds;
                     return std::nullopt;
                 });
        AddWhole("--flood", 1, "a whole number of milliseconds " + FromTo(1), options.flood_ms);
        AddWhole("--delay-ms", 0, "a whole number of milliseconds " + FromTo(0), options.delay_ms);
        AddWhole("--hangup-after", 1, "a whole number of commands " + FromTo(1),
                 options.hangup_after);
        AddWhole("--replies", 1, "a whole number of commands " + FromTo(1), options.reply_limit);
        AddValue("--link", [&options](std::string_view value) -> std::optional<std::string> {
            if (value.empty()) {
                return BadValue("--link", value, "a path for the link");
            }
            options.link_path = std::string(value);
            return std::nullopt;
        });
        AddSwitch("--verbose", [&options] { options.verbose = true; });
        AddSwitch("--help", [&result] { result.help_requested = true; });
    }

    // The reason the arguments are refused, empty when they are taken.
    std::string Parse(std::span<const std::string_view> arguments) {
        if (std::optional<std::string> failure = table_.Parse(app_, app_, arguments, 0)) {
            return *failure;
        }
        if (const std::vector<std::string> extras = app_.remaining(); !extras.empty()) {
            const std::string& argument = extras.front();
            return argument.starts_with("--")
                       ? "unknown option '" + argument.substr(0, argument.find('=')) + "'"
                       : "unexpected argument '" + argument + "'";
        }
        if (std::optional<std::string> failure = table_.TakeInOrder(app_)) {
            return *failure;
        }
        return result_.help_requested ? std::string() : CheckCombination();
    }

  private:
    void AddValue(const std::string& name, TakeValue take) {
        table_.AddValue(app_, name, std::move(take));
    }

    void AddSwitch(const std::string& name, std::function<void()> set) {
        table_.AddSwitch(app_, name, std::move(set));
    }

    void AddFinite(const std::string& name, const std::string& expected, double& destination) {
        AddValue(name, [name, expected, &destination](std::string_view value) {
            const std::optional<double> number = ParseFinite(value);
            if (!number) {
                return std::optional<std::string>(BadValue(name, value, expected));
            }
            destination = *number;
            return std::optional<std::string>();
        });
    }

    // A 32-bit whole number from `least` up.
    template <typename Destination>
    void AddWhole(const std::string& name, uint32_t least, const std::string& expected,
                  Destination& destination) {
        AddValue(name, [name, least, expected, &destination](std::string_view value) {
            const std::optional<uint32_t> number = ParseUnsigned<uint32_t>(value);
            if (!number || *number < least) {
                return std::optional<std::string>(BadValue(name, value, expected));
            }
            destination = *number;
            return std::optional<std::string>();
        });
    }

    [[nodiscard]] bool Given(std::string_view name) const { return table_.Given(app_, name); }

    // Options that contradict each other or have no effect together; the reason, empty
    // when the set makes sense.
    [[nodiscard]] std::string CheckCombination() const {
        std::string_view mode;
        for (const std::string_view candidate :
             {"--reply", "--error", "--script", "--silent", "--garbage"}) {
            if (!Given(candidate)) {
                continue;
            }
            if (!mode.empty()) {
                return CannotCombine(mode, candidate, "choose one reply mode");
            }
            mode = candidate;
        }
        if (!mode.empty()) {
            for (const std::string_view mass_option :
                 {"--mass", "--decimals", "--drift", "--unit"}) {
                if (Given(mass_option)) {
                    return CannotCombine(mass_option, mode, "it applies to the mass reply only");
                }
            }
        }
        if (Given("--silent")) {
            for (const std::string_view shaping :
                 {"--cut", "--paced", "--delay-ms", "--replies", "--flood"}) {
                if (Given(shaping)) {
                    return CannotCombine(shaping, "--silent", "a silent balance never answers");
                }
            }
        }
        if (Given("--flood") && Given("--delay-ms")) {
            return CannotCombine("--delay-ms", "--flood", "a flooding balance answers no command");
        }
        if (Given("--seed") && !Given("--garbage")) {
            return "--seed needs --garbage";
        }
        if (Given("--char-time-ms") && !Given("--paced")) {
            return "--char-time-ms needs --paced";
        }
        return {};
    }

    ParseResult& result_;
    CLI::App app_{"balance-sim", "balance-sim"};
    OptionTable table_;
};

}  // namespace

ParseResult ParseOptions(std::span<const std::string_view> arguments) {
    ParseResult result;
    result.error = SimCommandLine(result).Parse(arguments);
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
  --unit UNIT           the unit the mass is in, as the reply names it
                        (default g): kg, mg, oz and so on
  --reply TEXT          send TEXT as it stands; escapes \r \n \t \\ \xHH
  --error TEXT          send TEXT (escapes as --reply) right-aligned in the
                        place of the mass, as an error: "        Err 02\r\n"
  --script FILE         send the replies in FILE in turn, one per line,
                        escapes as --reply (the line's own line feed is not
                        sent; write \r\n for one); an empty line sends
                        nothing; after the last line, the first comes again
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
