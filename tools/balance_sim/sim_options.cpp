/*
 * Turns the command line into SimOptions, or into one line saying why it is refused, and builds
 * the manual from the same option table. ParseOptions answers the help and version requests first;
 * otherwise a SimCommandLine binds each option to a field of the result, parses, and then checks
 * that the options given make sense together. The handlers write through references, so the
 * SimOptions must outlive the SimCommandLine. Handlers and ReadScript report a refusal as a text
 * and success as nullopt, while Parse and CheckCombination use an empty string for success.
 * SimManual builds a second SimCommandLine only to read its descriptions.
 */
#include "tools/balance_sim/sim_options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "builds/port_set.h"
#include "tools/balance_sim/escapes.h"
#include "tools/balance_sim/reply_format.h"
#include "tools/balance_sim/reply_source.h"
#include "tools/common/option_table.h"

namespace pesecom::sim {

namespace {

// Beyond this many decimals a double's digits are noise; the limit keeps lines sane.
constexpr unsigned kMostDecimals = 20;

// The whole text must be the number. from_chars skips no blanks and takes no sign here, so "", "
// 5", "+5", "-1" and "12x" all give nullopt, as does a value too large for the type, such as
// 4294967296 for 32 bits.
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
    // from_chars reads "inf" and "nan" as numbers, so only isfinite keeps them out of the mass and
    // the times. A number beyond a double's range, such as 1e999, already fails by its status.
    if (status != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// For example: bad value '21' for --decimals: expected a whole number from 0 to 20.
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

// Spaces, control characters, DEL and all bytes above 126 fail, whether char is signed or not: a
// byte from 128 up is either negative, so below ' ', or greater than '~'.
bool IsVisible(char c) {
    return c > ' ' && c <= '~';
}

// The replies of a --script file, one a line, in the escapes of --reply; the line feed
// that ends a line is not part of it. The reason it cannot be read, none when it is.
std::optional<std::string> ReadScript(std::string_view path, std::vector<std::string>& replies) {
    // Binary mode hands the bytes over untranslated. getline takes off only the line feed, so a CR
    // before it stays in the line that DecodeEscapes gets.
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) {
        return "cannot read the --script file '" + std::string(path) + "': " + std::strerror(errno);
    }
    std::string line;
    // Each line counts, empty ones too, so the number in an error is the one an editor shows. A
    // last line without a line feed is still read, and a line feed at the very end adds no further
    // reply.
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        std::string reply;
        if (std::string error; !DecodeEscapes(line, reply, error)) {
            return "line " + std::to_string(number) + " of the --script file '" +
                   std::string(path) + "': " + error;
        }
        replies.push_back(std::move(reply));
    }
    // ReplySource takes its position modulo the number of replies, so a script must hold at least
    // one.
    if (replies.empty()) {
        return "the --script file '" + std::string(path) + "' holds no reply";
    }
    return std::nullopt;
}

// The reason often speaks of the first option as "it", so the order of the two matters: "--drift
// and --reply cannot be combined: it applies to the mass reply only".
std::string CannotCombine(std::string_view first, std::string_view second, std::string_view why) {
    return std::string(first) + " and " + std::string(second) +
           " cannot be combined: " + std::string(why);
}

// A default as the help gives it: the fewest digits that give the number back.
std::string Shortest(double value) {
    // The shortest form of a double takes at most 24 characters, as -2.2250738585072014e-308 does,
    // so 32 are enough. to_chars writes no NUL, hence the string is bounded by `end`.
    std::array<char, 32> text{};
    const auto [end, status] = std::to_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc{} ? std::string(text.data(), end) : std::string();
}

// A finite number of `expected` into `destination`.
TakeValue FiniteInto(const std::string& name, const std::string& expected, double& destination) {
    // The name and the expected text are copied, because the handler is called after this function
    // has returned and its arguments may be gone. The destination is held by reference and must
    // still exist at that time. A refused value leaves it unchanged.
    return [name, expected, &destination](std::string_view value) -> std::optional<std::string> {
        const std::optional<double> number = ParseFinite(value);
        if (!number) {
            return BadValue(name, value, expected);
        }
        destination = *number;
        return std::nullopt;
    };
}

// A 32-bit whole number from `least` up into `destination`.
template <typename Destination>
TakeValue WholeInto(const std::string& name, uint32_t least, const std::string& expected,
                    Destination& destination) {
    return [name, least, expected,
            &destination](std::string_view value) -> std::optional<std::string> {
        // Read as 32 bits whatever the type of the destination, so that the upper limit is the one
        // FromTo prints. With `least` 1, "0" parses but is refused by the second test.
        const std::optional<uint32_t> number = ParseUnsigned<uint32_t>(value);
        if (!number || *number < least) {
            return BadValue(name, value, expected);
        }
        destination = *number;
        return std::nullopt;
    };
}

// balance-sim's options, each described where it is bound and read into `options` as it
// is taken.
class SimCommandLine {
  public:
    // Binds the options group by group, in the order in which the help is to list them. The
    // handlers keep references to `options`; the defaults quoted in the descriptions come from a
    // fresh SimOptions, so they do not depend on what the caller passes in.
    explicit SimCommandLine(SimOptions& options) {
        app_.set_help_flag();  // --help and --version are looked for before CLI11 parses
        // Arguments that CLI11 does not know are then kept in remaining() instead of being thrown
        // as an error, which lets Parse word the refusal itself.
        app_.allow_extras();
        const SimOptions defaults;

        table_.Group("", {"An option that takes a value takes it as the next argument or after "
                          "'=' (--mass=12.5); each option may be given once."});
        // These two have no handler, because ParseOptions has answered them before this object
        // parses anything; they are here for the help.
        table_.Unbound({"-h", "--help"}, "show this text and exit");
        table_.Unbound({"--version"}, "show the version and exit");

        table_.Group("Reply", {"One mode at most: the mass, the default, --reply, --error, "
                               "--script, --silent or --garbage."});
        // The mass options do not touch options.mode: they shape the default reply, and
        // CheckCombination refuses them beside another mode.
        table_
            .Value("--mass", "GRAMS",
                   "mass to report (default " + Shortest(defaults.mass_grams) + ")")
            .On(app_, FiniteInto("--mass", "a finite number of grams such as 123.45",
                                 options.mass_grams));
        table_
            .Value("--decimals", "N",
                   "digits after the point, 0 to " + std::to_string(kMostDecimals) + " (default " +
                       std::to_string(defaults.decimals) + ")")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                const std::optional<unsigned> decimals = ParseUnsigned<unsigned>(value);
                // The limit also makes the cast to int below lossless. A negative number never
                // gets this far, since ParseUnsigned takes no sign, and FormatMass needs 0 or
                // more.
                if (!decimals || *decimals > kMostDecimals) {
                    return BadValue("--decimals", value,
                                    "a whole number from 0 to " + std::to_string(kMostDecimals));
                }
                options.decimals = static_cast<int>(*decimals);
                return std::nullopt;
            });
        // A minus sign is accepted, so the mass can fall: with --mass 100, a drift of -0.5 gives
        // 95 after 10 seconds.
        table_.Value("--drift", "G_PER_S", "add G_PER_S grams for every second since start")
            .On(app_, FiniteInto("--drift", "a finite number of grams per second",
                                 options.drift_grams_per_second));
        table_
            .Value("--unit", "UNIT",
                   "the unit the mass is in, as the reply names it (default " + defaults.unit +
                       "): kg, mg, oz and so on")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                // The test for empty is needed, since all_of is true of no characters at all. The
                // length is counted in bytes. The unit is only a label: with --mass 5, kg prints
                // the 5 unchanged.
                if (value.empty() || value.size() > kLongestUnit ||
                    !std::all_of(value.begin(), value.end(), IsVisible)) {
                    return BadValue("--unit", value,
                                    "1 to " + std::to_string(kLongestUnit) +
                                        " printable characters without spaces, such as kg");
                }
                options.unit = std::string(value);
                return std::nullopt;
            });
        // No line end is added to this text: ReplySource sends just what the escapes give, so a
        // reply that needs CR LF must spell them out.
        table_.Value("--reply", "TEXT", "send TEXT as it stands; escapes \\r \\n \\t \\\\ \\xHH")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                // Each mode's handler overwrites options.mode, so with two modes the later one
                // would win unnoticed; CheckCombination refuses such a pair once the parse is
                // done.
                options.mode = ReplyMode::Literal;
                if (std::string error; !DecodeEscapes(value, options.literal_reply, error)) {
                    return "bad value '" + std::string(value) + "' for --reply: " + error;
                }
                return std::nullopt;
            });
        // Unlike --reply, this text gets its padding and CR LF from FormatError: 'Err 02' has 6
        // characters, so 8 spaces go before it to fill the 14.
        table_
            .Value("--error", "TEXT",
                   "send TEXT (escapes as --reply) in the place of the mass, as an error: "
                   "right-aligned in the 14 characters before CR and LF")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                options.mode = ReplyMode::Error;
                if (std::string error; !DecodeEscapes(value, options.error_text, error)) {
                    return "bad value '" + std::string(value) + "' for --error: " + error;
                }
                return std::nullopt;
            });
        table_
            .Value("--script", "FILE",
                   "send the replies in FILE in turn, one per line, escapes as --reply (the "
                   "line's own line feed is not sent; write \\r\\n for one); an empty line sends "
                   "nothing; after the last line, the first comes again")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                options.mode = ReplyMode::Script;
                // The file is read whole while the options are taken, so a bad line is reported
                // before a terminal is opened, and later changes to the file have no effect on the
                // run.
                return ReadScript(value, options.script);
            });
        table_.Switch("--silent", "never answer").On(app_, [&options] {
            options.mode = ReplyMode::Silent;
        });
        // The upper number comes from the constant that GarbageGenerator draws by, so the help
        // follows a change to it.
        table_
            .Switch("--garbage", "random bytes (NULs, 8-bit codes, line feeds among them), 1 to " +
                                     std::to_string(kMostGarbageBytes) + " of them per reply")
            .On(app_, [&options] { options.mode = ReplyMode::Garbage; });
        table_
            .Value("--seed", "N",
                   "seed of --garbage and of the line's clock phase (default " +
                       std::to_string(defaults.seed) + ")")
            .On(app_, WholeInto("--seed", 0, "a whole number " + FromTo(0), options.seed));

        table_.Group("Shaping", {"Not with --silent."});
        table_.Value("--cut", "N", "send only the first N characters of each reply")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                // The value goes into an optional, so a cut of 0, which empties each reply, stays
                // distinct from no cut at all.
                const std::optional<std::size_t> cut = ParseUnsigned<std::size_t>(value);
                if (!cut) {
                    return BadValue("--cut", value, "a whole number of characters, 0 or more");
                }
                options.cut_after = *cut;
                return std::nullopt;
            });
        table_.Value("--delay-ms", "N", "wait N ms after a command before answering it")
            .On(app_, WholeInto("--delay-ms", 0, "a whole number of milliseconds " + FromTo(0),
                                options.delay_ms));
        // The ten bits are the start bit, 7 data bits, the parity bit and one stop bit; 10 / 1200
        // s is 8.33 ms.
        table_
            .Switch("--paced",
                    "send the characters one by one at the line rate: the first one "
                    "character time (10 bits at 1200 baud, " +
                        Milliseconds(kLineCharTimeMs) +
                        " ms) after the reply starts, each next one a character "
                        "time later")
            .On(app_, [&options] { options.paced = true; });
        table_.Value("--char-time-ms", "X", "character time for --paced, in ms")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                const std::optional<double> milliseconds = ParseFinite(value);
                // ParseFinite also takes 0 and negative numbers, which are no time for a character
                // to last, so they are refused here.
                if (!milliseconds || *milliseconds <= 0.0) {
                    return BadValue("--char-time-ms", value,
                                    "a finite number of milliseconds above 0");
                }
                options.char_time_ms = *milliseconds;
                return std::nullopt;
            });
        // The least value is 1, so an interval of 0, with no pause between replies, is refused.
        table_
            .Value("--flood", "MS",
                   "unasked, send a reply MS ms after the start and again MS ms after each one; "
                   "commands get no reply of their own (a full device queue holds the next "
                   "reply back until it is read)")
            .On(app_, WholeInto("--flood", 1, "a whole number of milliseconds " + FromTo(1),
                                options.flood_ms));

        table_.Group("Line",
                     {"The bytes between the balance and its peer, the program that opened the "
                      "device, pass as they stand while the peer's settings of the terminal are "
                      "the balance's. Otherwise they pass as a line between ends set "
                      "differently carries them: each character's bits at the sender's speed "
                      "and frame, framed again at the receiver's, which samples them by a clock "
                      "whose phase comes from --seed. The balance takes only a command that "
                      "reaches it as \"o\" with its parity and stop bit right, and its replies "
                      "reach the peer garbled, their framing and parity lost and their count "
                      "changed. A pseudo-terminal keeps the peer's speed, its stop bits and "
                      "whether its parity is odd, not its data bits, which the kernel makes 8 "
                      "without parity: a peer that asks for odd parity is taken to use 7 data "
                      "bits, any other 8 data bits and no parity."});
        table_
            .Value("--line", "LINE",
                   "the balance's interface, as SPEED,FRAME: SPEED one of 300, 600, 1200, 2400, "
                   "4800, 9600, 19200 or 38400, FRAME 7O1, 7O2, 8N1 or 8N2 (default " +
                       LineText(defaults.line) + ", the libraries' line)")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                // ParseLine takes a listed speed and one of four frames only: 9600,7E1 is refused
                // although LineParity has an Even.
                const std::optional<LineSettings> line = ParseLine(value);
                if (!line) {
                    return BadValue("--line", value,
                                    "a speed and a frame such as 9600,8N1: the speed 300 to "
                                    "38400, the frame 7O1, 7O2, 8N1 or 8N2");
                }
                options.line = *line;
                return std::nullopt;
            });

        table_.Group("Limits", {"Exit status 0 when one is reached; the first one reached ends "
                                "the run."});
        table_
            .Value("--replies", "N",
                   "exit once the Nth reply has been sent and read from the device, or 2 s "
                   "after it was sent if nobody reads it (closing the terminal discards unread "
                   "bytes)")
            .On(app_, WholeInto("--replies", 1, "a whole number of commands " + FromTo(1),
                                options.reply_limit));
        // This counts commands, not replies. With 1 the very first command brings the hang-up, and
        // nothing is ever answered.
        table_
            .Value("--hangup-after", "N",
                   "answer the first N-1 commands; on the Nth, answer nothing, close the "
                   "terminal so that the device side sees a hang-up, and exit")
            .On(app_, WholeInto("--hangup-after", 1, "a whole number of commands " + FromTo(1),
                                options.hangup_after));

        table_.Group("Other");
        table_
            .Value("--link", "PATH",
                   "also make PATH a symbolic link to the device; it must not exist, or be a "
                   "link left behind whose target no longer exists; it is removed at exit")
            .On(app_, [&options](std::string_view value) -> std::optional<std::string> {
                // The run takes an empty link_path to mean that no link is wanted, so an empty
                // value would be dropped without a word; it is refused instead.
                if (value.empty()) {
                    return BadValue("--link", value, "a path for the link");
                }
                options.link_path = std::string(value);
                return std::nullopt;
            });
        table_.Switch("--verbose", "log commands, ignored bytes and replies on standard error")
            .On(app_, [&options] { options.verbose = true; });
    }

    // The reason the arguments are refused, empty when they are taken.
    std::string Parse(std::span<const std::string_view> arguments) {
        if (std::optional<std::string> failure = table_.Parse(app_, app_, arguments, 0)) {
            return *failure;
        }
        // Only the first leftover argument is reported.
        if (const std::vector<std::string> extras = app_.remaining(); !extras.empty()) {
            const std::string& argument = extras.front();
            // The part from '=' on is dropped, so --mas=5 is reported as '--mas'; without a '='
            // find gives npos and substr keeps it all. An argument with a single dash, such as -x,
            // is called unexpected rather than unknown.
            return argument.starts_with("--")
                       ? "unknown option '" + argument.substr(0, argument.find('=')) + "'"
                       : "unexpected argument '" + argument + "'";
        }
        if (std::optional<std::string> failure = table_.TakeInOrder(app_)) {
            return *failure;
        }
        return CheckCombination();
    }

    // Needs no Parse before it, since the constructor has already filled the table.
    [[nodiscard]] std::vector<Part> OptionParts() const { return table_.Parts(); }

  private:
    // "8.33": a time in milliseconds to the hundredth.
    static std::string Milliseconds(double milliseconds) {
        std::array<char, 32> text{};
        const int length = std::snprintf(text.data(), text.size(), "%.2f", milliseconds);
        // snprintf returns a negative number when it fails, which gives an empty string here.
        return std::string(text.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    }

    // Goes by the options on the command line, not by the fields of SimOptions, so an option given
    // its default value still counts as given. It has meaning only after the parse.
    [[nodiscard]] bool Given(std::string_view name) const { return table_.Given(app_, name); }

    // Options that contradict each other or have no effect together; the reason, empty
    // when the set makes sense.
    [[nodiscard]] std::string CheckCombination() const {
        // Points at one of the string literals below, so it stays valid after the loop.
        std::string_view mode;
        // The modes are tried in the order of this list, not of the command line: "--silent
        // --reply x" is refused as "--reply and --silent". The first one found is kept in `mode`,
        // and a second one ends the check.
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
        // An empty `mode` means the mass reply, the only one that reads these four options.
        if (!mode.empty()) {
            for (const std::string_view mass_option :
                 {"--mass", "--decimals", "--drift", "--unit"}) {
                if (Given(mass_option)) {
                    return CannotCombine(mass_option, mode, "it applies to the mass reply only");
                }
            }
        }
        // --hangup-after is left out on purpose of meaning: it counts commands, which a silent
        // balance still receives, whereas --replies counts replies that would never come.
        if (Given("--silent")) {
            for (const std::string_view shaping :
                 {"--cut", "--paced", "--delay-ms", "--replies", "--flood"}) {
                if (Given(shaping)) {
                    return CannotCombine(shaping, "--silent", "a silent balance never answers");
                }
            }
        }
        // --delay-ms runs from a command to its reply, and under --flood no reply belongs to a
        // command.
        if (Given("--flood") && Given("--delay-ms")) {
            return CannotCombine("--delay-ms", "--flood", "a flooding balance answers no command");
        }
        // The seed feeds the random replies and the line's clock phase, so one of the two options
        // that concern them must be there. Any --line will do, whatever its value.
        if (Given("--seed") && !Given("--garbage") && !Given("--line")) {
            return "--seed needs --garbage or --line";
        }
        if (Given("--char-time-ms") && !Given("--paced")) {
            return "--char-time-ms needs --paced";
        }
        return {};
    }

    // The table is handed this app again at each step, to bind, parse, take and ask what was
    // given, so the two belong together for the life of the object.
    CLI::App app_{"balance-sim", "balance-sim"};
    OptionTable table_;
};

}  // namespace

// Help comes before the version, and both before any check, so "--mass x --help" shows the help
// and reports no bad value. When `error` is set, the options may be partly filled, so a caller
// must look at it first, as Run does.
ParseResult ParseOptions(std::span<const std::string_view> arguments) {
    ParseResult result;
    const auto given = [arguments](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (given("--help") || given("-h")) {
        result.help_requested = true;
        return result;
    }
    if (given("--version")) {
        result.version_requested = true;
        return result;
    }
    // The temporary lasts to the end of this statement, and the handlers in it write into
    // result.options, which outlives it.
    result.error = SimCommandLine(result.options).Parse(arguments);
    return result;
}

// PESECOM_VERSION must expand to a string literal, since it is joined to the one before it at
// compile time.
std::string VersionText() {
    return "balance-sim (pesecom) " PESECOM_VERSION;
}

namespace {

// The default mass's reply as a sample line: CR LF as the line's end.
std::string DefaultMassLine() {
    // Made by the same FormatMass and defaults as a live reply, so the sample in the manual cannot
    // drift from what is sent.
    const SimOptions defaults;
    std::string line = FormatMass(defaults.mass_grams, defaults.decimals, defaults.unit);
    // Keeps everything up to the last character that is neither CR nor LF, which is the end of the
    // unit; a plain line feed then ends the line.
    line.erase(line.find_last_not_of("\r\n") + 1);
    return line + "\n";
}

}  // namespace

// Puts the manual together from fixed sections and the option table, so an option described where
// it is bound appears here with no second text to keep in step.
Manual SimManual() {
    // The constructor needs a SimOptions for its handlers to refer to. Nothing is parsed here, so
    // it is never written; it is declared first so that it outlives `line`.
    SimOptions unused;
    const SimCommandLine line(unused);
    const auto status = [](int value) { return std::to_string(value); };
    Section description{
        "DESCRIPTION",
        {{"",
          {"Plays a laboratory balance on a pseudo-terminal. Prints the device path of the "
           "terminal as the first line on standard output, then answers every \"o\" (0x6F) "
           "written to that device with one reply; all other bytes are ignored. Commands that "
           "come while a reply is under way are answered in turn after it. Runs until SIGINT "
           "or SIGTERM (exit status 0) or until a limit below is reached.",
           "The reply to a mass is the sign, the number right-aligned in 11 characters, a "
           "space and the unit (g unless --unit names another), CR and LF, as the balance "
           "sends it; for the default mass:",
           DefaultMassLine()},
          {},
          {}}}};
    Section exit_status{"EXIT STATUS",
                        {{"",
                          {},
                          {{status(kExitOk), "on a stop or a limit"},
                           {status(kExitFailure),
                            "the terminal or the link cannot be set up, or the terminal fails"},
                           {status(kExitUsage), "a usage error"}},
                          {}}},
                        TermStyle::Plain,
                        4};
    // The variable names come from the port set, so a port added there is named here too.
    Section environment{
        "ENVIRONMENT",
        {{"",
          {"balance-sim reads none. The libraries read " +
           PortList(&PortRow::device_variable, " and ") +
           ": set one to the device path balance-sim prints, or to its --link, and the "
           "library reads the simulated balance."},
          {},
          {}}}};
    Section files{"FILES",
                  {{"",
                    {},
                    {{"/dev/pts/N",
                      "the device side of the terminal, whose path balance-sim prints first; "
                      "it lasts as long as balance-sim runs"}},
                    {}}},
                  TermStyle::Italic};
    // The first example borrows the variable and library of the port set's first row, so the set
    // must not be empty.
    Section examples{
        "EXAMPLES",
        {{"",
          {},
          {{"balance-sim --mass 100 --drift 0.02 --link /tmp/balance",
            std::string("a balance that shows 100 g and gains 0.02 g a second, on the "
                        "terminal that /tmp/balance leads to: ") +
                kPortSet.front().device_variable + "=/tmp/balance acqhost " +
                kPortSet.front().library + " log reads it"},
           {"balance-sim --silent", "a balance that never answers, as one switched off does"},
           {"balance-sim --error 'Err 02'",
            "a balance that answers every command with an error where the mass would be"},
           {"balance-sim --paced --cut 5",
            "replies sent at the line's pace, each cut short after five characters"},
           {"balance-sim --garbage --seed 7 --replies 20",
            "twenty replies of random bytes, the same in every run, then exit"},
           {"balance-sim --line 9600,8N1",
            "a balance set to 9600 baud, 8 data bits, no parity: the libraries' commands do "
            "not reach it, and acqhost probe finds its setting"}},
          {}}},
        TermStyle::Bold,
        4};
    return {"balance-sim",
            "a laboratory balance played on a pseudo-terminal",
            {"balance-sim [OPTION]...", "balance-sim --help | --version"},
            {description, Section{"OPTIONS", line.OptionParts()}, exit_status, environment, files,
             examples,
             Section{"SEE ALSO",
                     {{"",
                       {"acqhost(1), which reads the balance through a pesecom "
                        "library."},
                       {},
                       {}}}}}};
}

// The text for --help is the manual above, rendered by HelpText.
std::string UsageText() {
    return HelpText(SimManual());
}

}  // namespace pesecom::sim
