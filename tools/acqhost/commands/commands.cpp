#include "tools/acqhost/commands/commands.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builds/port_set.h"
#include "host_side/module.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/commands/log_command.h"
#include "tools/acqhost/commands/plot_command.h"
#include "tools/acqhost/commands/ports_command.h"
#include "tools/acqhost/commands/probe_command.h"
#include "tools/acqhost/commands/read_command.h"
#include "tools/acqhost/library/descriptor.h"
#include "tools/acqhost/library/function_directory.h"
#include "tools/acqhost/library/library_path.h"
#include "tools/acqhost/library/windows1252.h"
#include "tools/acqhost/readings/reading_output.h"
#include "tools/acqhost/replies/own_trace.h"

namespace pesecom::acqhost {

namespace {

constexpr std::string_view kUnsoundDirectory =
    "the function directory is not sound, so acqhost calls none of its functions";

// Explains each problem of the directory; true when there is none.
bool Sound(const FunctionDirectory& directory) {
    const std::vector<std::string> problems = directory.Problems();
    for (const std::string& problem : problems) {
        Explain(TextOf(problem.c_str()));
    }
    return problems.empty();
}

int ListDirectory(const FunctionDirectory& directory, StandardOutput& out) {
    std::size_t widest = 0;
    for (const Listing& listing : directory.Listings()) {
        widest = std::max(widest, listing.descriptor.size());
    }
    std::string lines;
    for (const Listing& listing : directory.Listings()) {
        std::string index = std::to_string(listing.index);
        index.insert(0, index.size() < 2 ? 2 - index.size() : 0, ' ');
        std::string descriptor = TextOf(listing.descriptor.c_str());
        descriptor.append(widest - std::min(widest, listing.descriptor.size()), ' ');
        const std::string meaning =
            listing.signature ? CppDeclaration(*listing.signature) : "(rejected, see below)";
        lines.append(index).append("  ").append(descriptor).append("  ").append(meaning);
        lines += '\n';
    }
    out.Write(lines);
    return Sound(directory) ? kExitOk : kExitFailure;
}

struct NamedChannel {
    std::string_view kind;
    std::string_view naming_function;
};

// Grouped by kind; a naming function's name without its leading N is the channel's.
constexpr std::array<NamedChannel, 6> kNamedChannels{{
    {"analog input", "NEA"},
    {"analog input", "NEAD"},
    {"analog output", "NSA"},
    {"analog output", "NSAD"},
    {"binary input", "NEB"},
    {"binary output", "NSB"},
}};

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

int ListChannels(const FunctionDirectory& directory, StandardOutput& out) {
    constexpr int16_t kChannel = 0;
    for (std::size_t first = 0; first < kNamedChannels.size();) {
        const std::string_view kind = kNamedChannels[first].kind;
        std::vector<std::string> names;
        std::vector<std::string> unnamed;
        std::size_t next = first;
        for (; next < kNamedChannels.size() && kNamedChannels[next].kind == kind; ++next) {
            const std::string naming(kNamedChannels[next].naming_function);
            const Outcome<NamingFunction*> name_of = directory.Find<NamingFunction>(naming);
            if (!name_of.Ok()) {
                return Fail(name_of.Reason());
            }
            const std::string name = TextOf((*name_of)(kChannel));
            if (name.empty()) {
                unnamed.push_back(naming);
            } else {
                names.push_back(name + " (" + naming.substr(1) + ")");
            }
        }
        out.Write(
            std::string(kind) + " " + std::to_string(kChannel) + ": " +
            (names.empty() ? "no channel (no name from " + Joined(unnamed) + ")" : Joined(names)) +
            '\n');
        first = next;
    }
    return kExitOk;
}

int ShowInfo(const FunctionDirectory& directory, StandardOutput& out) {
    const Outcome<TextFunction*> title = directory.Find<TextFunction>("Titre");
    const Outcome<TextFunction*> detail = directory.Find<TextFunction>("Detail");
    if (!title.Ok()) {
        return Fail(title.Reason());
    }
    if (!detail.Ok()) {
        return Fail(detail.Reason());
    }
    out.Write("title: " + TextOf((*title)()) + "\ndetail: " + TextOf((*detail)()) + '\n');
    return kExitOk;
}

// The message of a failed load, without the path the loader's message repeats.
std::string LoadFailure(const std::string& library, const std::string& error) {
    const std::string repeated = library + ": ";
    const std::string reason = error.starts_with(repeated) ? error.substr(repeated.size()) : error;
    return "cannot load " + EscapedText(library) + ": " + EscapedText(reason);
}

struct LoadedLibrary {
    Module module;
    FunctionDirectory directory;
};

// Loads the library and reads its function directory; the failure says why it cannot.
Outcome<LoadedLibrary> Load(const std::string& path) {
    Module module(path);
    if (!module.Loaded()) {
        return Failure{LoadFailure(path, module.Error())};
    }
    Outcome<FunctionDirectory> directory = LoadFunctionDirectory(module, path);
    if (!directory.Ok()) {
        return Failure{directory.Reason()};
    }
    return LoadedLibrary{std::move(module), std::move(*directory)};
}

// The version, and with a library its title, which says which balance and port it is for.
int ShowVersion(const HostOptions& options, StandardOutput& out) {
    out.Write(VersionText() + '\n');
    if (options.library.empty()) {
        return kExitOk;
    }
    const Outcome<std::string> path = FindLibrary(options.library);
    if (!path.Ok()) {
        return Fail(path.Reason());
    }
    const Outcome<LoadedLibrary> library = Load(*path);
    if (!library.Ok()) {
        return Fail(library.Reason());
    }
    if (!Sound(library->directory)) {
        return Fail(kUnsoundDirectory);
    }
    const Outcome<TextFunction*> title = library->directory.Find<TextFunction>("Titre");
    if (!title.Ok()) {
        return Fail(title.Reason());
    }
    out.Write("library " + EscapedText(*path) + ": " + TextOf((*title)()) + '\n');
    return kExitOk;
}

// The library's own port stands for `device` in this run. Only the port of the library
// loaded is used, so every port of the set is mapped.
void MapPortsTo(const std::string& device) {
    for (const PortRow& port : kPortSet) {
        setenv(port.device_variable, device.c_str(), 1);
    }
}

// Whether the library traces the readings; says why their statuses are unknown when it
// does not, and when the user's own trace gets no copy.
bool StartTrace(OwnTrace& trace) {
    if (const std::optional<std::string>& problem = trace.CopyProblem()) {
        Explain(*problem);
    }
    const Outcome<> started = trace.Start();
    if (!started.Ok()) {
        Explain("statuses unknown: " + started.Reason() + "; acqhost takes " +
                FormatGrams(kNoReplyGrams) + " g for no reply and any other value for a mass");
    }
    return started.Ok();
}

}  // namespace

int RunCommand(const HostOptions& options, StandardOutput& out) {
    if (options.version) {
        return ShowVersion(options, out);
    }
    if (options.command == Command::Ports) {
        return ListPorts(options.ports, out);
    }
    if (options.command == Command::Plot) {
        return PlotLog(options.plot);
    }
    if (options.command == Command::Probe) {
        return ProbeLine(options, out);
    }
    const Outcome<std::string> path = FindLibrary(options.library);
    if (!path.Ok()) {
        return Fail(path.Reason());
    }
    if (options.command == Command::Log) {
        if (const Outcome<> allowed = CheckLogOutputs(options.log, *path); !allowed.Ok()) {
            return Fail(allowed.Reason());
        }
    }
    if (options.device) {
        MapPortsTo(*options.device);
    }
    // Readings trace into a pipe of acqhost's, which the library takes at load and which
    // outlives it.
    const bool reads = options.command == Command::Read || options.command == Command::Log;
    std::optional<OwnTrace> trace;
    if (reads) {
        trace.emplace(OwnTrace::Prepare());
    }
    const Outcome<LoadedLibrary> library = Load(*path);
    if (!library.Ok()) {
        return Fail(library.Reason());
    }
    const FunctionDirectory& directory = library->directory;
    if (options.command == Command::Directory) {
        return ListDirectory(directory, out);
    }
    if (!Sound(directory)) {
        return Fail(kUnsoundDirectory);
    }
    ReadingSetup setup{*path, options.device.has_value()};
    if (trace) {
        setup.trace = &*trace;
        setup.traced = StartTrace(*trace);
    }
    switch (options.command) {
        case Command::Channels:
            return ListChannels(directory, out);
        case Command::Info:
            return ShowInfo(directory, out);
        case Command::Read:
            return ReadBalance(directory, setup, options.read, out);
        case Command::Log:
            return LogBalance(directory, setup, options.log, out);
        case Command::Directory:
        case Command::Ports:
        case Command::Plot:
        case Command::Probe:
            break;
    }
    return kExitOk;
}

}  // namespace pesecom::acqhost
