#include "tools/acqhost/host_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <system_error>
#include <vector>

namespace pesecom::acqhost {

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 6> kCommands{{
    {"directory", Command::Directory},
    {"channels", Command::Channels},
    {"info", Command::Info},
    {"read", Command::Read},
    {"log", Command::Log},
    {"ports", Command::Ports},
}};

enum class OptionId : uint8_t {
    ReadCount,
    ReadInterval,
    ReadCsv,
    Decigrams,
    LogCount,
    LogInterval,
    Duration,
    CsvFile,
    PlotFile,
    Quiet,
    DeviceRoot,
};

struct OptionSpec {
    std::string_view name;
    Command command;
    bool takes_value;
    OptionId id;
};

// An option may mean something else under another command: --csv is a switch of read
// and names the file under log.
constexpr std::array<OptionSpec, 11> kOptions{{
    {"--count", Command::Read, true, OptionId::ReadCount},
    {"--interval", Command::Read, true, OptionId::ReadInterval},
    {"--csv", Command::Read, false, OptionId::ReadCsv},
    {"--decigrams", Command::Read, false, OptionId::Decigrams},
    {"--count", Command::Log, true, OptionId::LogCount},
    {"--interval", Command::Log, true, OptionId::LogInterval},
    {"--duration", Command::Log, true, OptionId::Duration},
    {"--csv", Command::Log, true, OptionId::CsvFile},
    {"--plot", Command::Log, true, OptionId::PlotFile},
    {"--quiet", Command::Log, false, OptionId::Quiet},
    {"--dev-root", Command::Ports, true, OptionId::DeviceRoot},
}};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string_view NameOf(Command command) {
    const auto found =
        std::find_if(kCommands.begin(), kCommands.end(),
                     [command](const CommandName& c) { return c.command == command; });
    return found->name;
}

std::optional<Command> CommandOfName(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandName& c) { return c.name == name; });
    return found != kCommands.end() ? std::optional<Command>(found->command) : std::nullopt;
}

// "read", "read and log": the commands that have the option.
std::string CommandsWithOption(std::string_view option) {
    std::vector<std::string_view> names;
    for (const OptionSpec& known : kOptions) {
        if (known.name == option) {
            names.push_back(NameOf(known.command));
        }
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + std::string(names[i]);
    }
    return text;
}

Outcome<uint32_t> ParseCount(std::string_view text) {
    int64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (stop != end || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return Failure{"--count needs a whole number of readings, not " + Quoted(text)};
    }
    if (error == std::errc::result_out_of_range || count < 1 || count > UINT32_MAX) {
        return Failure{"--count must be from 1 to " + std::to_string(UINT32_MAX) + ", not " +
                       Quoted(text)};
    }
    return static_cast<uint32_t>(count);
}

// A number of seconds from 0 (or just above it, when `above_zero`) to `longest`.
Outcome<std::chrono::microseconds> ParseSeconds(std::string_view option, std::string_view text,
                                                double longest, bool above_zero) {
    const std::string bounds = above_zero ? "more than 0 and at most " : "from 0 to ";
    const Failure out_of_range{std::string(option) + " must be " + bounds +
                               std::to_string(static_cast<int64_t>(longest)) + " seconds, not " +
                               Quoted(text)};
    if (text.starts_with("-")) {
        return out_of_range;
    }
    double seconds = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    // from_chars also takes "inf" and "nan"; a number of seconds starts with a digit or
    // its point.
    const bool numeric_start =
        !text.empty() && ((text.front() >= '0' && text.front() <= '9') || text.front() == '.');
    if (!numeric_start || stop != end ||
        (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return Failure{std::string(option) + " needs a number of seconds, such as 1 or 0.5, not " +
                       Quoted(text)};
    }
    const std::chrono::microseconds value(std::llround(seconds * 1e6));
    if (error == std::errc::result_out_of_range || seconds > longest ||
        (above_zero && value.count() == 0)) {
        return out_of_range;
    }
    return value;
}

// The setting a path option fills.
std::string& PathField(OptionId id, HostOptions& options) {
    if (id == OptionId::CsvFile) {
        return options.log.csv_path;
    }
    if (id == OptionId::PlotFile) {
        return options.log.plot_path;
    }
    return options.ports.device_root;
}

std::optional<Failure> ApplyValue(OptionId id, std::string_view option, std::string_view value,
                                  HostOptions& options) {
    std::optional<Failure> failure;
    const auto take = [&failure]<typename T>(const Outcome<T>& parsed, auto& destination) {
        if (parsed.Ok()) {
            destination = *parsed;
        } else {
            failure = Failure{parsed.Reason()};
        }
    };
    switch (id) {
        case OptionId::ReadCount:
            take(ParseCount(value), options.read.count);
            break;
        case OptionId::LogCount:
            take(ParseCount(value), options.log.count);
            break;
        case OptionId::ReadInterval:
            take(ParseSeconds(option, value, kLongestIntervalSeconds, false),
                 options.read.interval);
            break;
        case OptionId::LogInterval:
            take(ParseSeconds(option, value, kLongestIntervalSeconds, false), options.log.interval);
            break;
        case OptionId::Duration:
            take(ParseSeconds(option, value, kLongestDurationSeconds, true), options.log.duration);
            break;
        case OptionId::CsvFile:
        case OptionId::PlotFile:
        case OptionId::DeviceRoot:
            if (value.empty()) {
                return Failure{std::string(option) + " needs a path, not an empty text"};
            }
            PathField(id, options) = std::string(value);
            break;
        case OptionId::ReadCsv:
        case OptionId::Decigrams:
        case OptionId::Quiet:
            break;
    }
    return failure;
}

void ApplyFlag(OptionId id, HostOptions& options) {
    switch (id) {
        case OptionId::ReadCsv:
            options.read.csv = true;
            break;
        case OptionId::Decigrams:
            options.read.decigrams = true;
            break;
        case OptionId::Quiet:
            options.log.quiet = true;
            break;
        default:
            break;
    }
}

// Parses the options after COMMAND into `options`.
std::optional<Failure> ParseCommandOptions(std::span<const std::string_view> arguments,
                                           Command command, HostOptions& options) {
    std::array<bool, kOptions.size()> seen{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("-")) {
            return Failure{"unexpected argument " + Quoted(argument) + " after the command"};
        }
        const std::size_t equals = argument.find('=');
        const std::string_view option = argument.substr(0, equals);
        const auto known = std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionSpec& s) {
            return s.name == option && s.command == command;
        });
        if (known == kOptions.end()) {
            const std::string commands = CommandsWithOption(option);
            if (commands.empty()) {
                return Failure{"unknown option " + Quoted(argument)};
            }
            return Failure{std::string(option) + " is an option of " + commands + ", not of " +
                           std::string(NameOf(command))};
        }
        bool& given = seen.at(static_cast<std::size_t>(known - kOptions.begin()));
        if (given) {
            return Failure{std::string(option) + " is given more than once"};
        }
        given = true;
        std::optional<Failure> failure;
        if (!known->takes_value) {
            if (equals != std::string_view::npos) {
                return Failure{std::string(option) + " takes no value"};
            }
            ApplyFlag(known->id, options);
        } else if (equals != std::string_view::npos) {
            failure = ApplyValue(known->id, option, argument.substr(equals + 1), options);
        } else if (i + 1 < arguments.size()) {
            failure = ApplyValue(known->id, option, arguments[++i], options);
        } else {
            failure = Failure{std::string(option) + " needs a value"};
        }
        if (failure) {
            return failure;
        }
    }
    if (options.log.count && options.log.duration) {
        return Failure{
            "--count and --duration cannot be given together: give one of them, or "
            "neither to log until Ctrl-C"};
    }
    return std::nullopt;
}

}  // namespace

Outcome<HostOptions> ParseHostOptions(std::span<const std::string_view> arguments) {
    HostOptions options;
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
        options.help = true;
        return options;
    }
    if (arguments.empty()) {
        return Failure{"no LIBRARY and COMMAND given"};
    }
    if (arguments[0] == NameOf(Command::Ports)) {
        options.command = Command::Ports;
        if (std::optional<Failure> failure =
                ParseCommandOptions(arguments.subspan(1), Command::Ports, options)) {
            return *failure;
        }
        return options;
    }
    if (arguments[0].starts_with("-")) {
        return Failure{"unknown option " + Quoted(arguments[0]) + " before LIBRARY"};
    }
    options.library = std::string(arguments[0]);
    if (arguments.size() < 2) {
        return Failure{"no COMMAND given after the library"};
    }
    const std::string_view command_name = arguments[1];
    const std::optional<Command> command = CommandOfName(command_name);
    if (!command) {
        return Failure{"unknown command " + Quoted(command_name) +
                       " (directory, channels, info, read or log; ports takes no LIBRARY)"};
    }
    if (*command == Command::Ports) {
        return Failure{"ports loads no library: run 'acqhost ports'"};
    }
    options.command = *command;
    if (std::optional<Failure> failure =
            ParseCommandOptions(arguments.subspan(2), *command, options)) {
        return *failure;
    }
    return options;
}

std::string_view UsageText() {
    return "Usage: acqhost [--help] LIBRARY COMMAND [OPTIONS]\n"
           "       acqhost ports [--dev-root DIR]\n"
           "Loads an acquisition library (such as build/bin/pesecom1.so) by its file name,\n"
           "reads its function directory and calls the functions listed there, each only\n"
           "when its descriptor declares the types acqhost calls it with.\n"
           "\n"
           "Commands:\n"
           "  directory   list the directory: index, descriptor, and the signature parsed\n"
           "              from it; a malformed descriptor is reported and fails the run\n"
           "  channels    the names the library gives channel 0 of each kind\n"
           "  info        the library's title and detail texts\n"
           "  read [--count N] [--interval SECONDS] [--csv] [--decigrams]\n"
           "              read analog input 0, the balance, through EAD in grams\n"
           "  log [--count N | --duration SECONDS] [--interval SECONDS] [--csv FILE]\n"
           "      [--plot FILE.svg] [--quiet]\n"
           "              read the balance in grams at an interval, with a live view\n"
           "  ports       list this machine's serial devices and what PESECOM_COM1 and\n"
           "              PESECOM_COM2 point at; loads no library\n"
           "\n"
           "Options of read:\n"
           "  --count N             take N readings, 1 or more (default 1)\n"
           "  --interval SECONDS    start readings SECONDS apart, 0 to 86400, fractions\n"
           "                        allowed (default 1); one that takes longer delays the\n"
           "                        next\n"
           "  --csv                 \"timestamp,grams\" rows under a header; the timestamp is\n"
           "                        the ISO 8601 local time the reading started, with its\n"
           "                        UTC offset\n"
           "  --decigrams           read EA, in whole decigrams, instead of EAD\n"
           "\n"
           "Options of log (without --count or --duration it logs until Ctrl-C):\n"
           "  --count N             take N readings\n"
           "  --duration SECONDS    take readings for SECONDS: the last one starts before\n"
           "                        they have passed\n"
           "  --interval SECONDS    as for read (default 1)\n"
           "  --csv FILE            write \"timestamp,elapsed_s,grams,no_reply\" rows to FILE,\n"
           "                        each as soon as it is read; no_reply is 1 for 777.0\n"
           "  --plot FILE.svg       draw the mass against time as SVG when logging ends;\n"
           "                        readings without reply are marked on the time axis\n"
           "  --quiet               no view and no reading lines, only the summary\n"
           "On a terminal, log shows one line redrawn in place: the time since the first\n"
           "reading, the readings so far, how many had no reply, and the last mass.\n"
           "Otherwise it prints one line per reading. The summary goes to standard error.\n"
           "\n"
           "Options of ports:\n"
           "  --dev-root DIR        look for devices under DIR instead of /dev\n"
           "ports lists /dev/serial/by-id names first (they stay the same when an adapter\n"
           "is plugged in again), then ttyUSB, ttyACM and ttyS devices, and says which\n"
           "group to join when a device may not be used. It opens none of them.\n"
           "\n"
           "Values may follow as the next argument or after '=' (--count=5).\n"
           "\n"
           "Numbers are printed with the fewest digits that give back the library's double\n"
           "exactly. A reading of 777.0 g (7770 dg) means the balance did not reply: it is\n"
           "the library's value for a missing or short reply. read flags it on its line, or\n"
           "with --csv on standard error; log flags it in its view and its CSV. The\n"
           "libraries' Windows-1252 texts are shown in UTF-8; the codes Windows-1252 leaves\n"
           "undefined show as U+FFFD.\n"
           "\n"
           "PESECOM_COM1 and PESECOM_COM2 map the ports to devices; before reading, acqhost\n"
           "says on standard error when the library's port is unmapped or unusable.\n"
           "\n"
           "Ctrl-C during repeated readings stops them after the reading under way; log then\n"
           "still completes its CSV file and draws its plot.\n"
           "Exit status: 0 on success (also for a log without --count or --duration that\n"
           "Ctrl-C ended), 1 when the library cannot be loaded or used or a file cannot be\n"
           "written, 2 for a usage error, 130 when Ctrl-C stopped the readings early.\n";
}

}  // namespace pesecom::acqhost
