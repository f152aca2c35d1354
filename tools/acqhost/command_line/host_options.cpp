#include "tools/acqhost/command_line/host_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/option_values.h"
#include "tools/common/option_table.h"

namespace pesecom::acqhost {

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 7> kCommands{{
    {"directory", Command::Directory},
    {"channels", Command::Channels},
    {"info", Command::Info},
    {"read", Command::Read},
    {"log", Command::Log},
    {"ports", Command::Ports},
    {"plot", Command::Plot},
}};

// The commands that load no library, and so come first on the line.
bool TakesNoLibrary(Command command) {
    return command == Command::Ports || command == Command::Plot;
}

std::optional<Command> CommandOfName(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandName& c) { return c.name == name; });
    return found != kCommands.end() ? std::optional<Command>(found->command) : std::nullopt;
}

// Stores `parsed` into `destination`, or hands its reason to the option table, whose
// values say nothing once taken.
template <typename T, typename Destination>
std::optional<std::string> Store(const Outcome<T>& parsed, Destination& destination) {
    if (!parsed.Ok()) {
        return parsed.Reason();
    }
    destination = *parsed;
    return std::nullopt;
}

// acqhost's command line as CLI11 reads it: LIBRARY, then one command and its options;
// ports without LIBRARY.
class CommandLine {
  public:
    explicit CommandLine(HostOptions& options) {
        app_.set_help_flag();  // --help is looked for anywhere, before CLI11 parses
        app_.allow_extras();
        app_.add_option("LIBRARY", options.library);
        for (const CommandName& named : kCommands) {
            CLI::App* command = app_.add_subcommand(std::string(named.name));
            command->allow_extras();
            commands_.at(static_cast<std::size_t>(named.command)) = command;
        }
        ReadOptions& read = options.read;
        LogOptions& log = options.log;
        AddCount(Command::Read, read.count);
        AddCount(Command::Log, log.count);
        AddSeconds(Command::Read, "--interval", kLongestIntervalSeconds, false, read.interval);
        AddSeconds(Command::Log, "--interval", kLongestIntervalSeconds, false, log.interval);
        AddSeconds(Command::Log, "--duration", kLongestDurationSeconds, true, log.duration);
        for (const Command command : {Command::Read, Command::Log}) {
            AddPath(command, "--device", options.device);
        }
        AddSwitch(Command::Read, "--csv", read.csv);
        AddSwitch(Command::Read, "--decigrams", read.decigrams);
        AddPath(Command::Log, "--csv", log.csv_path);
        AddPath(Command::Log, "--plot", log.plot_path);
        AddSwitch(Command::Log, "--quiet", log.quiet);
        AddSwitch(Command::Read, "--raw", read.raw);
        AddSwitch(Command::Log, "--raw", log.raw);
        AddSwitch(Command::Log, "--append", log.append);
        AddSwitch(Command::Log, "--force", log.force);
        AddMqtt(log.mqtt);
        AddPath(Command::Ports, "--dev-root", options.ports.device_root);
        AddPath(Command::Ports, "--sys-root", options.ports.sys_root);
        AddSwitch(Command::Ports, "--all", options.ports.all);
        AddPath(Command::Plot, "CSV", options.plot.csv_path);
        AddPath(Command::Plot, "SVG", options.plot.svg_path);
    }

    // Parses `arguments` after the command `command` has been found at `command_at`.
    Outcome<> Parse(std::span<const std::string_view> arguments, Command command,
                    std::size_t command_at) {
        const CLI::App& parsed = CommandOf(command);
        if (std::optional<std::string> failure =
                table_.Parse(app_, parsed, arguments, command_at + 1)) {
            return Failure{*failure};
        }
        for (const std::vector<std::string>& extras : {app_.remaining(), parsed.remaining()}) {
            if (!extras.empty()) {
                return Unexpected(extras.front(), command);
            }
        }
        if (std::optional<std::string> failure = table_.TakeInOrder(parsed)) {
            return Failure{*failure};
        }
        return {};
    }

  private:
    template <typename Destination>
    void AddCount(Command command, Destination& destination) {
        AddValue(command, "--count", [&destination](std::string_view value) {
            return Store(ParseCount("--count", value), destination);
        });
    }

    template <typename Destination>
    void AddSeconds(Command command, const std::string& name, double longest, bool above_zero,
                    Destination& destination) {
        AddValue(command, name, [&destination, name, longest, above_zero](std::string_view value) {
            return Store(ParseSeconds(name, value, longest, above_zero), destination);
        });
    }

    template <typename Destination>
    void AddPath(Command command, const std::string& name, Destination& destination) {
        AddValue(command, name, [&destination, name](std::string_view value) {
            return Store(ParsePath(name, value), destination);
        });
    }

    void AddMqtt(MqttOptions& mqtt) {
        AddValue(Command::Log, "--mqtt", [&mqtt](std::string_view value) {
            return Store(ParseMqttUrl("--mqtt", value), mqtt.url);
        });
        AddPath(Command::Log, "--mqtt-cafile", mqtt.ca_file);
        AddPath(Command::Log, "--mqtt-cert", mqtt.cert_file);
        AddPath(Command::Log, "--mqtt-key", mqtt.key_file);
        AddValue(Command::Log, "--mqtt-user", [&mqtt](std::string_view value) {
            return Store(ParseMqttUser("--mqtt-user", value), mqtt.user);
        });
        AddPath(Command::Log, "--mqtt-password-file", mqtt.password_file);
        // Named so that its value is never repeated in a message about it.
        AddValue(
            Command::Log, "--mqtt-password", [](std::string_view) -> std::optional<std::string> {
                return "--mqtt-password is not taken: a password on the command line shows in the "
                       "process list; give it in PESECOM_MQTT_PASSWORD or a file named by "
                       "--mqtt-password-file";
            });
        AddValue(Command::Log, "--mqtt-queue", [&mqtt](std::string_view value) {
            return Store(ParseCount("--mqtt-queue", value), mqtt.queue);
        });
        AddSeconds(Command::Log, "--mqtt-wait", kLongestMqttWaitSeconds, false, mqtt.wait);
    }

    void AddValue(Command command, const std::string& name, TakeValue take) {
        table_.AddValue(CommandOf(command), name, std::move(take));
    }

    void AddSwitch(Command command, const std::string& name, bool& flag) {
        table_.AddSwitch(CommandOf(command), name, [&flag] { flag = true; });
    }

    CLI::App& CommandOf(Command command) {
        return *commands_.at(static_cast<std::size_t>(command));
    }

    // "read", "read and log": the commands that have the option.
    std::string CommandsWithOption(std::string_view option) const {
        std::vector<std::string_view> names;
        for (const CommandName& named : kCommands) {
            const CLI::App& command = *commands_.at(static_cast<std::size_t>(named.command));
            if (command.get_option_no_throw(std::string(option)) != nullptr) {
                names.push_back(named.name);
            }
        }
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            text +=
                (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + std::string(names[i]);
        }
        return text;
    }

    Failure Unexpected(const std::string& argument, Command command) const {
        if (!argument.starts_with("-")) {
            return Failure{"unexpected argument " + Quoted(argument) + " after the command"};
        }
        const std::string option = argument.substr(0, argument.find('='));
        const std::string commands = CommandsWithOption(option);
        if (commands.empty()) {
            return Failure{"unknown option " + Quoted(argument)};
        }
        return Failure{option + " is an option of " + commands + ", not of " +
                       commands_.at(static_cast<std::size_t>(command))->get_name()};
    }

    CLI::App app_{"acqhost", "acqhost"};
    std::array<CLI::App*, kCommands.size()> commands_{};
    OptionTable table_;
};

// Reads the command's options into `options`. CLI11 throws where an option is set up
// wrongly; that ends the parse as any failure does.
Outcome<> ParseCommand(HostOptions& options, std::span<const std::string_view> arguments,
                       Command command, std::size_t command_at) {
    try {
        CommandLine line(options);
        return line.Parse(arguments, command, command_at);
    } catch (const std::exception& error) {
        return Failure{std::string("cannot read the command line: ") + error.what()};
    }
}

// The command came first: the hint gives the line back in its order, the library first.
Failure SwappedCommand(std::span<const std::string_view> arguments) {
    std::string corrected = "acqhost ";
    corrected += arguments.size() > 1 ? EscapedText(arguments[1]) : "LIBRARY";
    corrected += " " + std::string(arguments[0]);
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        corrected += " " + EscapedText(arguments[i]);
    }
    return Failure{"the LIBRARY comes before the command: " + corrected + "\n" +
                   std::string(UsageText().substr(0, UsageText().find('\n')))};
}

// The --mqtt- options that only make sense with --mqtt, or with TLS, or together.
Outcome<> CheckMqtt(const MqttOptions& mqtt) {
    struct GivenOption {
        std::string_view name;
        bool given;
        bool tls_only;
    };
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
        if (option.given && !mqtt.url) {
            return Failure{name + " needs --mqtt URL, the broker to publish to"};
        }
        if (option.given && option.tls_only && !mqtt.url->tls) {
            return Failure{name + " is for TLS: give an mqtts:// URL"};
        }
    }
    if (mqtt.cert_file.empty() != mqtt.key_file.empty()) {
        return Failure{
            "--mqtt-cert and --mqtt-key go together: the client's certificate and its key"};
    }
    if (!mqtt.password_file.empty() && !mqtt.user) {
        return Failure{"--mqtt-password-file needs --mqtt-user: a password goes with a user name"};
    }
    return {};
}

// The options that only make sense with, or without, one another.
Outcome<HostOptions> CheckCombinations(const HostOptions& options) {
    const LogOptions& log = options.log;
    if (log.count && log.duration) {
        return Failure{
            "--count and --duration cannot be given together: give one of them, or "
            "neither to log until Ctrl-C"};
    }
    if (log.append && log.force) {
        return Failure{
            "--append and --force cannot be given together: --append adds to the CSV file, "
            "--force replaces it"};
    }
    if ((log.append || log.force) && log.csv_path.empty()) {
        return Failure{std::string(log.append ? "--append" : "--force") +
                       " needs --csv FILE: it says what to do with a CSV file that exists"};
    }
    if (const Outcome<> checked = CheckMqtt(log.mqtt); !checked.Ok()) {
        return Failure{checked.Reason()};
    }
    if (options.command == Command::Plot && options.plot.csv_path.empty()) {
        return Failure{"plot needs the CSV file of a log: acqhost plot CSV [SVG]"};
    }
    return options;
}

}  // namespace

Outcome<HostOptions> ParseHostOptions(std::span<const std::string_view> arguments) {
    HostOptions options;
    const auto given = [arguments](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (given("--help") || given("-h")) {
        options.help = true;
        return options;
    }
    if (given("--version")) {
        options.version = true;
        if (!arguments.empty() && !arguments[0].starts_with("-") && !CommandOfName(arguments[0])) {
            options.library = std::string(arguments[0]);
        }
        return options;
    }
    if (arguments.empty()) {
        return Failure{"no LIBRARY and COMMAND given"};
    }
    std::size_t command_at = 1;
    if (const std::optional<Command> first = CommandOfName(arguments[0])) {
        if (!TakesNoLibrary(*first)) {
            return SwappedCommand(arguments);
        }
        command_at = 0;
    } else if (arguments[0].starts_with("-")) {
        return Failure{"unknown option " + Quoted(arguments[0]) + " before LIBRARY"};
    } else if (arguments.size() < 2) {
        return Failure{"no COMMAND given after the library"};
    }
    const std::optional<Command> command = CommandOfName(arguments[command_at]);
    if (!command) {
        return Failure{"unknown command " + Quoted(arguments[command_at]) +
                       " (directory, channels, info, read or log; ports and plot take no "
                       "LIBRARY)"};
    }
    if (*command == Command::Ports && command_at == 1) {
        return Failure{"ports loads no library: run 'acqhost ports'"};
    }
    if (*command == Command::Plot && command_at == 1) {
        return Failure{"plot loads no library: run 'acqhost plot CSV [SVG]'"};
    }
    options.command = *command;
    if (const Outcome<> parsed = ParseCommand(options, arguments, *command, command_at);
        !parsed.Ok()) {
        return Failure{parsed.Reason()};
    }
    return CheckCombinations(options);
}

std::string VersionText() {
    return "acqhost (pesecom) " PESECOM_VERSION;
}

std::string_view UsageText() {
    return R"(Usage: acqhost [--help] LIBRARY COMMAND [OPTIONS]
       acqhost ports [--all] [--dev-root DIR] [--sys-root DIR]
       acqhost plot CSV [SVG]
       acqhost [LIBRARY] --version
Reads a laboratory balance through a pesecom library: single readings, logs
with a live view, CSV files and plots; and lists the serial ports of this
machine.

LIBRARY is the library's path, or its bare name (pesecom1 or pesecom1.so,
pesecom2 for COM2), looked for in the installed library folder, lib/pesecom
beside the folder acqhost is in (/usr/lib/pesecom for /usr/bin/acqhost), then
beside acqhost itself. acqhost reads the library's function directory and calls
each function only when its descriptor declares the types acqhost calls it
with.

Commands:
  directory   list the directory: index, descriptor, and the signature parsed
              from it; a malformed descriptor is reported and fails the run
  channels    the names the library gives channel 0 of each kind
  info        the library's title and detail texts
  read [--count N] [--interval SECONDS] [--csv] [--decigrams] [--device PATH]
              read analog input 0, the balance, through EAD in grams
  log [--count N | --duration SECONDS] [--interval SECONDS] [--device PATH]
      [--csv FILE [--append | --force]] [--plot FILE.svg] [--quiet]
      [--mqtt URL [MQTT OPTIONS]]
              read the balance in grams at an interval, with a live view
  plot CSV [SVG]
              draw the plot of a log again from its CSV file, into SVG (by
              default the CSV file's name with .svg); loads no library
  ports       list this machine's serial devices and what PESECOM_COM1 and
              PESECOM_COM2 point at; loads no library

Options:
  -h, --help            show this text and exit
  --version             show the version and exit; after LIBRARY, also the
                        library's title

Options of read and log:
  --count N             take N readings, 1 to 4294967295 (read's default is 1)
  --interval SECONDS    readings start SECONDS apart, 0 to 86400, fractions
                        allowed (default 1), counted from the first reading's
                        start: one that takes longer makes the next start at
                        the next such time still ahead
  --device PATH         the library's port stands for PATH in this run,
                        whatever PESECOM_COM1 or PESECOM_COM2 says
  --raw                 show each reply's text, as the balance sent it, beside
                        the reading

Options of read:
  --csv                 CSV rows under a header, as log writes them (see below)
  --decigrams           read EA, in whole decigrams, instead of EAD

Options of log (without --count or --duration it logs until Ctrl-C):
  --duration SECONDS    take readings for SECONDS, 31622400 at most: none
                        starts once they have passed
  --csv FILE            write CSV rows to FILE, each as soon as it is read; a
                        FILE that exists is refused, unless one of:
  --append              add the rows to FILE, whose header must be the same;
                        their elapsed_s goes on from the file's first reading
  --force               replace FILE
  --plot FILE.svg       draw the mass against time as SVG when logging ends;
                        readings without reply are marked below the time axis
  --quiet               no view and no reading lines, only the summary
  --mqtt URL            publish each reading to an MQTT broker as it is taken:
                        mqtt://HOST[:PORT]/TOPIC (port 1883), or mqtts:// for
                        TLS (port 8883); see "Publishing" below
On a terminal, read and log start with a line naming the library, its port, the
device and the line settings, and log shows one line redrawn in place: the time
since the first reading, the readings so far, how many had no reply, and the
last mass. Otherwise log prints one line per reading. The summary goes to
standard error. An output that is the library, the other output or where
standard output goes is refused before any reading.

Publishing (log --mqtt URL):
  Each reading is one JSON message on TOPIC, at QoS 1: {"seq":1,"timestamp":
  "...","elapsed_s":0.000,"grams":123.45,"no_reply":false,"library":"pesecom1",
  "device":"/dev/ttyUSB0"}, seq counting from 1 in a run, grams null without a
  reply. TOPIC/status holds "online" (retained) while acqhost is connected and
  "offline" once it has gone, cleanly or not. A broker that cannot be reached,
  at the start or later, stops nothing: the readings wait in memory and go out
  in order once it is back.
  --mqtt-user NAME      log in as NAME; the password comes from the variable
                        PESECOM_MQTT_PASSWORD, or from:
  --mqtt-password-file FILE
                        the first line of FILE (never from the command line)
  --mqtt-cafile FILE    mqtts: trust the CA certificates in FILE, in place of
                        the system's; the broker's name must match its
                        certificate
  --mqtt-cert FILE --mqtt-key FILE
                        mqtts: the client's certificate and its key
  --mqtt-queue N        keep at most N readings for the broker, 1 to
                        4294967295 (default 86400, a day at 1 Hz); past it
                        the oldest are dropped, and the summary counts them
  --mqtt-wait SECONDS   at the end, wait up to SECONDS, 0 to 3600 (default 5),
                        for the broker to acknowledge the readings kept;
                        Ctrl-C, SIGTERM or SIGHUP ends the wait at once
  A refused login or a certificate that does not verify fails the start, before
  any reading. The view shows how many readings the broker has acknowledged, the
  summary how many were published, acknowledged, dropped and never acknowledged.

Options of ports:
  --all                 also list the built-in ttyS ports with no hardware
  --dev-root DIR        look for devices under DIR instead of /dev
  --sys-root DIR        read what the kernel says of them under DIR, not /sys
ports lists /dev/serial/by-id names first (they stay the same when an adapter
is plugged in again), then ttyUSB, ttyACM and ttyS devices, with each USB
adapter's vendor:product, serial number and name, a line to paste for each
usable one, and which group to join when a device may not be used. It opens
none of them.

Values may follow as the next argument or after '=' (--count=5).

CSV rows:
  timestamp,elapsed_s,grams,no_reply,reply,status (decigrams for read
  --decigrams): the ISO 8601 local time the command went to the balance, with
  its UTC offset; the seconds since the first reading's; the mass, left empty
  unless the status is ok; no_reply, 1 for a reading without reply, else 0; the
  reply's text (\r, \n, \t, \\ and \xHH for other bytes); and the status:
  ok, no_reply (nothing, or fewer than 16 characters), not_a_mass (an error
  text, or a number the library does not read as the balance meant it),
  not_grams (another unit), unknown (a library that writes no trace).

Readings:
  Masses are printed with the balance's own decimals. acqhost learns what the
  balance replied from the library's transaction trace, which it hands a pipe
  of its own (a PESECOM_TRACE of the user's still gets every record). Read and
  log flag each reading that is no mass in grams with its status, and say on
  standard error what it means and what to do the first time it shows, and for
  no reply the likely cause (an unmapped, missing, busy or vanished device)
  when it first shows and whenever it changes. The libraries'
  Windows-1252 texts are shown in UTF-8; the codes Windows-1252 leaves
  undefined show as U+FFFD. Ctrl-C, SIGTERM or SIGHUP during repeated readings
  stops them after the reading under way; log then still completes its CSV
  file, draws its plot and gives its summary.

Environment:
  PESECOM_COM1, PESECOM_COM2
                        the devices COM1 and COM2 stand for; before reading,
                        acqhost says on standard error when the library's port
                        is unmapped or unusable
  PESECOM_TRACE         a file, or fd:N, that read and log copy the library's
                        transaction trace of each reading to

Exit status:
  0   success, and a log without --count or --duration that Ctrl-C ended
  1   the library cannot be loaded or used, or a file cannot be written or is
      refused
  2   a usage error
  3   readings were taken but not one had a reply
  4   a log with --mqtt went well, but not every reading was acknowledged by
      the broker (dropped, refused or never acknowledged)
  128+N
      signal N stopped the readings early: 130 for Ctrl-C, 143 for SIGTERM,
      129 for SIGHUP, 141 when standard output's reader has gone
)";
}

}  // namespace pesecom::acqhost
