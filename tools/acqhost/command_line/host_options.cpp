/*
 * Turns the argument list into checked host options, and describes the same command line as a
 * manual and a help text. Parsing first settles help and version, then finds the command by its
 * place, then lets a CLI11 application and an option table read what follows it, and last checks
 * the options against one another. The table is filled in one place, where each option's help text
 * stands beside the code that stores its value, and both parsing and the manual build it afresh.
 * Stored values go through references into the caller's options, which must outlive the table.
 * Failures, CLI11's exceptions included, come back as Outcomes.
 */
#include "tools/acqhost/command_line/host_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builds/port_set.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/command_line/option_values.h"
#include "tools/acqhost/http/live_feed.h"
#include "tools/acqhost/http/live_server.h"
#include "tools/acqhost/library/library_path.h"
#include "tools/acqhost/probe/line_settings.h"
#include "tools/common/manual.h"
#include "tools/common/option_table.h"

namespace pesecom::acqhost {

namespace {

// Shown both under the swapped-order message and as the first line of the manual's synopsis, so
// the two agree.
constexpr std::string_view kMainUsage = "acqhost [--help] LIBRARY COMMAND [OPTIONS]";

// Ties the word typed on the command line to the enumerator the rest of the program switches on.
struct CommandName {
    std::string_view name;
    Command command;
};

// CommandLine keeps one subcommand for each row, in an array of this size indexed by the
// enumerator's value, not by the row's place. The enumerators must therefore be distinct and below
// 8, and a new command needs both a row here and a larger size. The order of the rows is the order
// in which messages name the commands.
constexpr std::array<CommandName, 8> kCommands{{
    {"directory", Command::Directory},
    {"channels", Command::Channels},
    {"info", Command::Info},
    {"read", Command::Read},
    {"log", Command::Log},
    {"ports", Command::Ports},
    {"plot", Command::Plot},
    {"probe", Command::Probe},
}};

// The commands that load no library, and so come first on the line.
bool TakesNoLibrary(Command command) {
    // ParseHostOptions relies on this to choose the command's place: argument 0 for these three,
    // argument 1 for the others. A command added here also needs a refusal there for when it is
    // typed after a library.
    return command == Command::Ports || command == Command::Plot || command == Command::Probe;
}

// The match is exact, with no abbreviation and no folding of case: "read" is found, "Read" and
// "rea" are not. The caller decides what an unknown word means, since in the first place it may be
// a library.
std::optional<Command> CommandOfName(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandName& c) { return c.name == name; });
    return found != kCommands.end() ? std::optional<Command>(found->command) : std::nullopt;
}

// Stores `parsed` into `destination`, or hands its reason to the option table, whose
// values say nothing once taken.
template <typename T, typename Destination>
std::optional<std::string> Store(const Outcome<T>& parsed, Destination& destination) {
    // On a failure the destination keeps what it held, so a default stays intact. Destination is a
    // type of its own so that a parsed value can also be assigned to an optional, whose being set
    // then tells that the option was given.
    if (!parsed.Ok()) {
        return parsed.Reason();
    }
    destination = *parsed;
    return std::nullopt;
}

// The returned function runs later, during the parse, so it holds its own copy of the name but
// only a reference to the destination. The options it points into must outlive the table that
// keeps it.
template <typename Destination>
TakeValue CountInto(const std::string& name, Destination& destination) {
    return [name, &destination](std::string_view value) {
        return Store(ParseCount(name, value), destination);
    };
}

// The limits travel with the function, so one parser serves options of different ranges:
// --duration asks for a value above zero, while --interval and --mqtt-wait, whose help gives 0 as
// the lowest, do not.
template <typename Destination>
TakeValue SecondsInto(const std::string& name, double longest, bool above_zero,
                      Destination& destination) {
    return [name, longest, above_zero, &destination](std::string_view value) {
        return Store(ParseSeconds(name, value, longest, above_zero), destination);
    };
}

// Also serves the positional arguments, which pass a bare word such as CSV as the name and take
// the same route as an option's value.
template <typename Destination>
TakeValue PathInto(const std::string& name, Destination& destination) {
    return [name, &destination](std::string_view value) {
        return Store(ParsePath(name, value), destination);
    };
}

// Can set the flag but not clear it, so a switch that is absent leaves the default of the options
// in force.
std::function<void()> Raise(bool& flag) {
    return [&flag] { flag = true; };
}

// "86400": a limit in whole seconds, as the help gives it.
std::string Whole(double seconds) {
    // The cast drops a fraction, so 86400.0 gives "86400" but 0.5 would give "0". Use it for
    // limits that are whole and not negative, or the help would state another limit than the one
    // checked.
    return std::to_string(static_cast<uint64_t>(seconds));
}

// "4294967295": the most readings a count takes.
std::string MostReadings() {
    // Fills in the upper limit in the help of --count and --mqtt-queue.
    return std::to_string(std::numeric_limits<uint32_t>::max());
}

// acqhost's command line as CLI11 reads it: LIBRARY, then one command and its options;
// ports and plot without LIBRARY. Each option is described where it is bound, in the
// groups of the help and the manual.
class CommandLine {
  public:
    // Sets up the commands first, since the bindings below attach options to them, and then fills
    // the table group by group. The order of these calls is therefore the order in which groups
    // and options are declared to the table. Nothing is parsed here, but each binding keeps a
    // reference into `options`.
    explicit CommandLine(HostOptions& options) {
        // Without a name, set_help_flag removes the -h,--help flag that CLI::App gives itself.
        app_.set_help_flag();  // --help is looked for anywhere, before CLI11 parses
        // Arguments CLI11 cannot place are collected in remaining() instead of being thrown as an
        // error, so that Parse can word the message itself. The subcommands below need the same
        // setting, as each keeps its own leftovers.
        app_.allow_extras();
        // Bound directly to the field, outside the option table. It catches the argument before
        // the command; probe takes its library after the command, through a positional of its own
        // that writes to the same field.
        app_.add_option("LIBRARY", options.library);
        for (const CommandName& named : kCommands) {
            CLI::App* command = app_.add_subcommand(std::string(named.name));
            command->allow_extras();
            // Indexed by the enumerator, as CommandOf and the other lookups expect. The
            // application owns the subcommand; this is only a pointer to it.
            commands_.at(static_cast<std::size_t>(named.command)) = command;
        }
        // These references name parts of `options`, not locals, so functions that capture them
        // stay valid after the constructor returns.
        ReadOptions& read = options.read;
        LogOptions& log = options.log;
        CLI::App& read_command = CommandOf(Command::Read);
        CLI::App& log_command = CommandOf(Command::Log);
        CLI::App& ports_command = CommandOf(Command::Ports);

        // Opens the group without a heading, for what holds for the whole command line.
        table_.Group("", {"An option that takes a value takes it as the next argument or after "
                          "'=' (--count=5); each option may be given once."});
        // Bound to no command, because ParseHostOptions answers them before any command is parsed;
        // they are here for the help and the manual.
        table_.Unbound({"-h", "--help"}, "show this text and exit");
        table_.Unbound({"--version"},
                       "show the version and exit; after LIBRARY, also the library's title");

        table_.Group("Options of read and log");
        // One description with two bindings: read and log each have their own count, so a default
        // or a check of one does not touch the other.
        table_
            .Value("--count", "N",
                   "take N readings, 1 to " + MostReadings() + " (read's default is 1)")
            .On(read_command, CountInto("--count", read.count))
            .On(log_command, CountInto("--count", log.count));
        // The same constant gives the limit in the help and the limit that is checked, so raising
        // it changes both together.
        table_
            .Value("--interval", "SECONDS",
                   "readings start SECONDS apart, 0 to " + Whole(kLongestIntervalSeconds) +
                       ", fractions allowed (default 1), counted from the first reading's "
                       "start: one that takes longer makes the next start at the next such "
                       "time still ahead")
            .On(read_command,
                SecondsInto("--interval", kLongestIntervalSeconds, false, read.interval))
            .On(log_command,
                SecondsInto("--interval", kLongestIntervalSeconds, false, log.interval));
        // Both bindings, and the one of probe further down, write to the same field. They cannot
        // collide, as one run has one command.
        table_
            .Value("--device", "PATH",
                   "the library's port stands for PATH in this run, whatever " +
                       PortList(&PortRow::device_variable, " or ") + " says")
            .On(read_command, PathInto("--device", options.device))
            .On(log_command, PathInto("--device", options.device));
        table_.Switch("--raw", "show each reply's text, as the balance sent it, beside the reading")
            .On(read_command, Raise(read.raw))
            .On(log_command, Raise(log.raw));

        table_.Group("Options of read");
        // For read, --csv is a switch that takes no value; for log, the option of the same name
        // below takes a file. They are two entries in the table because their help and their
        // argument differ, and each is bound to its own command alone.
        table_.Switch("--csv", "CSV rows under a header, as log writes them (see CSV rows)")
            .On(read_command, Raise(read.csv));
        table_.Switch("--decigrams", "read EA, in whole decigrams, instead of EAD")
            .On(read_command, Raise(read.decigrams));

        table_.Group("Options of log");
        // Asks for a value above zero, unlike --interval: the `true` below refuses a log of no
        // length.
        table_
            .Value("--duration", "SECONDS",
                   "take readings for SECONDS, " + Whole(kLongestDurationSeconds) +
                       " at most: none starts once they have passed")
            .On(log_command,
                SecondsInto("--duration", kLongestDurationSeconds, true, log.duration));
        // The text ends with "unless one of:", which the entries after it complete. --append and
        // --force must stay directly below, or the sentence loses its end.
        table_
            .Value("--csv", "FILE",
                   "write CSV rows to FILE, each as soon as it is read, and beside it "
                   "FILE.runs, what each run read; a FILE that exists is refused, unless one "
                   "of:")
            .On(log_command, PathInto("--csv", log.csv_path));
        table_
            .Switch("--append",
                    "add the rows to FILE, in its own form: its header must be one acqhost "
                    "writes, or the four columns of an earlier one (see CSV rows); their "
                    "elapsed_s goes on from the file's first reading")
            .On(log_command, Raise(log.append));
        // One flag covers both files. CheckCombinations reads it as meant for the plot alone when
        // --append is given too.
        table_.Switch("--force", "replace FILE, and the plot").On(log_command, Raise(log.force));
        // The three extensions are plain text here; a change to the formats a plot can be drawn in
        // has to be made in this text as well.
        table_
            .Value("--plot", "FILE",
                   "draw the mass against time when logging ends, as SVG, PNG or PDF by FILE's "
                   "extension (.svg, .png, .pdf); readings without reply are marked below the "
                   "time axis, and a pause between appended runs breaks the line; a FILE that "
                   "exists is refused unless --force (with --append, it replaces only the "
                   "plot)")
            .On(log_command, PathInto("--plot", log.plot_path));
        table_.Switch("--quiet", "no view and no reading lines, only the summary")
            .On(log_command, Raise(log.quiet));
        // The address has its own parser, so it is stored by a function written in place. Whether
        // a live page was asked for is read from log.http.
        table_
            .Value("--http", "ADDRESS",
                   "while the log runs, serve its live page at ADDRESS, [HOST:]PORT: HOST "
                   "127.0.0.1 unless given, PORT 0 for a free one; see Live page")
            .On(log_command, [&log](std::string_view value) {
                return Store(ParseHttpAddress("--http", value), log.http);
            });
        // Called while "Options of log" is still the open group, so that --mqtt itself is listed
        // there; AddMqtt then opens a group for the options that depend on it. A further option of
        // log belongs above this call, or it would be listed among the MQTT ones.
        AddMqtt(log_command, log.mqtt);

        table_.Group("Options of ports", {},
                     {"ports lists /dev/serial/by-id names first (they stay the same when an "
                      "adapter is plugged in again), then ttyUSB, ttyACM and ttyS devices, "
                      "with each USB adapter's vendor:product, serial number and name, a line "
                      "to paste for each usable one, and which group to join when a device "
                      "may not be used. It opens none of them."});
        // Stored under options.ports, apart from the options of read and log, as are the two
        // folders below.
        table_.Switch("--all", "also list the built-in ttyS ports with no hardware")
            .On(ports_command, Raise(options.ports.all));
        // With --sys-root, lets ports look at a prepared folder tree instead of the machine's own
        // devices.
        table_.Value("--dev-root", "DIR", "look for devices under DIR instead of /dev")
            .On(ports_command, PathInto("--dev-root", options.ports.device_root));
        table_.Value("--sys-root", "DIR", "read what the kernel says of them under DIR, not /sys")
            .On(ports_command, PathInto("--sys-root", options.ports.sys_root));

        CLI::App& plot_command = CommandOf(Command::Plot);
        table_.Group("Options of plot");
        // A second --force, with its own flag: here it concerns the one file that plot writes, so
        // CheckCombinations has no rule for it.
        table_.Switch("--force", "replace a PLOT that exists")
            .On(plot_command, Raise(options.plot.force));
        // The order of these two calls is the order on the line: the first bare argument is the
        // CSV file, the second the plot. CLI11 is not told that CSV is required; CheckCombinations
        // refuses a plot without it, while a missing PLOT is allowed.
        table_.Positional(plot_command, "CSV", PathInto("CSV", options.plot.csv_path));
        table_.Positional(plot_command, "PLOT", PathInto("PLOT", options.plot.plot_path));

        CLI::App& probe_command = CommandOf(Command::Probe);
        table_.Group("Options of probe", {}, {ProbeAccount()});
        // Described apart from the --device of read and log, because here it replaces a default
        // taken from LIBRARY's port, but stored in the same field.
        table_
            .Value("--device", "PATH",
                   "probe the device at PATH, in place of the one LIBRARY's port is mapped to")
            .On(probe_command, PathInto("--device", options.device));
        // The command stands first for probe, so its library comes as a positional after it.
        // "acqhost probe pesecom1" thus fills the same field as "acqhost pesecom1 read".
        table_.Positional(probe_command, "LIBRARY", PathInto("LIBRARY", options.library));
    }

    // Parses `arguments` after the command `command` has been found at `command_at`.
    Outcome<> Parse(std::span<const std::string_view> arguments, Command command,
                    std::size_t command_at) {
        // Works in three steps whose order decides which mistake is reported: first the line is
        // split into options and values, then leftovers are refused, and only then are the values
        // taken and checked. An unknown option is thus named before a bad number on the same line.
        const CLI::App& parsed = CommandOf(command);
        // The last argument is the place after the command. In "pesecom1 read --count 5" the
        // command is at 1 and its options begin at 2; in "ports --all" they begin at 1.
        if (std::optional<std::string> failure =
                table_.Parse(app_, parsed, arguments, command_at + 1)) {
            return Failure{*failure};
        }
        // Leftovers can end up with the application or with the command, depending on where CLI11
        // gave up on them, so both lists are looked through. The first one found is reported and
        // the rest are not mentioned.
        for (const std::vector<std::string>& extras : {app_.remaining(), parsed.remaining()}) {
            if (!extras.empty()) {
                return Unexpected(extras.front(), command);
            }
        }
        // Here the bound functions run and write into the options. A failure part of the way
        // leaves earlier values stored, which does no harm because the caller then gets the
        // failure in place of the options.
        if (std::optional<std::string> failure = table_.TakeInOrder(parsed)) {
            return Failure{*failure};
        }
        return {};
    }

    // Gives the manual the same table that the parser uses, so an option cannot be accepted under
    // a name the manual lacks.
    [[nodiscard]] std::vector<Part> OptionParts() const { return table_.Parts(); }

    // "read [--count N] ...": the command and its options.
    [[nodiscard]] std::string CommandSynopsis(Command command) const {
        // Reads the array directly because CommandOf is not const. Positional arguments are not
        // counted on here: the manual adds " CSV [PLOT]" and " [LIBRARY]" itself.
        const CLI::App& app = *commands_.at(static_cast<std::size_t>(command));
        return app.get_name() + " " + table_.Synopsis(app);
    }

  private:
    // What probe does, and how long it takes at most.
    static std::string ProbeAccount() {
        // The listening time, the line settings, the number of other settings and the two time
        // limits are computed from the probe's own values, so they follow a change there. The
        // speeds, data bits and parities in brackets are plain text and have to be changed by hand
        // when the set of lines does.
        return "probe opens the device itself, as the library would, and never one that "
               "another program, a library included, holds, nor a console or the terminal it "
               "runs in. It listens " +
               Seconds(kFirstListen) +
               " s without sending (longer when bytes come unasked: a balance that prints by "
               "itself, and again after a reply later than a balance answers), sends \"o\" at "
               "the libraries' " +
               DescribeLine(LibraryLine()) +
               " and shows the reply's bytes, escaped as the "
               "transaction trace writes them, with what the library reads from them. When no "
               "line of text comes back it tries the other common settings, " +
               std::to_string(OtherLines().size()) +
               " of them (300 to 19200 baud, 7 or 8 data bits, odd, even or no parity, sent "
               "with 2 stop bits, which a balance set to 1 or 2 takes alike), and stops at the "
               "first that brings one; when bytes came unasked, it listens at each other speed "
               "instead, as a line sent at the right speed reads as text whatever its frame. "
               "It ends with a verdict: what is wrong and what to change. LIBRARY (" +
               std::string(kPortSet.front().library) + " by default) says whose port's mapping, " +
               PortList(&PortRow::device_variable, " or ") +
               ", names the device. The device's settings are put back as they were found, "
               "also when Ctrl-C, SIGTERM or SIGHUP ends the probe early. A line that stays "
               "silent is given up after at most " +
               std::to_string(SilentLineBound().count()) +
               " s, one that brings bytes unasked but never a line of text after at most " +
               std::to_string(PrintingLineBound().count()) + " s.";
    }

    // "1.5": seconds to the tenth.
    static std::string Seconds(std::chrono::milliseconds time) {
        // Integer arithmetic that cuts off instead of rounding: 1500 ms gives 1 and 500 / 100 = 5,
        // so "1.5", while 1290 ms gives "1.2". It expects a time that is not negative.
        return std::to_string(time.count() / 1000) + "." +
               std::to_string(time.count() % 1000 / 100);
    }

    // Expects the group of log to be open, adds --mqtt to it, and then opens the group of the
    // options that need --mqtt. Whether they are given sensibly together is left to CheckMqtt,
    // since a single value cannot tell and the options may come in any order.
    void AddMqtt(CLI::App& log_command, MqttOptions& mqtt) {
        table_
            .Value("--mqtt", "URL",
                   "publish each reading to an MQTT broker as it is taken: "
                   "mqtt://HOST[:PORT]/TOPIC (port 1883), or mqtts:// for TLS (port 8883); see "
                   "Publishing")
            .On(log_command, [&mqtt](std::string_view value) {
                // A stored URL is what marks publishing as asked for: CheckMqtt tests this field
                // before it accepts any other MQTT option, and reads from it whether TLS is used.
                return Store(ParseMqttUrl("--mqtt", value), mqtt.url);
            });
        table_.Group("MQTT options of log (with --mqtt)");
        table_
            .Value("--mqtt-user", "NAME",
                   "log in as NAME; the password comes from the variable PESECOM_MQTT_PASSWORD, "
                   "or from --mqtt-password-file")
            .On(log_command, [&mqtt](std::string_view value) {
                // Held as an optional, so that the checks can tell whether a name was given at
                // all.
                return Store(ParseMqttUser("--mqtt-user", value), mqtt.user);
            });
        // Only the path is stored here; the file is not read while the command line is parsed.
        table_.Value("--mqtt-password-file", "FILE", "the password is the first line of FILE")
            .On(log_command, PathInto("--mqtt-password-file", mqtt.password_file));
        // Refused without its value ever being repeated in a message.
        table_
            .Value("--mqtt-password", "PASSWORD",
                   "refused: a password on the command line shows in the process list")
            .On(log_command, [](std::string_view) -> std::optional<std::string> {
                // The option is bound, though it always fails, so that it is recognised. As an
                // unknown option, "--mqtt-password=PASSWORD" would reach Unexpected, which quotes
                // the whole argument. The unnamed parameter keeps the value out of this message
                // too.
                return "--mqtt-password is not taken: a password on the command line shows in the "
                       "process list; give it in PESECOM_MQTT_PASSWORD or a file named by "
                       "--mqtt-password-file";
            });
        table_
            .Value("--mqtt-cafile", "FILE",
                   "mqtts: trust the CA certificates in FILE, in place of the system's; the "
                   "broker's name must match its certificate")
            .On(log_command, PathInto("--mqtt-cafile", mqtt.ca_file));
        // The certificate and the key are separate options, and CheckMqtt refuses one without the
        // other.
        table_.Value("--mqtt-cert", "FILE", "mqtts: the client's certificate, with --mqtt-key")
            .On(log_command, PathInto("--mqtt-cert", mqtt.cert_file));
        table_.Value("--mqtt-key", "FILE", "mqtts: the key of the client's certificate")
            .On(log_command, PathInto("--mqtt-key", mqtt.key_file));
        // The default appears only in the text here. The field stays unset when the option is
        // absent, which lets CheckMqtt tell a queue that was asked for from the default one.
        table_
            .Value("--mqtt-queue", "N",
                   "keep at most N readings for the broker, 1 to " + MostReadings() + " (default " +
                       std::to_string(kDefaultMqttQueue) +
                       "); past it the oldest are dropped, and the summary counts them")
            .On(log_command, CountInto("--mqtt-queue", mqtt.queue));
        // Zero is allowed and is still a value given: it counts as set in CheckMqtt, just as a
        // longer wait does.
        table_
            .Value("--mqtt-wait", "SECONDS",
                   "at the end, wait up to SECONDS, 0 to " + Whole(kLongestMqttWaitSeconds) +
                       " (default " + std::to_string(kDefaultMqttWait.count()) +
                       "), for the broker to acknowledge the readings kept; Ctrl-C, SIGTERM or "
                       "SIGHUP ends the wait at once")
            .On(log_command, SecondsInto("--mqtt-wait", kLongestMqttWaitSeconds, false, mqtt.wait));
    }

    // at() throws std::out_of_range for an enumerator beyond the array, which ParseCommand and
    // HostManual turn into a Failure. The pointers are all set by the first loop of the
    // constructor, so no earlier code may call this.
    CLI::App& CommandOf(Command command) {
        return *commands_.at(static_cast<std::size_t>(command));
    }

    // "read", "read and log": the commands that have the option.
    std::string CommandsWithOption(std::string_view option) const {
        // Asks CLI11 which commands know the option, so the answer follows the bindings without a
        // list of its own. An empty text means that no command has it.
        std::vector<std::string_view> names;
        for (const CommandName& named : kCommands) {
            const CLI::App& command = *commands_.at(static_cast<std::size_t>(named.command));
            // The variant that does not throw is needed, as most lookups are expected to find
            // nothing.
            if (command.get_option_no_throw(std::string(option)) != nullptr) {
                names.push_back(named.name);
            }
        }
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Joins with commas and a last "and". For --device the names are read, log and probe,
            // giving "read, log and probe"; for --force they give "log and plot"; a single name
            // stands alone.
            text +=
                (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + std::string(names[i]);
        }
        return text;
    }

    // Chooses among three messages: a bare word too many, an option nobody has, and an option of
    // another command. The last spares the user a search: "acqhost pesecom1 info --count=5"
    // answers that --count is an option of read and log, not of info.
    Failure Unexpected(const std::string& argument, Command command) const {
        if (!argument.starts_with("-")) {
            return Failure{"unexpected argument " + Quoted(argument) + " after the command"};
        }
        // Cuts off a value joined by '=' so that "--count=5" is looked up as "--count". Without
        // '=', find returns npos and substr keeps the whole argument.
        const std::string option = argument.substr(0, argument.find('='));
        const std::string commands = CommandsWithOption(option);
        if (commands.empty()) {
            return Failure{"unknown option " + Quoted(argument)};
        }
        return Failure{option + " is an option of " + commands + ", not of " +
                       commands_.at(static_cast<std::size_t>(command))->get_name()};
    }

    // Owns the subcommands that commands_ points to, so the pointers are valid for as long as this
    // object is.
    CLI::App app_{"acqhost", "acqhost"};
    // Null until the constructor fills it, one place for each Command value.
    std::array<CLI::App*, kCommands.size()> commands_{};
    // Holds the descriptions and the functions that store values. Those functions refer to the
    // HostOptions given to the constructor, which this class does not own.
    OptionTable table_;
};

// Reads the command's options into `options`. CLI11 throws where an option is set up
// wrongly; that ends the parse as any failure does.
Outcome<> ParseCommand(HostOptions& options, std::span<const std::string_view> arguments,
                       Command command, std::size_t command_at) {
    try {
        // Lives only for this one parse; the values have been written into `options` by the time
        // it is destroyed. The constructor is inside the try as well, because binding an option
        // can throw just as parsing can.
        CommandLine line(options);
        return line.Parse(arguments, command, command_at);
    } catch (const std::exception& error) {
        return Failure{std::string("cannot read the command line: ") + error.what()};
    }
}

// The command came first: the hint gives the line back in its order, the library first.
Failure SwappedCommand(std::span<const std::string_view> arguments) {
    // Expects at least one argument, the first being a known command, which is why that one needs
    // no escaping. "read pesecom1 --count 5" becomes "acqhost pesecom1 read --count 5", and "read"
    // alone becomes "acqhost LIBRARY read".
    std::string corrected = "acqhost ";
    corrected += arguments.size() > 1 ? EscapedText(arguments[1]) : "LIBRARY";
    corrected += " " + std::string(arguments[0]);
    // Starts at 2, since the first two arguments have already been put in their new order. The
    // rest is escaped so that a control character in an argument cannot disturb the terminal.
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        corrected += " " + EscapedText(arguments[i]);
    }
    return Failure{"the LIBRARY comes before the command: " + corrected +
                   "\nUsage: " + std::string(kMainUsage)};
}

// The --mqtt- options that only make sense with --mqtt, or with TLS, or together.
Outcome<> CheckMqtt(const MqttOptions& mqtt) {
    // One row for each option that depends on --mqtt: whether it was given, and whether it makes
    // sense only over TLS.
    struct GivenOption {
        std::string_view name;
        bool given;
        bool tls_only;
    };
    // Paths count as given when they are not empty, the others when their optional is set; an
    // option with a default must therefore keep that default out of its field. The order of the
    // rows decides which option is named when several are wrong.
    const std::array<GivenOption, 7> options{{
        {"--mqtt-cafile", !mqtt.ca_file.empty(), true},
        {"--mqtt-cert", !mqtt.cert_file.empty(), true},
        {"--mqtt-key", !mqtt.key_file.empty(), true},
        {"--mqtt-user", mqtt.user.has_value(), false},
        {"--mqtt-password-file", !mqtt.password_file.empty(), false},
        {"--mqtt-queue", mqtt.queue.has_value(), false},
        {"--mqtt-wait", mqtt.wait.has_value(), false},
    }};
    for (const GivenOption& option : options) {
        const std::string name(option.name);
        // Has to come before the TLS test, which reads through mqtt.url: once this has passed for
        // a given option, the URL is known to be there.
        if (option.given && !mqtt.url) {
            return Failure{name + " needs --mqtt URL, the broker to publish to"};
        }
        if (option.given && option.tls_only && !mqtt.url->tls) {
            return Failure{name + " is for TLS: give an mqtts:// URL"};
        }
    }
    // The two sides differ exactly when one of the files is given and the other is not; both or
    // neither passes.
    if (mqtt.cert_file.empty() != mqtt.key_file.empty()) {
        return Failure{
            "--mqtt-cert and --mqtt-key go together: the client's certificate and its key"};
    }
    // The reverse is allowed: a user without a password file passes, as the password may come from
    // the environment.
    if (!mqtt.password_file.empty() && !mqtt.user) {
        return Failure{"--mqtt-password-file needs --mqtt-user: a password goes with a user name"};
    }
    return {};
}

// The options that only make sense with, or without, one another.
Outcome<HostOptions> CheckCombinations(const HostOptions& options) {
    // The rules on log run whatever the command is. They do nothing for the others, because only
    // options bound to log write into these fields.
    const LogOptions& log = options.log;
    // Giving neither is fine and means a log without a limit.
    if (log.count && log.duration) {
        return Failure{
            "--count and --duration cannot be given together: give one of them, or "
            "neither to log until Ctrl-C"};
    }
    // With a plot the pair is allowed, as --force then concerns the plot and --append the CSV
    // file. So "--csv m.csv --append --force" is refused, while adding "--plot m.svg" makes it
    // pass.
    if (log.append && log.force && log.plot_path.empty()) {
        return Failure{
            "--append and --force cannot be given together: --append adds to the CSV file, "
            "--force replaces it"};
    }
    // Also catches "--append --force --plot m.svg" without --csv, which the rule before lets
    // through.
    if (log.append && log.csv_path.empty()) {
        return Failure{"--append needs --csv FILE: it says what to do with a CSV file that exists"};
    }
    // Either file is enough here, since --force applies to both.
    if (log.force && log.csv_path.empty() && log.plot_path.empty()) {
        return Failure{
            "--force needs --csv FILE or --plot FILE: it says what to do with a file that exists"};
    }
    // Rewrapped because CheckMqtt's Outcome carries no value, while this one carries the options.
    if (const Outcome<> checked = CheckMqtt(log.mqtt); !checked.Ok()) {
        return Failure{checked.Reason()};
    }
    // Tested here because the parse itself accepts plot without arguments. The plot's own name may
    // be missing; only the CSV file is required.
    if (options.command == Command::Plot && options.plot.csv_path.empty()) {
        return Failure{"plot needs the CSV file of a log: acqhost plot [--force] CSV [PLOT]"};
    }
    return options;
}

}  // namespace

// Goes from what needs the least to what needs the most: help and version, then the place of the
// command, then its options, then their combinations. The first problem ends it, so each later
// step can rely on the earlier ones, above all on arguments[command_at] being there.
Outcome<HostOptions> ParseHostOptions(std::span<const std::string_view> arguments) {
    HostOptions options;
    // Looks for the exact word at any place, even where another option would have taken it as its
    // value. "--help=x" does not match.
    const auto given = [arguments](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    // Comes before any check, so help is given even when the rest of the line is wrong, and it
    // wins over --version. `command` is not set on this path, so callers must look at `help`
    // first.
    if (given("--help") || given("-h")) {
        options.help = true;
        return options;
    }
    if (given("--version")) {
        options.version = true;
        // Takes the first argument as a library only if it is neither an option nor a command
        // name: "pesecom1 --version" keeps pesecom1, while "--version" and "ports --version" leave
        // the library unset.
        if (!arguments.empty() && !arguments[0].starts_with("-") && !CommandOfName(arguments[0])) {
            options.library = std::string(arguments[0]);
        }
        return options;
    }
    // Must stay ahead of the code below, which reads arguments[0] without a further test.
    if (arguments.empty()) {
        return Failure{"no LIBRARY and COMMAND given"};
    }
    // The usual place, after the library; it becomes 0 for the commands that load none.
    std::size_t command_at = 1;
    // A first argument that equals a command name is taken for the command, even if a library is
    // called that. Such a library has to be given in another form, for instance as "./read".
    if (const std::optional<Command> first = CommandOfName(arguments[0])) {
        if (!TakesNoLibrary(*first)) {
            return SwappedCommand(arguments);
        }
        command_at = 0;
    } else if (arguments[0].starts_with("-")) {
        // Options are accepted after the command only, so one in the library's place is refused
        // instead of being taken for a file name.
        return Failure{"unknown option " + Quoted(arguments[0]) + " before LIBRARY"};
    } else if (arguments.size() < 2) {
        return Failure{"no COMMAND given after the library"};
    }
    // In range either way: at 0 the list is known not to be empty, and at 1 the branch above has
    // made sure of two arguments.
    const std::optional<Command> command = CommandOfName(arguments[command_at]);
    if (!command) {
        return Failure{"unknown command " + Quoted(arguments[command_at]) +
                       " (directory, channels, info, read or log; ports, plot and probe come "
                       "first, loading no LIBRARY)"};
    }
    // This and the next two refusals are for a library typed before a command that takes none
    // there. With the command in first place command_at is 0 and they are passed over. Each gives
    // the line to type instead.
    if (*command == Command::Ports && command_at == 1) {
        return Failure{"ports loads no library: run 'acqhost ports'"};
    }
    if (*command == Command::Plot && command_at == 1) {
        return Failure{"plot loads no library: run 'acqhost plot [--force] CSV [PLOT]'"};
    }
    if (*command == Command::Probe && command_at == 1) {
        // Repeats the library after probe: "pesecom1 probe" is answered with "acqhost probe
        // pesecom1".
        return Failure{"probe loads no library, it opens the device itself: run 'acqhost probe " +
                       EscapedText(arguments[0]) + "'"};
    }
    options.command = *command;
    // Fills `options` in place; its own Outcome carries only success or the reason.
    if (const Outcome<> parsed = ParseCommand(options, arguments, *command, command_at);
        !parsed.Ok()) {
        return Failure{parsed.Reason()};
    }
    return CheckCombinations(options);
}

std::string VersionText() {
    // The two literals are joined at compile time, so PESECOM_VERSION must be a macro that expands
    // to a string literal.
    return "acqhost (pesecom) " PESECOM_VERSION;
}

namespace {

// "pesecom1 or pesecom1.so for COM1, pesecom2 for COM2": the bare names of the builds.
std::string BareLibraryNames() {
    // front() requires the port set to have at least one row. That first row shows both accepted
    // forms, with and without .so, and the loop adds the others in the short form only.
    const PortRow& first = kPortSet.front();
    std::string names =
        std::string(first.library) + " or " + first.library + ".so for " + first.name;
    for (std::size_t i = 1; i < kPortSet.size(); ++i) {
        names += std::string(", ") + kPortSet[i].library + " for " + kPortSet[i].name;
    }
    return names;
}

// Builds the running text of the manual. The parts are separate variables so that their order is
// settled in one place, at the return. Names, counts and limits that exist as constants are
// inserted; statements about behaviour are plain text and need care when the behaviour changes.
Section Description() {
    Part own{"",
             {"Reads a laboratory balance through a pesecom library: single readings, logs "
              "with a live view, CSV files and plots; lists the serial ports of this machine; "
              "and probes the line to a balance that does not answer.",
              "LIBRARY is the library's path, or its bare name (" + BareLibraryNames() +
                  "), looked for in the installed library folder (see FILES), then beside "
                  "acqhost itself. acqhost reads the library's function directory and calls "
                  "each function only when its descriptor declares the types acqhost calls it "
                  "with."},
             {},
             {}};
    Part output{
        "Output",
        {"On a terminal, read and log start with a line naming the library, its port, the "
         "device and the line settings, and log shows one line redrawn in place: the time "
         "since the first reading, the readings so far, how many had no reply, and the last "
         "mass or its status. Otherwise log prints one line per reading. The summary goes to "
         "standard "
         "error. An output that is the library, the other output or where standard output "
         "goes is refused before any reading, as is one that is not a regular file (a FIFO, "
         "a device, a folder), a symbolic link (a plot replaces a link, never what it leads "
         "to), or a link or another user's file in a sticky folder such as /tmp."},
        {},
        {}};
    Part readings{
        "Readings",
        {"Masses are printed with the balance's own decimals. acqhost learns what the balance "
         "replied from the library's transaction trace, which it hands a pipe of its own (a "
         "PESECOM_TRACE of the user's still gets every record). Read and log flag each reading "
         "that is no mass in grams with its status, and say on standard error what it means "
         "and what to do the first time it shows, and for no reply the likely cause (an "
         "unmapped, missing, busy or vanished device) when it first shows and whenever it "
         "changes; while no reading has had a reply on a port that looks fine, probe as the "
         "next step, once. A library that writes no trace leaves the statuses unknown: "
         "acqhost then takes 777.0 g (7770 dg) for no reply and any other value for a mass, "
         "printed with the fewest digits that give back the library's double exactly. The "
         "libraries' Windows-1252 texts are shown in UTF-8; the codes Windows-1252 leaves "
         "undefined show as U+FFFD.",
         "Ctrl-C, SIGTERM or SIGHUP during repeated readings stops them after the reading "
         "under way; log then still completes its CSV file, draws its plot and gives its "
         "summary."},
        {},
        {}};
    Part csv{"CSV rows",
             {"timestamp,elapsed_s,grams,no_reply,reply,status (decigrams for read "
              "--decigrams): the ISO 8601 local time the command went to the balance, with its "
              "UTC offset; the seconds since the first reading's; the mass, left empty unless "
              "the status is ok; no_reply, 1 for a reading without reply, else 0; the reply's "
              "text (\\r, \\n, \\t, \\\\ and \\xHH for other bytes), quoted as RFC 4180 quotes "
              "a field when it holds a comma or a double quote; and the status: ok, no_reply "
              "(nothing, or fewer than 16 characters), not_a_mass (an error text, or a number "
              "the library does not read as the balance meant it), not_grams (another unit), "
              "unknown (a library that writes no trace).",
              "log --append adds to a file of the four columns an earlier acqhost wrote in that "
              "form: its rows have no reply or status, and a reading that is no mass in grams "
              "leaves grams empty."},
             {},
             {}};
    // The reply in the example is escaped twice over. Four backslashes in the source print as two,
    // which is how JSON writes the single backslash that the CSV's \r begins with.
    Part publishing{
        "Publishing (log --mqtt URL)",
        {"Each reading is one JSON message on TOPIC, at QoS 1, such as:",
         "{\"seq\":1,\"timestamp\":\"2026-12-23T17:00:00.000+01:00\",\n"
         " \"elapsed_s\":0.000,\"grams\":123.45,\"no_reply\":false,\"status\":\"ok\",\n"
         " \"reply\":\"+     123.45 g\\\\r\\\\n\",\"library\":\"pesecom1\",\n"
         " \"device\":\"/dev/ttyUSB0\"}\n",
         "seq counts from 1 in a run; grams is null for a reading that is no mass in grams; "
         "status is as the CSV names it, and reply the reply's text as the CSV holds it, null "
         "without a trace. TOPIC/status holds "
         "\"online\" (retained) while acqhost is connected and \"offline\" once it has gone, "
         "cleanly or not. A broker that cannot be reached, at the start or later, stops "
         "nothing: the readings wait in memory and go out in order once it is back.",
         "A refused login or a certificate that does not verify fails the start, before any "
         "reading. The view shows how many readings the broker has acknowledged, the summary "
         "how many were published, acknowledged, dropped and never acknowledged."},
        {},
        {}};
    // kKeptEvents and kMostClients come from the server's headers, so these figures stay right
    // when the limits change; the paths served are plain text.
    Part live{
        "Live page (log --http [HOST:]PORT)",
        {"While the log runs, acqhost serves at http://HOST:PORT/ a page with the mass "
         "against time as it grows, the last mass, the last reading's status, the readings of "
         "each status, the library, "
         "port and device and the log's start; it needs nothing but acqhost, no other server "
         "and no network. /events streams each reading as Server-Sent Events, each the JSON "
         "message of Publishing, a client that connects late getting the last " +
             std::to_string(kKeptEvents) + " readings first; /readings.csv is the latest " +
             std::to_string(kKeptEvents) +
             " readings as CSV rows (--csv keeps them all), /plot.svg the whole run's plot as "
             "it would be drawn now.",
         "Only GET and HEAD are answered, of these and the page's /info.json alone. Bound to "
         "127.0.0.1 by default, "
         "it answers only requests that name it localhost, 127.0.0.1 or [::1]; on another "
         "HOST anyone who can reach it sees the readings. At most " +
             std::to_string(kMostClients) +
             " clients of /events at once; a client that falls behind is dropped, never the "
             "readings held up. A port in use fails the start, before any reading."},
        {},
        {}};
    // Fixes the order in which the parts are read.
    return {"DESCRIPTION", {own, output, readings, csv, publishing, live}};
}

// Takes the command line built by HostManual so that the synopses of read, plot and probe are
// drawn from the bound options. The one of log is written out, because it shows which options
// exclude or need each other, so a new option of log has to be added to it by hand.
Section Commands(const CommandLine& line) {
    Section commands{
        "COMMANDS",
        {{"",
          {},
          {{"directory",
            "list the directory: index, descriptor, and the signature parsed from it; a "
            "malformed descriptor is reported and fails the run"},
           {"channels", "the names the library gives channel 0 of each kind"},
           {"info", "the library's title and detail texts"},
           {line.CommandSynopsis(Command::Read),
            "read analog input 0, the balance, through EAD in grams"},
           {"log [--count N | --duration SECONDS] [--interval SECONDS] [--device PATH] "
            "[--csv FILE [--append | --force]] [--plot FILE [--force]] [--quiet] [--raw] "
            "[--mqtt URL [MQTT OPTIONS]] [--http ADDRESS]",
            "read the balance in grams at an interval, with a live view; without --count or "
            "--duration, until Ctrl-C"},
           {line.CommandSynopsis(Command::Plot) + " CSV [PLOT]",
            "draw the plot of a log again from its CSV file, into PLOT (by default the CSV "
            "file's name with .svg), titled as the log's was; a PLOT that exists is refused "
            "unless --force replaces it; loads no library"},
           {"ports", "list this machine's serial devices and what " +
                         PortList(&PortRow::device_variable, " and ") +
                         " point at; loads no library"},
           {line.CommandSynopsis(Command::Probe) + " [LIBRARY]",
            "find what is wrong with the line to a balance that does not answer, or answers "
            "what the library cannot read: its speed, frame, printing, output format or unit "
            "(see Options of probe); loads no library"}},
          {}}}};
    commands.term_width = 12;
    return commands;
}

Section ExitStatus() {
    // The numbers come from the constants the program exits with. With Linux's signal numbers the
    // last row reads 130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP and 141 for a reader that has
    // gone.
    const auto status = [](int value) { return std::to_string(value); };
    Section exit_status{
        "EXIT STATUS",
        {{"",
          {},
          {{status(kExitOk), "success, and a log without --count or --duration that Ctrl-C ended"},
           {status(kExitFailure),
            "the library cannot be loaded or used, or a file cannot be written or is refused"},
           {status(kExitUsage), "a usage error"},
           {status(kExitNoReply),
            "readings were taken but not one had a reply; for probe, the line does not work "
            "at the libraries' settings"},
           {status(kExitNotDelivered),
            "a log with --mqtt went well, but not every reading was acknowledged by the broker "
            "(dropped, refused or never acknowledged)"},
           {status(kExitSignalBase) + "+N",
            "signal N stopped the readings early: " + status(kExitSignalBase + SIGINT) +
                " for Ctrl-C, " + status(kExitSignalBase + SIGTERM) + " for SIGTERM, " +
                status(kExitSignalBase + SIGHUP) + " for SIGHUP, " + status(kExitReaderGone) +
                " when standard output's reader has gone"}},
          {}}},
        TermStyle::Plain,
        4};
    return exit_status;
}

Section Environment() {
    // The variable and port names are listed from the port set, so a port added there shows up
    // here by itself.
    return {"ENVIRONMENT",
            {{"",
              {},
              {{PortList(&PortRow::device_variable, ", "),
                "the devices " + PortList(&PortRow::name, " and ") +
                    " stand for, as the libraries read them; before reading, acqhost says on "
                    "standard error when the library's port is unmapped or unusable; --device "
                    "stands in for them in one run"},
               {"PESECOM_TRACE",
                "a file, or fd:N, that read and log copy the library's transaction trace of "
                "each reading to"},
               {"PESECOM_MQTT_PASSWORD",
                "the password for --mqtt-user, unless --mqtt-password-file names a file"}},
              {}}},
            TermStyle::Bold};
}

Section Files() {
    // The library folder is known relative to the program's own folder, so an absolute path has to
    // be worked out for a program in /usr/bin. If the relative path were "../lib/x", joining would
    // give "/usr/bin/../lib/x" and normalising "/usr/lib/x". lexically_normal works on the text
    // alone, so the folder need not exist.
    const std::string from_program(LibraryFolderFromProgram());
    const std::filesystem::path folder =
        (std::filesystem::path("/usr/bin") / from_program).lexically_normal();
    return {"FILES",
            {{"",
              {},
              {{folder.string(),
                "the installed library folder of /usr/bin/acqhost, where a bare LIBRARY name "
                "such as " +
                    std::string(kPortSet.front().library) + " is looked for (" + from_program +
                    " from the folder acqhost is in)"},
               {"/dev/serial/by-id",
                "the USB serial adapters by names that stay the same when one is plugged in "
                "again: ports lists them first"},
               {"/sys/class/tty",
                "what the kernel says of each terminal device, which ports reads for the USB "
                "adapters' vendor, product and serial number"}},
              {}}},
            TermStyle::Italic};
}

Section Examples() {
    // The builds they run: the first of the port set's, and for one example the last.
    const PortRow& first = kPortSet.front();
    // The same row as the first when the port set has just one.
    const PortRow& last = kPortSet.back();
    // Made a std::string first, since adding two character pointers would not compile; the
    // examples below append to it.
    const std::string run = std::string("acqhost ") + first.library;
    return {"EXAMPLES",
            {{"",
              {},
              {{run + " read", std::string("one reading of the balance on ") + first.name +
                                   ", the device " + first.device_variable + " names"},
               {run + " read --device /dev/ttyUSB0 --count 5 --interval 0.5",
                "five readings half a second apart of the balance on /dev/ttyUSB0"},
               {run + " log --duration 3600 --csv mass.csv --plot mass.svg",
                "an hour of readings a second apart into mass.csv, and their plot into "
                "mass.svg at the end"},
               {std::string("acqhost ") + last.library + " log --csv mass.csv --append --quiet",
                std::string("log the balance on ") + last.name +
                    " until Ctrl-C, adding to mass.csv, with only the summary shown"},
               {run + " log --mqtt mqtt://broker.lab/lab/balance1",
                "publish each reading on the topic lab/balance1 of broker.lab as it is taken"},
               {run + " log --http 8080",
                "watch the log in a browser on this machine at http://127.0.0.1:8080/"},
               {"acqhost plot --force mass.csv",
                "draw mass.svg again from mass.csv, in place of the one the log drew"},
               {"acqhost ports", std::string("this machine's serial devices, and which to give ") +
                                     first.device_variable},
               {std::string("acqhost probe ") + first.library,
                std::string("what is wrong with the line to the balance on ") +
                    first.device_variable + ", and what to change"},
               {std::string(first.device_variable) + "=/tmp/balance " + run + " log --count 10",
                "ten readings of the balance that balance-sim plays on /tmp/balance"}},
              {}}},
            TermStyle::Bold,
            4};
}

}  // namespace

// Builds a real command line without parsing anything, just to read its table, so the manual
// describes the very options the parser accepts.
Outcome<Manual> HostManual() {
    try {
        // Nothing is read from it, but the bindings need something to refer to. Declared before
        // `line`, it is destroyed after it, so the references stay valid for as long as they
        // exist.
        HostOptions unused;
        const CommandLine line(unused);
        // Not const, so that it can be moved into its section below.
        std::vector<Part> options = line.OptionParts();
        return Manual{
            "acqhost",
            "the acquisition host: read, log and plot a laboratory balance through a pesecom "
            "library",
            {std::string(kMainUsage), "acqhost " + line.CommandSynopsis(Command::Ports),
             "acqhost " + line.CommandSynopsis(Command::Plot) + " CSV [PLOT]",
             "acqhost " + line.CommandSynopsis(Command::Probe) + " [LIBRARY]",
             "acqhost [LIBRARY] --version"},
            {Description(), Commands(line), Section{"OPTIONS", std::move(options)}, ExitStatus(),
             Environment(), Files(), Examples(),
             Section{"SEE ALSO",
                     {{"", {"balance-sim(1), a balance played on a pseudo-terminal."}, {}, {}}}}}};
    } catch (const std::exception& error) {
        // Setting up an option wrongly makes CLI11 throw here as well as in ParseCommand, so a
        // faulty binding shows in the help too.
        return Failure{std::string("cannot describe the command line: ") + error.what()};
    }
}

// The help is rendered from the full manual rather than from CLI11's own text, so the two share
// one source.
Outcome<std::string> UsageText() {
    const Outcome<Manual> manual = HostManual();
    if (!manual.Ok()) {
        return Failure{manual.Reason()};
    }
    return HelpText(*manual);
}

}  // namespace pesecom::acqhost
