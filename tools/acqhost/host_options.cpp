#include "tools/acqhost/host_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace pesecom::acqhost {

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 4> kCommands{{
    {"directory", Command::Directory},
    {"channels", Command::Channels},
    {"info", Command::Info},
    {"read", Command::Read},
}};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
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

Outcome<std::chrono::microseconds> ParseInterval(std::string_view text) {
    const Failure out_of_range{"--interval must be from 0 to " +
                               std::to_string(static_cast<int>(kLongestIntervalSeconds)) +
                               " seconds, not " + Quoted(text)};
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
        return Failure{"--interval needs a number of seconds, such as 1 or 0.5, not " +
                       Quoted(text)};
    }
    if (error == std::errc::result_out_of_range || seconds > kLongestIntervalSeconds) {
        return out_of_range;
    }
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

std::optional<Command> CommandOfName(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandName& c) { return c.name == name; });
    return found != kCommands.end() ? std::optional<Command>(found->command) : std::nullopt;
}

// Which read options were given, so that none is given twice.
struct Seen {
    bool count = false;
    bool interval = false;
    bool csv = false;
    bool decigrams = false;
};

std::optional<Failure> MarkSeen(bool& seen, std::string_view option) {
    if (seen) {
        return Failure{std::string(option) + " is given more than once"};
    }
    seen = true;
    return std::nullopt;
}

std::optional<Failure> ApplyFlag(std::string_view option, Seen& seen, ReadOptions& read) {
    const bool csv = option == "--csv";
    if (std::optional<Failure> failure = MarkSeen(csv ? seen.csv : seen.decigrams, option)) {
        return failure;
    }
    (csv ? read.csv : read.decigrams) = true;
    return std::nullopt;
}

std::optional<Failure> ApplyValue(std::string_view option, std::string_view value, Seen& seen,
                                  ReadOptions& read) {
    if (option == "--count") {
        if (std::optional<Failure> failure = MarkSeen(seen.count, option)) {
            return failure;
        }
        const Outcome<uint32_t> count = ParseCount(value);
        if (!count.Ok()) {
            return Failure{count.Reason()};
        }
        read.count = *count;
        return std::nullopt;
    }
    if (std::optional<Failure> failure = MarkSeen(seen.interval, option)) {
        return failure;
    }
    const Outcome<std::chrono::microseconds> interval = ParseInterval(value);
    if (!interval.Ok()) {
        return Failure{interval.Reason()};
    }
    read.interval = *interval;
    return std::nullopt;
}

// Parses the options after COMMAND into `read`.
std::optional<Failure> ParseCommandOptions(std::span<const std::string_view> arguments,
                                           Command command, std::string_view command_name,
                                           ReadOptions& read) {
    Seen seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("-")) {
            return Failure{"unexpected argument " + Quoted(argument) + " after the command"};
        }
        const std::size_t equals = argument.find('=');
        const std::string_view option = argument.substr(0, equals);
        const bool takes_value = option == "--count" || option == "--interval";
        const bool is_flag = option == "--csv" || option == "--decigrams";
        if (!takes_value && !is_flag) {
            return Failure{"unknown option " + Quoted(argument)};
        }
        if (command != Command::Read) {
            return Failure{std::string(option) + " is an option of read, not of " +
                           std::string(command_name)};
        }
        std::optional<Failure> failure;
        if (is_flag) {
            failure = equals == std::string_view::npos
                          ? ApplyFlag(option, seen, read)
                          : Failure{std::string(option) + " takes no value"};
        } else if (equals != std::string_view::npos) {
            failure = ApplyValue(option, argument.substr(equals + 1), seen, read);
        } else if (i + 1 < arguments.size()) {
            failure = ApplyValue(option, arguments[++i], seen, read);
        } else {
            failure = Failure{std::string(option) + " needs a value"};
        }
        if (failure) {
            return failure;
        }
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
                       " (directory, channels, info or read)"};
    }
    options.command = *command;
    if (std::optional<Failure> failure =
            ParseCommandOptions(arguments.subspan(2), *command, command_name, options.read)) {
        return *failure;
    }
    return options;
}

std::string_view UsageText() {
    return "Usage: acqhost [--help] LIBRARY COMMAND [OPTIONS]\n"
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
           "Values may follow as the next argument or after '=' (--count=5).\n"
           "\n"
           "Numbers are printed with the fewest digits that give back the library's double\n"
           "exactly. A reading of 777.0 g (7770 dg) means the balance did not reply: it is\n"
           "flagged on its line, or with --csv on standard error. The libraries'\n"
           "Windows-1252 texts are shown in UTF-8; the codes Windows-1252 leaves undefined\n"
           "show as U+FFFD.\n"
           "\n"
           "PESECOM_COM1 and PESECOM_COM2 map the ports to devices; before reading, acqhost\n"
           "says on standard error when the library's port is unmapped or unusable.\n"
           "\n"
           "Ctrl-C during repeated readings stops them after the reading under way.\n"
           "Exit status: 0 on success, 1 when the library cannot be loaded or used, 2 for\n"
           "a usage error, 130 when Ctrl-C stopped the readings.\n";
}

}  // namespace pesecom::acqhost
