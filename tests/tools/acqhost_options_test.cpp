// acqhost's command line: the accepted forms and every kind of usage error.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/acqhost/command_line/host_options.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::microseconds;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs acqhost's argument parser on written-out argument lists and checks either the options it
// returns or the reason it gives for refusing them. A list holds only what follows the program's
// name, so no element stands for acqhost itself. The tests go through this wrapper, which lets
// them pass a braced list as a vector. The result is an Outcome: tests that expect options assert
// Ok() before they use ->, and tests that expect an error look at Reason(). The synopses in the
// manual are fed back through the same parser, so that the two cannot drift apart.
Outcome<HostOptions> Parse(const std::vector<std::string_view>& arguments) {
    return ParseHostOptions(arguments);
}

TEST(HostOptionsTest, EachCommandWithItsDefaults) {
    struct Case {
        std::string_view name;
        Command command;
    };
    // These four need no argument after their name. log has its own test, because its defaults
    // live in another part of the options, and ports and plot take no library.
    for (const Case& c :
         {Case{"directory", Command::Directory}, Case{"channels", Command::Channels},
          Case{"info", Command::Info}, Case{"read", Command::Read}}) {
        SCOPED_TRACE(c.name);
        const Outcome<HostOptions> options = Parse({"build/bin/pesecom1.so", c.name});
        // A refusal ends the whole test here, so -> is used only on a result that holds options;
        // the commands later in the list then go unchecked.
        ASSERT_TRUE(options.Ok()) << options.Reason();
        EXPECT_FALSE(options->help);
        EXPECT_EQ(options->library, "build/bin/pesecom1.so");
        EXPECT_EQ(options->command, c.command);
        // These defaults belong to read but are expected for directory, channels and info too: the
        // read part is filled in whatever the command is.
        EXPECT_EQ(options->read.count, 1U);
        EXPECT_EQ(options->read.interval, std::chrono::seconds(1));
        EXPECT_FALSE(options->read.csv);
        EXPECT_FALSE(options->read.decigrams);
    }
}

TEST(HostOptionsTest, ReadOptionsInEitherForm) {
    // Values stand in the next argument here. The seconds may have a fraction: 0.25 s must come
    // out as exactly 250000 microseconds.
    const Outcome<HostOptions> separate =
        Parse({"lib.so", "read", "--count", "5", "--interval", "0.25", "--csv", "--decigrams"});
    ASSERT_TRUE(separate.Ok()) << separate.Reason();
    EXPECT_EQ(separate->read.count, 5U);
    EXPECT_EQ(separate->read.interval, microseconds(250000));
    EXPECT_TRUE(separate->read.csv);
    EXPECT_TRUE(separate->read.decigrams);

    // The joined form, at the limits: 0 is the shortest interval allowed, and 4294967295 is the
    // largest count. One more, 4294967296, is refused in the table of errors.
    const Outcome<HostOptions> joined =
        Parse({"lib.so", "read", "--interval=0", "--count=4294967295"});
    ASSERT_TRUE(joined.Ok()) << joined.Reason();
    EXPECT_EQ(joined->read.count, 4294967295U);
    EXPECT_EQ(joined->read.interval, microseconds(0));

    // A number may start with its point, so ".5" is half a second; a point without any digit is
    // refused.
    const Outcome<HostOptions> point_first = Parse({"lib.so", "read", "--interval", ".5"});
    ASSERT_TRUE(point_first.Ok()) << point_first.Reason();
    EXPECT_EQ(point_first->read.interval, microseconds(500000));

    // The upper limit itself is accepted: 86400 s is 24 hours, while 86400.5 is an error.
    const Outcome<HostOptions> longest = Parse({"lib.so", "read", "--interval", "86400"});
    ASSERT_TRUE(longest.Ok()) << longest.Reason();
    EXPECT_EQ(longest->read.interval, std::chrono::hours(24));
}

TEST(HostOptionsTest, LogOptionsAndTheirDefaults) {
    const Outcome<HostOptions> plain = Parse({"lib.so", "log"});
    ASSERT_TRUE(plain.Ok()) << plain.Reason();
    EXPECT_EQ(plain->command, Command::Log);
    // Without --count or --duration both stay empty instead of taking a number, unlike read's
    // count of 1, so a log without a limit can be told from one with a limit.
    EXPECT_EQ(plain->log.count, std::nullopt);
    EXPECT_EQ(plain->log.duration, std::nullopt);
    EXPECT_EQ(plain->log.interval, std::chrono::seconds(1));
    EXPECT_EQ(plain->log.csv_path, "");
    EXPECT_EQ(plain->log.plot_path, "");
    EXPECT_FALSE(plain->log.quiet);
    EXPECT_FALSE(plain->log.append);
    EXPECT_FALSE(plain->log.force);

    // Separate and joined values are mixed in one call, and 60 seconds must equal one minute.
    const Outcome<HostOptions> full = Parse({"lib.so", "log", "--duration", "60", "--interval=0.5",
                                             "--csv", "mass.csv", "--plot=mass.svg", "--quiet"});
    ASSERT_TRUE(full.Ok()) << full.Reason();
    EXPECT_EQ(full->log.duration, std::chrono::minutes(1));
    EXPECT_EQ(full->log.interval, microseconds(500000));
    // For log, --csv takes a path; for read it is a switch without a value. The command therefore
    // decides whether the argument after --csv belongs to it.
    EXPECT_EQ(full->log.csv_path, "mass.csv");
    EXPECT_EQ(full->log.plot_path, "mass.svg");
    EXPECT_TRUE(full->log.quiet);
    // Read's options are left as they were.
    EXPECT_FALSE(full->read.csv);

    // Each option is given alone, and the expected values come from its name: with "--append",
    // append must be true and force false, and the other way round. Both need the --csv file,
    // without which they are refused.
    for (const std::string_view existing : {"--append", "--force"}) {
        const Outcome<HostOptions> kept = Parse({"lib.so", "log", "--csv", "m.csv", existing});
        ASSERT_TRUE(kept.Ok()) << kept.Reason();
        EXPECT_EQ(kept->log.append, existing == "--append");
        EXPECT_EQ(kept->log.force, existing == "--force");
    }

    const Outcome<HostOptions> counted = Parse({"lib.so", "log", "--count", "7"});
    ASSERT_TRUE(counted.Ok()) << counted.Reason();
    EXPECT_EQ(counted->log.count, 7U);
}

TEST(HostOptionsTest, PortsTakesNoLibrary) {
    // The command comes first here, and the library must stay empty instead of taking the
    // command's name.
    const Outcome<HostOptions> plain = Parse({"ports"});
    ASSERT_TRUE(plain.Ok()) << plain.Reason();
    EXPECT_EQ(plain->command, Command::Ports);
    EXPECT_EQ(plain->library, "");
    EXPECT_EQ(plain->ports.device_root, "/dev");

    // The given folder replaces /dev. It is only compared as text: nothing in this test creates
    // it.
    const Outcome<HostOptions> rooted = Parse({"ports", "--dev-root", "/tmp/fixture"});
    ASSERT_TRUE(rooted.Ok()) << rooted.Reason();
    EXPECT_EQ(rooted->ports.device_root, "/tmp/fixture");
}

TEST(HostOptionsTest, PlotTakesACsvFileAPlotAndForce) {
    // The two names are told apart by position alone, the CSV file first and the plot second.
    const Outcome<HostOptions> named = Parse({"plot", "mass.csv", "out/mass.svg"});
    ASSERT_TRUE(named.Ok()) << named.Reason();
    EXPECT_EQ(named->command, Command::Plot);
    EXPECT_EQ(named->library, "");
    EXPECT_EQ(named->plot.csv_path, "mass.csv");
    EXPECT_EQ(named->plot.plot_path, "out/mass.svg");
    // The plot's name may be left out. It is then reported as empty, not derived from the CSV
    // file's name.
    const Outcome<HostOptions> csv_only = Parse({"plot", "mass.csv"});
    ASSERT_TRUE(csv_only.Ok()) << csv_only.Reason();
    EXPECT_EQ(csv_only->plot.plot_path, "");
    EXPECT_FALSE(csv_only->plot.force);
    // An option ahead of the names does not take a position: mass.csv is still the first name and
    // mass.png the second.
    const Outcome<HostOptions> forced = Parse({"plot", "--force", "mass.csv", "mass.png"});
    ASSERT_TRUE(forced.Ok()) << forced.Reason();
    EXPECT_TRUE(forced->plot.force);
    EXPECT_EQ(forced->plot.plot_path, "mass.png");
    // --append adds to the CSV file, --force then replaces only the plot.
    const Outcome<HostOptions> appended =
        Parse({"lib.so", "log", "--csv", "m.csv", "--append", "--force", "--plot", "m.svg"});
    ASSERT_TRUE(appended.Ok()) << appended.Reason();
    // The pair is valid only because --plot gives --force something to replace. With --csv alone
    // the same two options are refused as contradictory.
    EXPECT_TRUE(appended->log.append && appended->log.force);
}

TEST(HostOptionsTest, HelpAnywhereAsksForTheUsage) {
    // Help wins over mistakes on either side of it: a count of 0 stands before --help in one list,
    // and an unknown command after it in another. Only the first element spells out its type,
    // since the element type of the braced list is deduced from it; the bare inner lists give
    // none.
    for (const std::vector<std::string_view>& arguments :
         {std::vector<std::string_view>{"--help"},
          {"lib.so", "--help"},
          {"ports", "--help"},
          {"lib.so", "read", "--count", "0", "--help"},
          {"--help", "lib.so", "frobnicate"},
          {"-h"},
          {"lib.so", "log", "-h"}}) {
        const Outcome<HostOptions> options = Parse(arguments);
        ASSERT_TRUE(options.Ok()) << options.Reason();
        EXPECT_TRUE(options->help);
    }
    // The usage text comes as an Outcome too, so it has to be checked before it is dereferenced.
    const Outcome<std::string> usage = UsageText();
    ASSERT_TRUE(usage.Ok()) << usage.Reason();
    EXPECT_THAT(*usage, HasSubstr("acqhost [--help] LIBRARY COMMAND [OPTIONS]"));
}

// The synopses that COMMANDS gives name only options of their command (log's is written
// out by hand, for its choices and nesting).
TEST(HostOptionsTest, EachCommandsSynopsisNamesOptionsOfThatCommand) {
    const Outcome<Manual> described = HostManual();
    ASSERT_TRUE(described.Ok()) << described.Reason();
    const Manual& manual = *described;
    const auto commands =
        std::find_if(manual.sections.begin(), manual.sections.end(),
                     [](const Section& section) { return section.title == "COMMANDS"; });
    // Without the section, commands would be the end iterator, so the test has to stop before the
    // loop dereferences it.
    ASSERT_NE(commands, manual.sections.end());
    std::size_t named = 0;
    for (const Entry& entry : commands->parts.at(0).entries) {
        // The command is the text up to the first space. In a term without a space, find gives
        // npos and substr returns the whole term.
        const std::string command = entry.term.substr(0, entry.term.find(' '));
        SCOPED_TRACE(command);
        // Matches two dashes, a lower-case letter, then letters and dashes. "--dev-root" is taken
        // whole, and a match ends before a space, a bracket or an equals sign.
        const std::regex option("--[a-z][a-z-]*");
        // The matches point into entry.term, which the manual keeps alive during the loop. named
        // is counted in the loop's header and runs on across all commands.
        for (auto match = std::sregex_iterator(entry.term.begin(), entry.term.end(), option);
             match != std::sregex_iterator(); ++match, ++named) {
            const std::string name = match->str();
            SCOPED_TRACE(name);
            // Every option gets "1" after it, whether it takes a value or not. A switch may
            // therefore be refused for the extra argument, which is no fault of the synopsis.
            const Outcome<HostOptions> parsed = Parse({"lib.so", command, name, "1"});
            // Only two refusals mean that the synopsis names a wrong option: the parser does not
            // know it, or it belongs to another command. Other reasons, such as a missing
            // companion option, are let through.
            if (!parsed.Ok()) {
                EXPECT_THAT(parsed.Reason(), Not(HasSubstr("unknown option")));
                EXPECT_THAT(parsed.Reason(), Not(HasSubstr("is an option of")));
            }
        }
    }
    // Guards against passing without a check: if the pattern matched nothing in the manual, the
    // loops above would compare nothing.
    EXPECT_GE(named, 10U);
}

TEST(HostOptionsTest, VersionWithOrWithoutALibrary) {
    // A missing library and command is normally an error; --version lifts that, as --help does.
    const Outcome<HostOptions> alone = Parse({"--version"});
    ASSERT_TRUE(alone.Ok()) << alone.Reason();
    EXPECT_TRUE(alone->version);
    EXPECT_EQ(alone->library, "");
    // When a library is given it must still be kept beside the version flag, with or without a
    // command.
    for (const std::vector<std::string_view>& arguments :
         {std::vector<std::string_view>{"lib.so", "--version"}, {"lib.so", "read", "--version"}}) {
        const Outcome<HostOptions> with_library = Parse(arguments);
        ASSERT_TRUE(with_library.Ok()) << with_library.Reason();
        EXPECT_TRUE(with_library->version);
        EXPECT_EQ(with_library->library, "lib.so");
    }
}

TEST(HostOptionsTest, DeviceMapsThePortOfReadAndLog) {
    for (const std::string_view command : {"read", "log"}) {
        const Outcome<HostOptions> mapped =
            Parse({"lib.so", command, "--device", "/dev/serial/by-id/usb-x"});
        ASSERT_TRUE(mapped.Ok()) << mapped.Reason();
        EXPECT_EQ(mapped->device, "/dev/serial/by-id/usb-x");
    }
    const Outcome<HostOptions> unmapped = Parse({"lib.so", "read"});
    ASSERT_TRUE(unmapped.Ok());
    // Not given is nullopt, which differs from an empty path; "--device=" is refused as an error.
    EXPECT_EQ(unmapped->device, std::nullopt);
}

// The command first, then the library: the usage line and the command as it should be.
TEST(HostOptionsTest, TheLibraryAfterTheCommandGetsAHint) {
    // The hint swaps the first two arguments and keeps the rest in order, so log lib.so --count 3
    // becomes lib.so log --count 3. The whole text is compared, including the line break before
    // the usage line.
    const Outcome<HostOptions> swapped = Parse({"log", "lib.so", "--count", "3"});
    ASSERT_FALSE(swapped.Ok());
    EXPECT_EQ(swapped.Reason(),
              "the LIBRARY comes before the command: acqhost lib.so log --count 3\n"
              "Usage: acqhost [--help] LIBRARY COMMAND [OPTIONS]");
    // With nothing after the command there is no name to move, so the suggestion shows the word
    // LIBRARY in its place.
    const Outcome<HostOptions> alone = Parse({"read"});
    ASSERT_FALSE(alone.Ok());
    EXPECT_THAT(alone.Reason(), HasSubstr("the LIBRARY comes before the command: acqhost "
                                          "LIBRARY read"));
}

TEST(HostOptionsTest, UsageErrorsNameTheArgumentAtFault) {
    struct Case {
        std::vector<std::string_view> arguments;
        // Part of the expected message. Where several rows meet the same limit, one of them spells
        // out the full range and the others only its beginning.
        std::string_view reason;
    };
    // The rows keep two kinds of bad number apart. "-2" and a 23-digit count are numbers out of
    // range, while "+3", "2.5" and an empty value are no whole numbers. For seconds, "1e400" and
    // "1e-400" are out of range, though a double cannot hold them, while "nan" and "inf" are no
    // numbers. A duration must be above 0, and 0.0000001 s, a tenth of a microsecond, is refused
    // like 0. Its upper limit of 31622400 s is 366 days.
    const std::vector<Case> cases{
        {{}, "no LIBRARY and COMMAND given"},
        {{"lib.so"}, "no COMMAND given"},
        {{"--count", "3", "lib.so", "read"}, "unknown option \"--count\" before LIBRARY"},
        {{"lib.so", "weigh"}, "unknown command \"weigh\""},
        {{"lib.so", "READ"}, "unknown command \"READ\""},
        {{"lib.so", "read", "5"}, "unexpected argument \"5\""},
        {{"lib.so", "read", "--count", "3", "4"}, "unexpected argument \"4\""},
        {{"lib.so", "read", "--count", "--csv"},
         "--count needs a whole number of readings, not \"--csv\""},
        {{"lib.so", "read", "--verbose"}, "unknown option \"--verbose\""},
        {{"lib.so", "read", "-c", "3"}, "unknown option \"-c\""},
        {{"lib.so", "read", "--count"}, "--count needs a value"},
        {{"lib.so", "read", "--count", "0"}, "--count must be from 1 to 4294967295, not \"0\""},
        {{"lib.so", "read", "--count", "-2"}, "--count must be from 1"},
        {{"lib.so", "read", "--count", "4294967296"}, "--count must be from 1"},
        {{"lib.so", "read", "--count", "99999999999999999999999"}, "--count must be from 1"},
        {{"lib.so", "read", "--count", "five"},
         "--count needs a whole number of readings, not \"five\""},
        {{"lib.so", "read", "--count", "2.5"}, "--count needs a whole number"},
        {{"lib.so", "read", "--count", "+3"}, "--count needs a whole number"},
        {{"lib.so", "read", "--count="}, "--count needs a whole number"},
        {{"lib.so", "read", "--count", "3", "--count", "4"}, "--count is given more than once"},
        {{"lib.so", "read", "--interval", "-1"},
         "--interval must be from 0 to 86400 seconds, not \"-1\""},
        {{"lib.so", "read", "--interval", "soon"}, "--interval needs a number of seconds"},
        {{"lib.so", "read", "--interval", "1s"}, "--interval needs a number of seconds"},
        {{"lib.so", "read", "--interval", "nan"}, "--interval needs a number of seconds"},
        {{"lib.so", "read", "--interval", "inf"}, "--interval needs a number of seconds"},
        {{"lib.so", "read", "--interval", "."}, "--interval needs a number of seconds"},
        {{"lib.so", "read", "--interval", "86400.5"}, "--interval must be from 0 to 86400 seconds"},
        {{"lib.so", "read", "--interval", "1e400"}, "--interval must be from 0 to 86400 seconds"},
        {{"lib.so", "read", "--interval", "1e-400"}, "--interval must be from 0 to 86400 seconds"},
        {{"lib.so", "read", "--interval", "1", "--interval=2"},
         "--interval is given more than once"},
        {{"lib.so", "read", "--csv=yes"}, "--csv takes no value"},
        {{"lib.so", "read", "--csv", "--csv"}, "--csv is given more than once"},
        {{"lib.so", "read", "--decigrams", "--decigrams"}, "--decigrams is given more than once"},
        {{"lib.so", "directory", "--csv"}, "--csv is an option of read and log, not of directory"},
        {{"lib.so", "info", "--count", "2"}, "--count is an option of read and log, not of info"},
        {{"lib.so", "log", "--decigrams"}, "--decigrams is an option of read, not of log"},
        {{"lib.so", "read", "--plot", "p.svg"}, "--plot is an option of log, not of read"},
        {{"ports", "--quiet"}, "--quiet is an option of log, not of ports"},
        {{"lib.so", "log", "--count", "3", "--duration", "5"},
         "--count and --duration cannot be given together"},
        {{"lib.so", "log", "--duration", "0"},
         "--duration must be more than 0 and at most 31622400 seconds, not \"0\""},
        {{"lib.so", "log", "--duration", "0.0000001"}, "--duration must be more than 0"},
        {{"lib.so", "log", "--duration", "31622401"}, "--duration must be more than 0"},
        {{"lib.so", "log", "--duration", "a minute"}, "--duration needs a number of seconds"},
        {{"lib.so", "log", "--interval", "-1"}, "--interval must be from 0 to 86400 seconds"},
        {{"lib.so", "log", "--csv"}, "--csv needs a value"},
        {{"lib.so", "log", "--csv="}, "--csv needs a path, not an empty text"},
        {{"lib.so", "log", "--plot", "a.svg", "--plot", "b.svg"}, "--plot is given more than once"},
        {{"lib.so", "log", "--quiet=1"}, "--quiet takes no value"},
        {{"lib.so", "log", "--append"}, "--append needs --csv FILE"},
        {{"lib.so", "info", "--device", "/dev/ttyUSB0"},
         "--device is an option of read, log and probe, not of info"},
        {{"lib.so", "read", "--device="}, "--device needs a path, not an empty text"},
        {{"lib.so", "read", "--device", "a", "--device", "b"}, "--device is given more than once"},
        {{"lib.so", "log", "--force"}, "--force needs --csv FILE or --plot FILE"},
        {{"lib.so", "log", "--csv", "m.csv", "--append", "--force"},
         "--append and --force cannot be given together"},
        {{"lib.so", "ports"}, "ports loads no library: run 'acqhost ports'"},
        {{"ports", "lib.so"}, "unexpected argument \"lib.so\""},
        {{"plot"}, "plot needs the CSV file of a log: acqhost plot [--force] CSV [PLOT]"},
        {{"plot", "a.csv", "a.svg", "b.svg"}, "unexpected argument \"b.svg\""},
        {{"plot", "a.csv", "--quiet"}, "--quiet is an option of log, not of plot"},
        {{"lib.so", "plot", "a.csv"},
         "plot loads no library: run 'acqhost plot [--force] CSV [PLOT]'"},
        {{"ports", "--dev-root"}, "--dev-root needs a value"},
        {{"lib.so", "channels", "extra"}, "unexpected argument \"extra\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Outcome<HostOptions> options = Parse(c.arguments);
        // An expectation, not an assertion, so that one row that fails does not hide the rows
        // after it.
        EXPECT_FALSE(options.Ok());
        EXPECT_THAT(options.Reason(), HasSubstr(std::string(c.reason)));
    }
}

}  // namespace
}  // namespace pesecom::acqhost
