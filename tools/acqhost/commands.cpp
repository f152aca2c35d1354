#include "tools/acqhost/commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm_diagnosis.h"
#include "platform/module.h"
#include "tools/acqhost/descriptor.h"
#include "tools/acqhost/function_directory.h"
#include "tools/acqhost/interruption.h"
#include "tools/acqhost/port_notice.h"
#include "tools/acqhost/reading_output.h"
#include "tools/acqhost/windows1252.h"

namespace pesecom::acqhost {

namespace {

using NamingFunction = const char*(int16_t);

// Analog input 0 is the balance.
constexpr int16_t kBalanceChannel = 0;
using TextFunction = const char*();

void Explain(std::string_view message) {
    std::cerr << "acqhost: " << message << '\n';
}

int Fail(std::string_view message) {
    Explain(message);
    return kExitFailure;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A library text as the terminal shows it; a null address reads as an empty text.
std::string TextOf(const char* library_text) {
    return Windows1252ToUtf8(library_text != nullptr ? library_text : "");
}

int ListDirectory(const FunctionDirectory& directory) {
    std::size_t widest = 0;
    for (const Listing& listing : directory.Listings()) {
        widest = std::max(widest, listing.descriptor.size());
    }
    for (const Listing& listing : directory.Listings()) {
        std::string index = std::to_string(listing.index);
        index.insert(0, index.size() < 2 ? 2 - index.size() : 0, ' ');
        std::string descriptor = TextOf(listing.descriptor.c_str());
        descriptor.append(widest - std::min(widest, listing.descriptor.size()), ' ');
        const std::string meaning =
            listing.signature ? CppDeclaration(*listing.signature) : "(rejected, see below)";
        std::cout << index << "  " << descriptor << "  " << meaning << '\n';
    }
    std::cout << std::flush;
    const std::vector<std::string> problems = directory.Problems();
    for (const std::string& problem : problems) {
        Explain(TextOf(problem.c_str()));
    }
    return problems.empty() ? kExitOk : kExitFailure;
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

int ListChannels(const FunctionDirectory& directory) {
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
        std::cout << kind << " " << kChannel << ": "
                  << (names.empty() ? "no channel (no name from " + Joined(unnamed) + ")"
                                    : Joined(names))
                  << '\n';
        first = next;
    }
    std::cout << std::flush;
    return kExitOk;
}

int ShowInfo(const FunctionDirectory& directory) {
    const Outcome<TextFunction*> title = directory.Find<TextFunction>("Titre");
    const Outcome<TextFunction*> detail = directory.Find<TextFunction>("Detail");
    if (!title.Ok()) {
        return Fail(title.Reason());
    }
    if (!detail.Ok()) {
        return Fail(detail.Reason());
    }
    std::cout << "title: " << TextOf((*title)()) << '\n'
              << "detail: " << TextOf((*detail)()) << '\n'
              << std::flush;
    return kExitOk;
}

// Says before the first reading when the library's port, named in its title, cannot
// work; the readings go ahead either way.
void ExplainPort(const FunctionDirectory& directory, std::string_view no_reply_reading) {
    const Outcome<TextFunction*> title_function = directory.Find<TextFunction>("Titre");
    if (!title_function.Ok()) {
        Explain("cannot tell which port the library uses: " + title_function.Reason());
        return;
    }
    const char* title = (*title_function)();
    const std::optional<std::string> port = PortNameInTitle(title != nullptr ? title : "");
    if (!port) {
        Explain("the library's title " + Quoted(TextOf(title)) +
                " names no port, so acqhost cannot check it");
        return;
    }
    if (const std::optional<std::string> notice =
            PortNotice(*port, DiagnoseComm(*port), no_reply_reading)) {
        Explain(*notice);
    }
}

struct Reading {
    std::string number;
    bool no_reply = false;
};

// The reading function and the naming function of its unit, by the options: EAD and
// NEAD for grams, EA and NEA for decigrams.
struct Reader {
    std::function<Reading()> read;
    NamingFunction* unit_name = nullptr;
};

Outcome<Reader> FindReader(const FunctionDirectory& directory, bool decigrams) {
    const Outcome<NamingFunction*> unit_name =
        directory.Find<NamingFunction>(decigrams ? "NEA" : "NEAD");
    if (!unit_name.Ok()) {
        return Failure{unit_name.Reason()};
    }
    if (decigrams) {
        const Outcome<int16_t (*)(int16_t)> ea = directory.Find<int16_t(int16_t)>("EA");
        if (!ea.Ok()) {
            return Failure{ea.Reason()};
        }
        return Reader{
            [ea = *ea] {
                const int16_t decigram_value = ea(kBalanceChannel);
                return Reading{std::to_string(decigram_value), decigram_value == kNoReplyDecigrams};
            },
            *unit_name};
    }
    const Outcome<double (*)(int16_t)> ead = directory.Find<double(int16_t)>("EAD");
    if (!ead.Ok()) {
        return Failure{ead.Reason()};
    }
    return Reader{[ead = *ead] {
                      const double grams = ead(kBalanceChannel);
                      return Reading{FormatGrams(grams), grams == kNoReplyGrams};
                  },
                  *unit_name};
}

int ReadBalance(const FunctionDirectory& directory, const ReadOptions& options) {
    const Outcome<Reader> reader = FindReader(directory, options.decigrams);
    if (!reader.Ok()) {
        return Fail(reader.Reason());
    }
    ExplainPort(directory,
                options.decigrams ? std::to_string(kNoReplyDecigrams) : FormatGrams(kNoReplyGrams));
    const std::string unit = TextOf(reader->unit_name(kBalanceChannel));

    const Interruption interruption;
    if (options.csv) {
        std::cout << CsvHeader(options.decigrams) << '\n' << std::flush;
    }
    for (uint32_t done = 0; done < options.count;) {
        // Readings start an interval apart; one that takes longer delays the next.
        const auto next_start = std::chrono::steady_clock::now() + options.interval;
        // The time the command goes to the balance, which is when it weighs.
        const std::string timestamp = LocalTimestamp(std::chrono::system_clock::now());
        const Reading reading = reader->read();
        ++done;
        if (options.csv) {
            std::cout << CsvRow(timestamp, reading.number) << '\n' << std::flush;
            if (reading.no_reply) {
                Explain(timestamp + ": no reply from the balance");
            }
        } else {
            std::cout << ReadingLine(reading.number, unit, reading.no_reply) << '\n' << std::flush;
        }
        if (done == options.count) {
            break;
        }
        if (interruption.WaitUntil(next_start)) {
            Explain("interrupted after " + std::to_string(done) + " of " +
                    std::to_string(options.count) + " readings");
            return kExitInterrupted;
        }
    }
    return kExitOk;
}

// The message of a failed load, without the path the loader's message repeats.
std::string LoadFailure(const std::string& library, const std::string& error) {
    const std::string repeated = library + ": ";
    const std::string reason = error.starts_with(repeated) ? error.substr(repeated.size()) : error;
    return "cannot load " + library + ": " + reason;
}

}  // namespace

int RunCommand(const HostOptions& options) {
    const Module module(options.library);
    if (!module.Loaded()) {
        return Fail(LoadFailure(options.library, module.Error()));
    }
    const Outcome<FunctionDirectory> directory = LoadFunctionDirectory(module, options.library);
    if (!directory.Ok()) {
        return Fail(directory.Reason());
    }
    if (options.command == Command::Directory) {
        return ListDirectory(*directory);
    }
    const std::vector<std::string> problems = directory->Problems();
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            Explain(TextOf(problem.c_str()));
        }
        return Fail("the function directory is not sound, so acqhost calls none of its functions");
    }
    switch (options.command) {
        case Command::Channels:
            return ListChannels(*directory);
        case Command::Info:
            return ShowInfo(*directory);
        case Command::Read:
            return ReadBalance(*directory, options.read);
        case Command::Directory:
            break;
    }
    return kExitOk;
}

}  // namespace pesecom::acqhost
