#include "tools/acqhost/host_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "tools/acqhost/option_values.h"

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

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::optional<Command> CommandOfName(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandName& c) { return c.name == name; });
    return found != kCommands.end() ? std::optional<Command>(found->command) : std::nullopt;
}

using Apply = std::function<std::optional<Failure>(std::string_view value)>;

// One option of one command: what CLI11 collected for it, and how its value is taken.
struct Binding {
    std::string name;
    const CLI::Option* option = nullptr;
    bool takes_value = false;
    std::vector<std::string> values;  // each value given, in order
    int64_t times = 0;                // how often a switch was given
    Apply apply;
};

// Stores `parsed` into `destination`, or keeps its failure.
template <typename T, typename Destination>
std::optional<Failure> Store(const Outcome<T>& parsed, Destination& destination) {
    if (!parsed.Ok()) {
        return Failure{parsed.Reason()};
    }
    destination = *parsed;
    return std::nullopt;
}

// acqhost's command line as CLI11 reads it: LIBRARY, then one command and its options;
// ports without LIBRARY. CLI11 matches the names and splits "--count=5"; the values are
// read by acqhost, so that every failure says what the option accepts.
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
        AddValue(Command::Read, "--count", [&read](std::string_view value) {
            return Store(ParseCount("--count", value), read.count);
        });
        AddValue(Command::Read, "--interval", [&read](std::string_view value) {
            return Store(ParseSeconds("--interval", value, kLongestIntervalSeconds, false),
                         read.interval);
        });
        AddSwitch(Command::Read, "--csv", [&read] { read.csv = true; });
        AddSwitch(Command::Read, "--decigrams", [&read] { read.decigrams = true; });

        LogOptions& log = options.log;
        AddValue(Command::Log, "--count", [&log](std::string_view value) {
            return Store(ParseCount("--count", value), log.count);
        });
        AddValue(Command::Log, "--interval", [&log](std::string_view value) {
            return Store(ParseSeconds("--interval", value, kLongestIntervalSeconds, false),
                         log.interval);
        });
        AddValue(Command::Log, "--duration", [&log](std::string_view value) {
            return Store(ParseSeconds("--duration", value, kLongestDurationSeconds, true),
                         log.duration);
        });
        AddValue(Command::Log, "--csv", [&log](std::string_view value) {
            return Store(ParsePath("--csv", value), log.csv_path);
        });
        AddValue(Command::Log, "--plot", [&log](std::string_view value) {
            return Store(ParsePath("--plot", value), log.plot_path);
        });
        AddSwitch(Command::Log, "--quiet", [&log] { log.quiet = true; });
        AddSwitch(Command::Log, "--append", [&log] { log.append = true; });
        AddSwitch(Command::Log, "--force", [&log] { log.force = true; });

        PortsOptions& ports = options.ports;
        AddValue(Command::Ports, "--dev-root", [&ports](std::string_view value) {
            return Store(ParsePath("--dev-root", value), ports.device_root);
        });
    }

    // Parses `arguments` after the command `command` has been found at `command_at`.
    std::optional<Failure> Parse(std::span<const std::string_view> arguments, Command command,
                                 std::size_t command_at) {
        std::vector<std::string> tokens(arguments.begin(), arguments.end());
        if (std::optional<Failure> failure = PrepareValues(tokens, command, command_at + 1)) {
            return failure;
        }
        // CLI11 takes its arguments last first.
        std::reverse(tokens.begin(), tokens.end());
        try {
            app_.parse(tokens);
        } catch (const CLI::ParseError& error) {
            return Failure{error.what()};
        }
        const CLI::App& parsed = *commands_.at(static_cast<std::size_t>(command));
        for (const std::vector<std::string>& extras : {app_.remaining(), parsed.remaining()}) {
            if (!extras.empty()) {
                return Unexpected(extras.front(), command);
            }
        }
        return ApplyInOrder(command);
    }

  private:
    void AddValue(Command command, const std::string& name, Apply apply) {
        Binding& binding =
            bindings_.emplace_back(Binding{name, nullptr, true, {}, 0, std::move(apply)});
        binding.option = CommandOf(command)
                             .add_option(name, binding.values)
                             ->expected(1)
                             ->allow_extra_args(false)
                             ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        binding_commands_.push_back(command);
    }

    void AddSwitch(Command command, const std::string& name, const std::function<void()>& set) {
        Binding& binding = bindings_.emplace_back(
            Binding{name, nullptr, false, {}, 0, [set](std::string_view) -> std::optional<Failure> {
                        set();
                        return std::nullopt;
                    }});
        binding.option = CommandOf(command).add_flag(name, binding.times);
        binding_commands_.push_back(command);
    }

    CLI::App& CommandOf(Command command) {
        return *commands_.at(static_cast<std::size_t>(command));
    }

    Binding* Find(Command command, std::string_view name) {
        for (std::size_t i = 0; i < bindings_.size(); ++i) {
            if (binding_commands_[i] == command && bindings_[i].name == name) {
                return &bindings_[i];
            }
        }
        return nullptr;
    }

    // What CLI11 would word in its own way, said in acqhost's: a value after '=' on a
    // switch, an option left without its value at the end. An empty value after '='
    // stays empty, where CLI11 would take the next argument in its place.
    std::optional<Failure> PrepareValues(std::vector<std::string>& tokens, Command command,
                                         std::size_t first) {
        for (std::size_t i = first; i < tokens.size(); ++i) {
            const std::size_t equals = tokens[i].find('=');
            const std::string name = tokens[i].substr(0, equals);
            const Binding* binding = tokens[i].starts_with("--") ? Find(command, name) : nullptr;
            if (binding == nullptr) {
                continue;
            }
            if (equals != std::string::npos) {
                if (!binding->takes_value) {
                    return Failure{name + " takes no value"};
                }
                if (equals + 1 == tokens[i].size()) {
                    tokens[i] = name;
                    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
                    ++i;
                }
            } else if (binding->takes_value) {
                if (i + 1 == tokens.size()) {
                    return Failure{name + " needs a value"};
                }
                ++i;
            }
        }
        return std::nullopt;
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

    // Takes the values in the order the options were given, so that the first option at
    // fault is the one named.
    std::optional<Failure> ApplyInOrder(Command command) {
        std::vector<const CLI::Option*> applied;
        for (const CLI::Option* option : CommandOf(command).parse_order()) {
            if (std::find(applied.begin(), applied.end(), option) != applied.end()) {
                continue;
            }
            applied.push_back(option);
            const auto binding =
                std::find_if(bindings_.begin(), bindings_.end(),
                             [option](const Binding& b) { return b.option == option; });
            const std::size_t given = binding->takes_value
                                          ? binding->values.size()
                                          : static_cast<std::size_t>(binding->times);
            if (given > 1) {
                return Failure{binding->name + " is given more than once"};
            }
            const std::string_view value = binding->takes_value
                                               ? std::string_view(binding->values.front())
                                               : std::string_view();
            if (std::optional<Failure> failure = binding->apply(value)) {
                return failure;
            }
        }
        return std::nullopt;
    }

    CLI::App app_{"acqhost", "acqhost"};
    std::array<CLI::App*, kCommands.size()> commands_{};
    std::deque<Binding> bindings_;  // a deque keeps each binding where CLI11 was told it is
    std::vector<Command> binding_commands_;
};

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
    return options;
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
    std::size_t command_at = 1;
    if (arguments[0] == "ports") {
        command_at = 0;
    } else if (arguments[0].starts_with("-")) {
        return Failure{"unknown option " + Quoted(arguments[0]) + " before LIBRARY"};
    } else if (arguments.size() < 2) {
        return Failure{"no COMMAND given after the library"};
    }
    const std::optional<Command> command = CommandOfName(arguments[command_at]);
    if (!command) {
        return Failure{"unknown command " + Quoted(arguments[command_at]) +
                       " (directory, channels, info, read or log; ports takes no LIBRARY)"};
    }
    if (*command == Command::Ports && command_at == 1) {
        return Failure{"ports loads no library: run 'acqhost ports'"};
    }
    options.command = *command;
    CommandLine line(options);
    if (std::optional<Failure> failure = line.Parse(arguments, *command, command_at)) {
        return *failure;
    }
    return CheckCombinations(options);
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
           "  --csv                 CSV rows under a header, as log writes them (see below)\n"
           "  --decigrams           read EA, in whole decigrams, instead of EAD\n"
           "\n"
           "Options of log (without --count or --duration it logs until Ctrl-C):\n"
           "  --count N             take N readings\n"
           "  --duration SECONDS    take readings for SECONDS: the last one starts before\n"
           "                        they have passed\n"
           "  --interval SECONDS    as for read (default 1)\n"
           "  --csv FILE            write CSV rows to FILE, each as soon as it is read\n"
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
           "CSV rows: \"timestamp,elapsed_s,grams,no_reply\" (decigrams for read --decigrams):\n"
           "the ISO 8601 local time the command went to the balance, with its UTC offset;\n"
           "the seconds since the first reading's; the mass, left empty when there was no\n"
           "reply; and no_reply, 1 for a reading without reply, else 0.\n"
           "\n"
           "Values may follow as the next argument or after '=' (--count=5).\n"
           "\n"
           "Numbers are printed with the fewest digits that give back the library's double\n"
           "exactly. A reading of 777.0 g (7770 dg) means the balance did not reply: it is\n"
           "the library's value for a missing or short reply. read and log flag it on its\n"
           "line, in the view and in the CSV. The\n"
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
