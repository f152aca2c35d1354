// acqhost end to end: the built tool, run as a user runs it, against both libraries
// and the simulated balance on a pseudo-terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_number.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

namespace fs = std::filesystem;
using test::AcqhostProcess;
using test::BalanceSimProcess;
using test::Lines;
using test::ProcessRun;
using test::RunAcqhost;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The tests need three things of a library: the path given to acqhost on the command line, the
// environment variable that maps its port to a device, and the port's name, which here only labels
// the traces of a failing loop.
struct Library {
    std::string path;
    std::string variable;
    std::string port;
};

// Both paths are macros that the build has to define. The variable and the port go with the
// library: a mapping under the other library's variable would leave its port unmapped.
const Library kPesecom1{PESECOM1_LIBRARY, "PESECOM_COM1", "COM1"};
const Library kPesecom2{PESECOM2_LIBRARY, "PESECOM_COM2", "COM2"};

// Makes one NAME=value setting for the environment of an acqhost run, for example
// PESECOM_COM1=/dev/pts/3. The device is taken as it is, so a test can also pass a path that does
// not exist or is no terminal.
std::string Mapping(const Library& library, const std::string& device) {
    return library.variable + "=" + device;
}

// One simulated balance answers two runs in turn, the first in grams, the second in decigrams. The
// mass is chosen to show the rounding: 123.45 g is 1234.5 dg, and acqhost prints 1235.
TEST(AcqhostTest, OneReadingThroughEachLibraryInGramsAndDecigrams) {
    for (const Library& library : {kPesecom1, kPesecom2}) {
        SCOPED_TRACE(library.path);
        // Made inside the loop, so each library gets a balance of its own, and the balance of the
        // first pass is gone before the second starts.
        BalanceSimProcess balance({"--mass", "123.45"});
        const std::vector<std::string> mapped{Mapping(library, balance.DevicePath())};

        const ProcessRun grams = RunAcqhost({library.path, "read"}, mapped);
        EXPECT_EQ(grams.exit_code, 0) << grams.standard_error;
        EXPECT_EQ(grams.standard_output, "123.45 grammes\n");
        EXPECT_EQ(grams.standard_error, "");

        const ProcessRun decigrams = RunAcqhost({library.path, "read", "--decigrams"}, mapped);
        EXPECT_EQ(decigrams.exit_code, 0) << decigrams.standard_error;
        // The literal is split after \xA9 because a hex escape takes in as many hex digits as
        // follow: the c of "cigrammes" would otherwise become part of the escape. The two bytes
        // are the UTF-8 form of é.
        EXPECT_EQ(decigrams.standard_output,
                  "1235 d\xC3\xA9"
                  "cigrammes\n");
    }
}

// The same three readings are taken once per unit. Only the third column, its heading and its
// value, may differ between the two; the raw reply stays in grams.
TEST(AcqhostTest, CsvHasAHeaderAndOneTimestampedRowPerReading) {
    BalanceSimProcess balance({"--mass", "-12.5", "--decimals", "1"});
    struct Case {
        std::vector<std::string> unit;
        std::string header;
        // A piece of a regular expression, not plain text, because it is pasted into the row
        // pattern below. That is why the decimal point of -12.5 is escaped.
        std::string value;
    };
    // With one decimal the mass converts without rounding: -12.5 g is -125 dg.
    for (const Case& c :
         {Case{{}, "timestamp,elapsed_s,grams,no_reply,reply,status", "-12\\.5"},
          Case{{"--decigrams"}, "timestamp,elapsed_s,decigrams,no_reply,reply,status", "-125"}}) {
        SCOPED_TRACE(c.header);
        // Interval 0.05 keeps the run short: three readings need only two pauses, 0.1 s in all.
        std::vector<std::string> arguments{kPesecom1.path, "read", "--count", "3",
                                           "--interval",   "0.05", "--csv"};
        arguments.insert(arguments.end(), c.unit.begin(), c.unit.end());
        const ProcessRun run = RunAcqhost(arguments, {Mapping(kPesecom1, balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        const std::vector<std::string> lines = Lines(run.standard_output);
        // One header and three rows. This has to be an ASSERT, since the lines below index up to
        // lines[3].
        ASSERT_EQ(lines.size(), 4U) << run.standard_output;
        EXPECT_EQ(lines[0], c.header);
        // A row is the local time with milliseconds and its offset from UTC, the elapsed seconds
        // with three decimals, the value, 0 for no_reply, the reply and the status. The reply's
        // line end is expected as the visible characters \r\n, not as control characters, so that
        // a reading stays on one line of the file.
        const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,\d+\.\d{3},)" +
                             c.value + R"(,0,-       12\.5 g\\r\\n,ok)");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
        }
        // Elapsed time counts from the first reading, so the first row has exactly 0.000 whatever
        // the start of the program took.
        EXPECT_THAT(lines[1], HasSubstr(",0.000,"));
        // Comparing the rows as text compares their times, because each begins with a timestamp of
        // fixed width, largest unit first. Equal is allowed.
        EXPECT_LE(lines[1], lines[3]);
    }
}

TEST(AcqhostTest, ReadingsStartAnIntervalApart) {
    BalanceSimProcess balance({"--mass", "5"});
    // The steady clock does not jump when the system's time is set, which could make the run seem
    // too short.
    const auto start = std::chrono::steady_clock::now();
    const ProcessRun run = RunAcqhost({kPesecom1.path, "read", "--count", "3", "--interval", "0.4"},
                                      {Mapping(kPesecom1, balance.DevicePath())});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, "5.00 grammes\n5.00 grammes\n5.00 grammes\n");
    // Three readings have two intervals between them, so 2 x 0.4 s = 0.8 s is the least the run
    // can take. There is no upper bound, since starting the program and the replies add a time
    // that depends on the machine.
    EXPECT_GE(took, std::chrono::milliseconds(800));
}

// No balance is started and no port is mapped: the texts come from the library itself, so info has
// to work, with status 0, without a device.
TEST(AcqhostTest, InfoShowsTheTitleAndDetailOfEachLibrary) {
    const ProcessRun one = RunAcqhost({kPesecom1.path, "info"});
    EXPECT_EQ(one.exit_code, 0) << one.standard_error;
    EXPECT_EQ(one.standard_output,
              "title: Sartorius PT600 en Com1:\n"
              "detail: DLL pour Sartorius PT600 en com1:, par Lorvanne, le 26 mars 95\n");
    const ProcessRun two = RunAcqhost({kPesecom2.path, "info"});
    EXPECT_EQ(two.exit_code, 0) << two.standard_error;
    EXPECT_EQ(two.standard_output,
              "title: Sartorius PT600 en Com2:\n"
              "detail: DLL pour Sartorius PT600 en com2:, par Lorvanne, le 26 mars 95\n");
}

// Checks the index and the calling convention of each entry, then the whole line for three entries
// whose types differ: integers, a double and a string. Like info, this needs no balance.
TEST(AcqhostTest, DirectoryListsTheFourteenEntriesWithTheirSignatures) {
    const ProcessRun run = RunAcqhost({kPesecom1.path, "directory"});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    const std::vector<std::string> lines = Lines(run.standard_output);
    ASSERT_EQ(lines.size(), 14U) << run.standard_output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string index = std::to_string(i);
        // Pads the index to two columns: 7 gets one space, 10 gets none. The subtraction is
        // unsigned and would wrap for an index of three digits, which the size of 14 asserted
        // above rules out.
        index.insert(0, 2 - index.size(), ' ');
        EXPECT_THAT(lines[i], StartsWith(index + "  PURE PASCAL "));
    }
    // Each line shows the entry as the library declares it, then the C++ signature acqhost derives
    // from it, where a Pascal int becomes int16_t. The " +" between them accepts any column width.
    const std::regex sb(R"(10  PURE PASCAL INT SB\(int,int\) +int16_t SB\(int16_t, int16_t\))");
    EXPECT_TRUE(std::regex_match(lines[10], sb)) << lines[10];
    // The pattern starts with a space because index 6 is padded to two columns and regex_match has
    // to cover the whole line.
    const std::regex sad(
        R"( 6  PURE PASCAL double SAD\(int,double\) +double SAD\(int16_t, double\))");
    EXPECT_TRUE(std::regex_match(lines[6], sad)) << lines[6];
    const std::regex titre(R"(13  PURE PASCAL asciiz Titre\(\) +const char\* Titre\(\))");
    EXPECT_TRUE(std::regex_match(lines[13], titre)) << lines[13];
}

// The output is compared as a whole, so a channel more or less fails too. No device is mapped: the
// names of the channels have to come without a balance.
TEST(AcqhostTest, ChannelsNameTheOneChannelThatExists) {
    const ProcessRun run = RunAcqhost({kPesecom2.path, "channels"});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output,
              "analog input 0: d\xC3\xA9"
              "cigrammes (EA), grammes (EAD)\n"
              "analog output 0: no channel (no name from NSA, NSAD)\n"
              "binary input 0: no channel (no name from NEB)\n"
              "binary output 0: no channel (no name from NSB)\n");
}

// Three ways for a port to be unusable: not mapped, mapped to a path that does not exist, and
// mapped to a regular file. In each case acqhost goes on, prints the reading as flagged and exits
// with 3.
TEST(AcqhostTest, AnUnusablePortIsExplainedAndItsReadingsFlagged) {
    const ScratchDirectory scratch;
    struct Case {
        Library library;
        std::vector<std::string> settings;
        std::string explanation;
    };
    // The first explanation is a whole line, the others stop after the reason. They are compared
    // as beginnings, so what acqhost adds after the reason is left open here.
    const std::vector<Case> cases{
        {kPesecom1,
         {},
         "acqhost: COM1 is not mapped: set PESECOM_COM1 to the serial device's path, e.g. "
         "PESECOM_COM1=/dev/ttyUSB0; readings will answer 777.0\n"},
        {kPesecom2,
         {Mapping(kPesecom2, (scratch.Path() / "absent").string())},
         "acqhost: COM2 cannot be used: PESECOM_COM2=" + (scratch.Path() / "absent").string() +
             ": the configured device does not exist"},
        {kPesecom1,
         {Mapping(kPesecom1, scratch.RegularFile().string())},
         "acqhost: COM1 cannot be used: PESECOM_COM1=" + scratch.RegularFile().string() +
             ": the configured path is not a serial device"},
    };
    // All at once: each waits out the library's time-out.
    std::vector<std::unique_ptr<AcqhostProcess>> hosts;
    hosts.reserve(cases.size());
    for (const Case& c : cases) {
        hosts.push_back(std::make_unique<AcqhostProcess>(
            std::vector<std::string>{c.library.path, "read"}, c.settings));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].explanation);
        // The order of waiting does not matter, since all the processes are already running; the
        // index keeps each run with its case.
        const ProcessRun run = hosts[i]->Finish(std::chrono::seconds(20));
        EXPECT_EQ(run.exit_code, 3) << run.standard_error;
        EXPECT_THAT(run.standard_error, StartsWith(cases[i].explanation));
        // The flag goes to standard output in place of a mass, and the explanation to standard
        // error, so whatever reads the output finds no number there.
        EXPECT_EQ(run.standard_output, "no_reply: no reply or a short one\n");
    }
}

// Counts the places where part begins. The search goes on one character after the last match, so
// overlapping matches count too: "aa" is found twice in "aaa". The tests use it to show that a
// message comes exactly once.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What the library cannot say: a device that is no terminal, a path that cannot be
// followed, a terminal another program holds. Paths show with their control characters
// escaped.
TEST(AcqhostTest, TheReasonAPortCannotWorkIsNamedPrecisely) {
    const ScratchDirectory scratch;
    const fs::path loop = scratch.Path() / "loop";
    // A link that points to itself can never be resolved, so the system gives up with its error
    // for too many levels of links.
    fs::create_symlink(loop, loop);
    // A single name of 300 characters is over the 255 that Linux file systems commonly allow, so
    // the path fails for its length before the question whether it exists.
    const std::string long_name = (scratch.Path() / std::string(300, 'x')).string();
    // A newline and an escape sequence that clears a terminal's screen. Printed raw, they would
    // break the message in two or wipe it; odd_shown is the same path with both written out as
    // visible characters.
    const std::string odd = (scratch.Path() / "x\n\x1b[2J").string();
    const std::string odd_shown = scratch.Path().string() + "/x\\n\\x1b[2J";
    PseudoTerminal held;
    ASSERT_TRUE(held.Opened());
    // O_CLOEXEC matters here: the acqhost processes started below would otherwise inherit the
    // descriptor, and with it the lock that they are meant to run into. O_NOCTTY keeps the
    // terminal from becoming the test's controlling terminal.
    const int holder = open(held.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open descriptor and lasts until it is closed. LOCK_NB makes the
    // call fail at once instead of waiting should the lock be taken.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::string device;
        std::string explanation;
    };
    // In the last case the test program itself holds the port, so the command and the pid expected
    // in the message are its own.
    const std::vector<Case> cases{
        {"/dev/null", "/dev/null: the configured path is not a serial device"},
        {loop.string(),
         loop.string() + ": the configured path has too many levels of symbolic links"},
        {long_name, long_name + ": the configured path is too long"},
        {odd, odd_shown + ": the configured device does not exist"},
        {held.DevicePath(), held.DevicePath() +
                                ": another program holds the port: acqhost_test (pid " +
                                std::to_string(getpid()) + ")"},
    };
    // All at once: each waits out the library's time-out.
    std::vector<std::unique_ptr<AcqhostProcess>> hosts;
    hosts.reserve(cases.size());
    for (const Case& c : cases) {
        hosts.push_back(std::make_unique<AcqhostProcess>(
            std::vector<std::string>{kPesecom1.path, "read"},
            std::vector<std::string>{Mapping(kPesecom1, c.device)}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].explanation);
        const ProcessRun run = hosts[i]->Finish(std::chrono::seconds(20));
        EXPECT_EQ(run.exit_code, 3) << run.standard_error;
        EXPECT_THAT(run.standard_error, StartsWith("acqhost: COM1 cannot be used: PESECOM_COM1=" +
                                                   cases[i].explanation));
    }
    // The ports command has to give the same reasons as read did. The lock must still be held for
    // this run, which is why the descriptor is closed only at the very end.
    const ProcessRun ports =
        RunAcqhost({"ports", "--dev-root", scratch.Path().string()},
                   {Mapping(kPesecom1, held.DevicePath()), Mapping(kPesecom2, "/dev/null")});
    EXPECT_THAT(ports.standard_output,
                HasSubstr("PESECOM_COM1=" + held.DevicePath() +
                          ": COM1 (pesecom1) cannot be used: another program holds the port: "
                          "acqhost_test (pid " +
                          std::to_string(getpid()) + ")\n"));
    EXPECT_THAT(ports.standard_output,
                HasSubstr("PESECOM_COM2=/dev/null: COM2 (pesecom2) cannot be used: the configured "
                          "path is not a serial device\n"));
    // Closing the descriptor gives up the lock; any earlier, and the port would look free to the
    // runs above.
    close(holder);
}

// Programs that share the balance's line without a lock: the library's open works, but
// what they read the library never gets. acqhost names them once readings go without
// reply; the simulator, which serves the terminal's other end, is not one of them.
TEST(AcqhostTest, AProgramThatHasTheDeviceOpenWithoutALockIsNamed) {
    // Two silent balances: one whose device a second program has open, and one without such a
    // program, to show that the message is not given for silence alone.
    BalanceSimProcess shared({"--silent"});
    BalanceSimProcess alone({"--silent"});
    // The shell takes the argument after its script as $0, so the device path needs no quoting
    // inside the script. With exec the shell is replaced by sleep under the same pid, the one the
    // message has to name. The 60 s outlast the 20 s allowed to each acqhost.
    test::ChildProcess holder({.program = "/bin/sh",
                               .arguments = {"-c", "exec sleep 60 < \"$0\"", shared.DevicePath()},
                               .environment = test::CurrentEnvironment(),
                               .output = test::Output::Pipe,
                               .output_file = {}});
    // The shell becomes sleep once it has the device open.
    const fs::path command = "/proc/" + std::to_string(holder.Pid()) + "/comm";
    // Waits at most 500 x 10 ms = 5 s. The shell opens the device before it becomes sleep, so once
    // the command name has changed the device is open. Starting acqhost earlier could find no
    // other program, or name sh instead of sleep.
    for (int tries = 0; tries < 500 && test::ReadAll(command) != "sleep\n"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string named =
        "acqhost: no reply: COM1's device PESECOM_COM1=" + shared.DevicePath() +
        " is open in another program too, which may take the balance's "
        "replies: sleep (pid " +
        std::to_string(holder.Pid()) + ")\n";
    // Two readings, both without reply, so that the check below can tell a message given once a
    // run from one given with each reading.
    AcqhostProcess with_holder({kPesecom1.path, "read", "--count", "2", "--interval", "0"},
                               {Mapping(kPesecom1, shared.DevicePath())});
    AcqhostProcess without({kPesecom1.path, "read", "--count", "1"},
                           {Mapping(kPesecom1, alone.DevicePath())});
    const ProcessRun run = with_holder.Finish(std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 3) << run.standard_error;
    EXPECT_EQ(Occurrences(run.standard_error, named), 1U) << run.standard_error;
    const ProcessRun lone = without.Finish(std::chrono::seconds(20));
    EXPECT_EQ(lone.exit_code, 3) << lone.standard_error;
    // Only a part of the message is looked for, so that any naming of another program fails here,
    // whatever its pid or command.
    EXPECT_THAT(lone.standard_error, Not(HasSubstr("open in another program")));
}

// Another program that loaded the library on the same device holds its port: it is
// named, pid and command, before the first reading and not told to run acqhost again.
TEST(AcqhostTest, AnotherLibraryHoldingThePortIsNamed) {
    BalanceSimProcess balance({"--mass", "5"});
    // 60 readings half a second apart last about 30 s, so this process still holds the port while
    // the second one runs.
    AcqhostProcess first({kPesecom1.path, "log", "--count", "60", "--interval", "0.5"},
                         {Mapping(kPesecom1, balance.DevicePath())});
    // Output from the first process shows that it is past its start and has the port. Without this
    // wait the second could open the device first, and the roles would be swapped.
    ASSERT_TRUE(first.WaitForOutputLines(2, std::chrono::seconds(10)));
    const ProcessRun run = RunAcqhost({kPesecom1.path, "read", "--count", "2", "--interval", "0"},
                                      {Mapping(kPesecom1, balance.DevicePath())});
    // The second run is over by now, so the holder can go. Its pid is still needed below for the
    // expected message.
    first.Stop();
    EXPECT_EQ(run.exit_code, 3) << run.standard_error;
    // Compared from the start of standard error, so this has to be the first thing said, before
    // any word about a reading.
    EXPECT_THAT(run.standard_error,
                StartsWith("acqhost: COM1 cannot be used: PESECOM_COM1=" + balance.DevicePath() +
                           ": another program holds the port: acqhost (pid " +
                           std::to_string(first.Pid()) + "); readings will answer 777.0\n"));
    EXPECT_THAT(run.standard_error, Not(HasSubstr("run acqhost again")));
}

// A port that works is in no doubt: the start reads none of the kernel's process
// tables, which only explain a port that does not work.
TEST(AcqhostTest, AStartWithAWorkingPortReadsNothingUnderProc) {
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) {
        GTEST_SKIP() << "no " << strace;
    }
    const ScratchDirectory scratch;
    const fs::path trace = scratch.Path() / "trace";
    BalanceSimProcess balance({"--mass", "5"});
    // The child gets exactly this environment. PESECOM_ settings of the shell that runs the tests
    // are dropped first, so that the one mapping added below is the only one.
    std::vector<std::string> environment = test::CurrentEnvironment();
    std::erase_if(environment,
                  [](const std::string& setting) { return setting.starts_with("PESECOM_"); });
    environment.push_back(Mapping(kPesecom1, balance.DevicePath()));
    // -f also follows threads and child processes, and the filter keeps the trace to openat. With
    // -o the trace goes to a file, so standard error holds only what strace and acqhost have to
    // say themselves.
    test::ChildProcess traced({.program = strace.string(),
                               .arguments = {"-f", "-e", "trace=openat", "-o", trace.string(),
                                             ACQHOST_PATH, kPesecom1.path, "read"},
                               .environment = environment,
                               .output = test::Output::Pipe,
                               .output_file = {}});
    const ProcessRun run = traced.Finish(std::chrono::seconds(20));
    // Some systems, containers for example, do not let a process be traced. That says nothing
    // about acqhost, so the test is skipped; a failure for another reason still reaches the
    // assertion below.
    if (run.exit_code != 0 && run.standard_error.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << run.standard_error;
    }
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, "5.00 grammes\n");
    const std::vector<std::string> opens = Lines(test::ReadAll(trace));
    // The trace is of acqhost's opens: the library's of its device among them.
    EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [&balance](const std::string& line) {
        // The quotes are part of the match, since strace prints paths in quotes: without the
        // closing one /dev/pts/1 would also be found in /dev/pts/12. This check comes first
        // because an empty trace would pass the loop below without having shown a thing.
        return line.find("\"" + balance.DevicePath() + "\"") != std::string::npos;
    }));
    for (const std::string& line : opens) {
        // The opening quote ties the match to paths that begin with /proc/.
        EXPECT_THAT(line, Not(HasSubstr("\"/proc/")));
    }
}

// A balance that hangs up: its terminal goes, and with it the device the port names.
// The cause is named on the first reading without reply, not on each.
TEST(AcqhostTest, ADeviceThatVanishesIsNamedOnceAsTheCauseOfNoReply) {
    // Both commands that take readings are held to the same behaviour. The name also serves as the
    // name of the link, so the two balances do not collide.
    const std::vector<std::string> commands{"read", "log"};
    const ScratchDirectory scratch;
    std::vector<std::unique_ptr<BalanceSimProcess>> balances;
    std::vector<std::unique_ptr<AcqhostProcess>> hosts;
    std::vector<std::string> links;
    // Side by side: each reading without reply waits out the library's time-out. Each
    // balance is reached by a link of its own, which goes with it: a pseudo-terminal's
    // number may soon serve another test's.
    for (const std::string& command : commands) {
        links.push_back((scratch.Path() / command).string());
        // The balance is started before its acqhost, which needs the link when it opens the port.
        balances.push_back(std::make_unique<BalanceSimProcess>(std::vector<std::string>{
            "--mass", "5", "--hangup-after", "2", "--link", links.back()}));
        hosts.push_back(std::make_unique<AcqhostProcess>(
            std::vector<std::string>{kPesecom1.path, command, "--count", "3", "--interval", "0"},
            std::vector<std::string>{Mapping(kPesecom1, links.back())}));
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        const ProcessRun run = hosts[i]->Finish(std::chrono::seconds(20));
        // Status 0 although two of three readings failed: the first had a reply, and one is
        // enough.
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_EQ(Occurrences(run.standard_error, "acqhost: no reply: COM1's device PESECOM_COM1=" +
                                                      links[i] + " has vanished since the start\n"),
                  1U)
            << run.standard_error;
        // Of three readings the last two are flagged, yet the cause is given once: the flag
        // belongs to the reading, the explanation to the run.
        EXPECT_EQ(Occurrences(run.standard_output, "no_reply: no reply or a short one\n"), 2U);
    }
}

// A balance reached by its terminal's own name: once that terminal has closed, the
// next one opened on the machine takes its number. acqhost says that the device went for
// good, and the library leaves the new terminal alone.
TEST(AcqhostTest, AClosedTerminalIsNamedAsNeverComingBack) {
    BalanceSimProcess balance({"--mass", "5", "--hangup-after", "2"});
    const std::string& path = balance.DevicePath();
    AcqhostProcess host({kPesecom1.path, "read", "--count", "3", "--interval", "0"},
                        {Mapping(kPesecom1, path)});
    // The first reading has to be through before the number is taken: acqhost must have opened the
    // balance's own terminal, not the one that follows it.
    ASSERT_TRUE(host.WaitForOutputLines(1, std::chrono::seconds(10)));
    // Gives a new terminal under the old one's name, or null if its number could not be had. It is
    // kept open while acqhost finishes, so that the mapped path exists again and only the library
    // can tell that it is another terminal.
    const std::unique_ptr<PseudoTerminal> next = TakeTerminalNumber(path);
    const ProcessRun run = host.Finish(std::chrono::seconds(20));
    // Checked only after acqhost has finished. Without the new terminal the situation under test
    // did not arise, so there is nothing to judge.
    if (!next) {
        GTEST_SKIP() << "other programs kept taking " << path;
    }
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(Occurrences(run.standard_error,
                          "acqhost: no reply: COM1's device PESECOM_COM1=" + path +
                              " has gone: a pseudo-terminal that closed never comes back, and the "
                              "library leaves alone the terminal that gets its number next\n"),
              1U)
        << run.standard_error;
    EXPECT_EQ(Occurrences(run.standard_output, "no_reply: no reply or a short one\n"), 2U);
    // Not one byte has arrived at the new terminal within 100 ms, so the library sent it no
    // request for a reading.
    EXPECT_EQ(next->ReadFromMaster(1, std::chrono::milliseconds(100)), "");
}

// What read and log say when no reading has had a reply on a port that looks fine: the
// balance's likely causes when nothing else named them, and the probe as the next step.
std::string SilenceExplained(const std::string& device, const std::string& probe,
                             bool with_causes) {
    // The device is given with its source, as in PESECOM_COM1=/dev/pts/4 or --device=/dev/pts/4,
    // and the probe as the whole command to type. Without the causes, the sentence goes straight
    // from "has had a reply" to the probe.
    return "acqhost: no reply: COM1's device " + device +
           " looks fine, but no reading has had a reply" +
           (with_causes ? ": the balance may be off, its cable loose or a straight one where a "
                          "null-modem cable is needed, or its interface set to other than " +
                              test::LineSettingsText()
                        : std::string()) +
           "; '" + probe + "' tries the line and says what to change\n";
}

// Once a run, after what the reply was; never once a reading has had a reply.
TEST(AcqhostTest, NoReplyOnAPortThatLooksFineNamesTheProbeOnce) {
    BalanceSimProcess silent({"--silent"});
    BalanceSimProcess also_silent({"--silent"});
    BalanceSimProcess answering({"--mass", "5"});
    // A line shorter than a reading: the library answers 777.0 at once.
    BalanceSimProcess shortened({"--reply", "12\\r\\n"});
    struct Case {
        std::vector<std::string> command;
        // A reference, so the balances have to outlive the cases; they are declared before them
        // for that reason.
        const BalanceSimProcess& balance;
        // Empty means that the probe must not be mentioned at all.
        std::string explanation;
    };
    // In the case that uses it this path is given twice, by --device and by the mapping. The
    // message has to name --device as the source and suggest a probe of that device instead of the
    // library's name.
    const std::string& path = also_silent.DevicePath();
    const std::vector<Case> cases{
        {{"read", "--count", "2", "--interval", "0"},
         silent,
         SilenceExplained("PESECOM_COM1=" + silent.DevicePath(), "acqhost probe pesecom1", false)},
        {{"read", "--count", "2", "--interval", "0", "--device", path},
         also_silent,
         SilenceExplained("--device=" + path, "acqhost probe --device " + path, false)},
        {{"log", "--count", "3", "--interval", "0"},
         shortened,
         SilenceExplained("PESECOM_COM1=" + shortened.DevicePath(), "acqhost probe pesecom1",
                          false)},
        {{"read", "--count", "2", "--interval", "0"}, answering, ""},
    };
    // Side by side: each reading of a silent balance waits out the library's time-out.
    std::vector<std::unique_ptr<AcqhostProcess>> hosts;
    for (const Case& c : cases) {
        std::vector<std::string> arguments{kPesecom1.path};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        hosts.push_back(std::make_unique<AcqhostProcess>(
            arguments, std::vector<std::string>{Mapping(kPesecom1, c.balance.DevicePath())}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(cases[i].command));
        const ProcessRun run = hosts[i]->Finish(std::chrono::seconds(20));
        if (cases[i].explanation.empty()) {
            // Looks for the command alone, not a full message, so that a hint in any other wording
            // is caught too.
            EXPECT_EQ(Occurrences(run.standard_error, "acqhost probe"), 0U) << run.standard_error;
        } else {
            // These runs take two or three readings, none with a reply, so a count of 1 shows that
            // the explanation is not repeated with each.
            EXPECT_EQ(Occurrences(run.standard_error, cases[i].explanation), 1U)
                << run.standard_error;
        }
    }
}

// Side by side, each on a balance of its own: each reading waits out the time-out.
TEST(AcqhostTest, ASilentBalanceIsFlaggedInTextAndInCsvWithoutAMass) {
    // The simulators run from here on, and both acqhost processes are started before either is
    // waited for, so the test takes about one time-out instead of two.
    BalanceSimProcess for_text({"--silent"});
    BalanceSimProcess for_csv({"--silent"});
    AcqhostProcess text_host({kPesecom1.path, "read", "--decigrams"},
                             {Mapping(kPesecom1, for_text.DevicePath())});
    AcqhostProcess csv_host({kPesecom1.path, "read", "--csv"},
                            {Mapping(kPesecom1, for_csv.DevicePath())});

    const ProcessRun text = text_host.Finish(std::chrono::seconds(20));
    // The run is one reading long and that one had no reply, so the status is 3, not 0.
    EXPECT_EQ(text.exit_code, 3);
    EXPECT_EQ(text.standard_output, "no_reply: no reply or a short one\n");
    // The port looks usable: the balance itself is silent, and the probe the next step.
    EXPECT_EQ(text.standard_error,
              "acqhost: no_reply: nothing came from the balance in 3 s: check that it is on, "
              "that its cable is plugged in at both ends, and that its interface is set to " +
                  test::LineSettingsText() + "\n" +
                  SilenceExplained("PESECOM_COM1=" + for_text.DevicePath(),
                                   "acqhost probe pesecom1", false));

    // 777.0 is no mass: a spreadsheet must not average it in.
    const ProcessRun csv = csv_host.Finish(std::chrono::seconds(20));
    const std::vector<std::string> lines = Lines(csv.standard_output);
    ASSERT_EQ(lines.size(), 2U) << csv.standard_output;
    // The end of the row is elapsed 0.000, an empty mass, 1 for no_reply, an empty reply and the
    // status. The mass column stays but has nothing in it, so the columns after it do not shift.
    EXPECT_THAT(lines[1], EndsWith(",0.000,,1,,no_reply"));
}

// A script tells a dead line from a good run by the status: 3 when not one reading had
// a reply, 0 when at least one had.
TEST(AcqhostTest, ARunWithoutASingleReplyExitsWithThree) {
    struct Case {
        std::vector<std::string> balance;
        // The command with its options but without the library, which is put in front when the
        // process is started.
        std::vector<std::string> command;
        int exit_code;
    };
    // A line shorter than a reading: the library answers 777.0 at once.
    const std::vector<std::string> short_reply{"--reply", "12\\r\\n"};
    // Neither the unit, nor CSV, nor the choice between read and log may change the status. The
    // last two cases have one reading with a reply and one without, which counts as a good run.
    const std::vector<Case> cases{
        {short_reply, {"read", "--count", "2", "--interval", "0"}, 3},
        {short_reply, {"read", "--decigrams"}, 3},
        {short_reply, {"read", "--csv"}, 3},
        {short_reply, {"log", "--count", "2", "--interval", "0"}, 3},
        // One reply, then the balance hangs up.
        {{"--mass", "5", "--hangup-after", "2"}, {"log", "--count", "2", "--interval", "0"}, 0},
        {{"--mass", "5", "--hangup-after", "2"}, {"read", "--count", "2", "--interval", "0"}, 0},
    };
    // All at once, each balance reached by a link of its own that goes with it when it
    // hangs up: a reading after the hang-up waits out the library's time-out.
    const ScratchDirectory scratch;
    std::vector<std::unique_ptr<BalanceSimProcess>> balances;
    std::vector<std::unique_ptr<AcqhostProcess>> hosts;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string link = (scratch.Path() / ("balance" + std::to_string(i))).string();
        // A copy, because the cases are const and each balance needs a link of its own added.
        std::vector<std::string> balance_arguments = cases[i].balance;
        balance_arguments.insert(balance_arguments.end(), {"--link", link});
        balances.push_back(std::make_unique<BalanceSimProcess>(balance_arguments));
        std::vector<std::string> arguments{kPesecom1.path};
        arguments.insert(arguments.end(), cases[i].command.begin(), cases[i].command.end());
        hosts.push_back(std::make_unique<AcqhostProcess>(
            arguments, std::vector<std::string>{Mapping(kPesecom1, link)}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].command.front() + " " + cases[i].balance.front());
        const ProcessRun run = hosts[i]->Finish(std::chrono::seconds(20));
        EXPECT_EQ(run.exit_code, cases[i].exit_code) << run.standard_error;
    }
    // Ctrl-C is how a log without a limit ends; it still tells that nothing replied.
    BalanceSimProcess balance(short_reply);
    // Without --count this log has no end of its own, so it can only finish through the interrupt
    // below.
    AcqhostProcess host({kPesecom1.path, "log", "--interval", "0.05"},
                        {Mapping(kPesecom1, balance.DevicePath())});
    // Ctrl-C is sent only after output has come, so that the run is interrupted while it logs and
    // not while it starts.
    ASSERT_TRUE(host.WaitForOutputLines(2, std::chrono::seconds(10)));
    host.Interrupt();
    // Here the missing replies decide the status. A read that did get its replies and is ended by
    // Ctrl-C gives 130 instead, as a later test checks.
    EXPECT_EQ(host.Finish(std::chrono::seconds(10)).exit_code, 3);
}

// A library that cannot be loaded, has no directory or has an unsound one is an error of its own:
// status 1, apart from 2 for wrong usage and 3 for no reply. No case needs a balance.
TEST(AcqhostTest, LibrariesThatCannotBeUsedFailWithTheReason) {
    const ScratchDirectory scratch;
    struct Case {
        std::vector<std::string> arguments;
        // Each of these pieces has to be found in the message. Splitting it leaves out the middle
        // part, whose wording is the system's.
        std::vector<std::string> reasons;
    };
    const std::string absent = (scratch.Path() / "pesecom9.so").string();
    // The same malformed library is tried twice, as listing and reading fail differently:
    // directory reports the entry, and read adds that it calls none of the functions. The
    // misdeclared one gives EAD as an int where acqhost expects a double; calling it through the
    // wrong type would give a meaningless mass.
    const std::vector<Case> cases{
        {{absent, "directory"}, {"acqhost: cannot load " + absent + ": ", "No such file"}},
        {{scratch.RegularFile().string(), "info"}, {"acqhost: cannot load "}},
        {{NO_DIRECTORY_LIBRARY, "read"},
         {"exports no DLLFUNCTIONDIRECTORY: it is not an acquisition library"}},
        {{MALFORMED_LIBRARY, "directory"},
         {"acqhost: entry 0 \"PURE PASCAL double  EAD(int)\" is malformed: more than one space "
          "before the name\n"}},
        {{MALFORMED_LIBRARY, "read"},
         {"is malformed: more than one space before the name\n",
          "the function directory is not sound, so acqhost calls none of its functions"}},
        {{MISDECLARED_LIBRARY, "read"},
         {"acqhost: EAD is declared \"PURE PASCAL int EAD(int)\" in entry 0, but acqhost calls "
          "it as \"PURE PASCAL double EAD(int)\"\n"}},
        {{MISDECLARED_LIBRARY, "channels"}, {"the function directory lists no NEA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const ProcessRun run = RunAcqhost(c.arguments);
        EXPECT_EQ(run.exit_code, 1);
        for (const std::string& reason : c.reasons) {
            EXPECT_THAT(run.standard_error, HasSubstr(reason));
        }
    }
}

// A bad entry is shown and marked, not left out, so that the author of a library can see it in its
// place. The status is still 1.
TEST(AcqhostTest, TheMalformedDirectoryIsStillListed) {
    const ProcessRun run = RunAcqhost({MALFORMED_LIBRARY, "directory"});
    EXPECT_EQ(run.exit_code, 1);
    const std::vector<std::string> lines = Lines(run.standard_output);
    ASSERT_EQ(lines.size(), 3U) << run.standard_output;
    // The two spaces before EAD, the very fault reported, have to be printed as they stand in the
    // directory.
    EXPECT_THAT(lines[0], AllOf(StartsWith(" 0  PURE PASCAL double  EAD(int)"),
                                HasSubstr("(rejected, see below)")));
    // The entry after the rejected one still gets its C++ signature: one bad entry does not stop
    // the others from being read.
    EXPECT_THAT(lines[1], HasSubstr("const char* NEAD(int16_t)"));
}

// The arguments are checked before the library is touched. A script can tell the two kinds of
// failure apart: 2 for a wrong command line, 1 for a library that does not work.
TEST(AcqhostTest, UsageErrorsExitWithTwoAndLoadNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // A value out of range and a value that is no number get different messages: --count 0 and -1
    // are below the least count of 1, "many" is not a number. The last case has two faults, a
    // library that does not exist and an option that info does not take; the option has to be the
    // one reported.
    const std::vector<Case> cases{
        {{}, "no LIBRARY and COMMAND given"},
        {{kPesecom1.path, "weigh"}, "unknown command \"weigh\""},
        {{kPesecom1.path, "read", "--count", "0"}, "--count must be from 1"},
        {{kPesecom1.path, "read", "--count", "-1"}, "--count must be from 1"},
        {{kPesecom1.path, "read", "--count", "many"}, "--count needs a whole number"},
        {{kPesecom1.path, "read", "--interval", "-0.5"}, "--interval must be from 0 to 86400"},
        {{kPesecom1.path, "read", "--interval", "fast"}, "--interval needs a number of seconds"},
        {{kPesecom1.path, "read", "--fast"}, "unknown option \"--fast\""},
        {{"/nonexistent/pesecom1.so", "info", "--csv"}, "--csv is an option of read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessRun run = RunAcqhost(c.arguments);
        EXPECT_EQ(run.exit_code, 2);
        // "cannot load" would mean that acqhost had tried the library before it had checked the
        // command line.
        EXPECT_THAT(run.standard_error, AllOf(StartsWith("acqhost: "), HasSubstr(c.reason),
                                              HasSubstr("Run 'acqhost --help' for the usage."),
                                              Not(HasSubstr("cannot load"))));
        // Errors go to standard error alone, so a script that stores the output does not take a
        // usage message for readings.
        EXPECT_THAT(run.standard_output, IsEmpty());
    }
}

TEST(AcqhostTest, HelpPrintsTheUsage) {
    for (const std::string option : {"--help", "-h"}) {
        const ProcessRun run = RunAcqhost({option});
        EXPECT_EQ(run.exit_code, 0);
        // Only the first three lines are fixed to the letter. Of the rest the options and the
        // heading for the exit status have to be present, so descriptions can be reworded without
        // touching the test.
        EXPECT_THAT(run.standard_output,
                    AllOf(StartsWith("Usage: acqhost [--help] LIBRARY COMMAND [OPTIONS]\n"
                                     "       acqhost ports [--all] [--dev-root DIR] [--sys-root "
                                     "DIR]\n"
                                     "       acqhost plot [--force] CSV [PLOT]\n"),
                          HasSubstr("read [--count N]"), HasSubstr("--decigrams"),
                          HasSubstr("log [--count N | --duration SECONDS]"), HasSubstr("--plot"),
                          HasSubstr("--append"), HasSubstr("--device PATH"),
                          HasSubstr("\nExit status:\n")));
        // Help that was asked for is a result, not an error: it goes to standard output with
        // status 0.
        EXPECT_EQ(run.standard_error, "");
    }
}

TEST(AcqhostTest, VersionAloneAndWithTheLibrarysTitle) {
    // Accepts any three numbers, so a new version does not need a change here.
    const std::regex version(R"(acqhost \(pesecom\) \d+\.\d+\.\d+\n)");
    const ProcessRun alone = RunAcqhost({"--version"});
    EXPECT_EQ(alone.exit_code, 0);
    EXPECT_TRUE(std::regex_match(alone.standard_output, version)) << alone.standard_output;
    const ProcessRun with_library = RunAcqhost({kPesecom2.path, "--version"});
    EXPECT_EQ(with_library.exit_code, 0) << with_library.standard_error;
    // The newline at the start of the expected text makes sure that the library has a line of its
    // own after the version.
    EXPECT_THAT(with_library.standard_output,
                EndsWith("\nlibrary " + kPesecom2.path + ": Sartorius PT600 en Com2:\n"));
}

// A bare name is found where the libraries are installed, then beside acqhost: in a
// build tree, beside it.
TEST(AcqhostTest, ALibraryNamedWithoutAFolderIsFound) {
    // Both spellings have to lead to the same library: the name alone, to which acqhost adds .so,
    // and the file name in full.
    for (const std::string name : {"pesecom1", "pesecom1.so"}) {
        const ProcessRun run = RunAcqhost({name, "info"});
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_THAT(run.standard_output, StartsWith("title: Sartorius PT600 en Com1:\n"));
    }
    const std::string beside = fs::path(ACQHOST_PATH).parent_path().string();
    // The folder is worked out from acqhost's own place: /b/bin gives /b/bin/../lib/pesecom, which
    // becomes /b/lib/pesecom. This works on the text only, so the folder need not exist, and the
    // result has to match what acqhost prints, letter for letter.
    const std::string installed = (fs::path(beside) / ".." / "lib" / "pesecom").lexically_normal();
    const ProcessRun absent = RunAcqhost({"pesecom9", "info"});
    EXPECT_EQ(absent.exit_code, 1);
    EXPECT_EQ(absent.standard_error,
              "acqhost: cannot find the library pesecom9: there is no pesecom9 or pesecom9.so in " +
                  installed + " nor in " + beside +
                  "; give its path (with a folder, ./ for this one) to load another\n");
}

TEST(AcqhostTest, DeviceMapsTheLibrarysOwnPortForTheRun) {
    // One balance serves both libraries: each run is over before the next one starts, so the port
    // is free again.
    BalanceSimProcess balance({"--mass", "42.5"});
    for (const Library& library : {kPesecom1, kPesecom2}) {
        SCOPED_TRACE(library.port);
        // The option wins over the environment.
        const ProcessRun run = RunAcqhost({library.path, "read", "--device", balance.DevicePath()},
                                          {Mapping(library, "/nonexistent/ttyUSB0")});
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_EQ(run.standard_output, "42.50 grammes\n");
        // The mapping to a missing device is not even complained about, because --device replaces
        // it before the port is opened.
        EXPECT_EQ(run.standard_error, "");
    }
    // Here no variable is set at all. The message names --device=/dev/null as the source, so that
    // the user looks for the mistake on the command line and not in the environment.
    const ProcessRun refused =
        RunAcqhost({kPesecom1.path, "log", "--count", "1", "--device", "/dev/null"});
    EXPECT_THAT(refused.standard_error,
                StartsWith("acqhost: COM1 cannot be used: --device=/dev/null: the configured path "
                           "is not a serial device"));
}

TEST(AcqhostTest, TheCommandBeforeTheLibraryGetsTheUsageAndAHint) {
    const ProcessRun run = RunAcqhost({"read", kPesecom1.path, "--count", "2"});
    EXPECT_EQ(run.exit_code, 2);
    // The hint is the user's own command put in order: the library moves to the front, and read
    // --count 2 follows unchanged, ready to be typed.
    EXPECT_EQ(run.standard_error, "acqhost: the LIBRARY comes before the command: acqhost " +
                                      kPesecom1.path +
                                      " read --count 2\n"
                                      "Usage: acqhost [--help] LIBRARY COMMAND [OPTIONS]\n"
                                      "Run 'acqhost --help' for the usage.\n");
}

// On a terminal the readings follow a line that says where they come from.
TEST(AcqhostTest, OnATerminalReadingsFollowALineNamingTheLibraryPortAndDevice) {
    BalanceSimProcess balance({"--mass", "5"});
    for (const std::string command : {"read", "log"}) {
        SCOPED_TRACE(command);
        // Output::Terminal gives acqhost a terminal as its output, which is what makes it print
        // the line; the 20 s have to be written out only because they come before that argument.
        const ProcessRun run = RunAcqhost({kPesecom2.path, command, "--count", "1"},
                                          {Mapping(kPesecom2, balance.DevicePath())},
                                          std::chrono::seconds(20), test::Output::Terminal);
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        // The line names the variable in brackets as the source of the device. Only this beginning
        // is compared, since what follows differs between read and log.
        EXPECT_THAT(
            run.standard_output,
            StartsWith("library " + kPesecom2.path + ", port COM2, device " + balance.DevicePath() +
                       " (PESECOM_COM2), " + test::LineSettingsText() + "\n"));
    }
    // Quiet is quiet.
    const ProcessRun quiet = RunAcqhost({kPesecom2.path, "log", "--count", "1", "--quiet"},
                                        {Mapping(kPesecom2, balance.DevicePath())},
                                        std::chrono::seconds(20), test::Output::Terminal);
    // Even on a terminal, --quiet leaves out the opening line as well as the readings.
    EXPECT_EQ(quiet.standard_output, "");
    // Not on a terminal: the readings alone, for whatever reads them.
    const ProcessRun piped =
        RunAcqhost({kPesecom2.path, "read"}, {Mapping(kPesecom2, balance.DevicePath())});
    EXPECT_EQ(piped.standard_output, "5.00 grammes\n");
}

TEST(AcqhostTest, CtrlCEndsRepeatedReadingsAfterTheReadingUnderWay) {
    BalanceSimProcess balance({"--mass", "123.45"});
    // 1000 readings 0.1 s apart would take at least 100 s, so the run is certain to be under way
    // when Ctrl-C comes.
    AcqhostProcess host({kPesecom1.path, "read", "--count", "1000", "--interval", "0.1"},
                        {Mapping(kPesecom1, balance.DevicePath())});
    ASSERT_TRUE(host.WaitForOutputLines(2, std::chrono::seconds(10)));
    host.Interrupt();
    const ProcessRun run = host.Finish(std::chrono::seconds(10));
    // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(run.exit_code, 130);
    const std::vector<std::string> lines = Lines(run.standard_output);
    EXPECT_GE(lines.size(), 2U);
    EXPECT_LT(lines.size(), 1000U);
    // A reading cut off in the middle or flagged as without reply would show up as a different
    // line.
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "123.45 grammes";
    })) << run.standard_output;
    EXPECT_EQ(run.standard_output.back(), '\n');
    // The number reported has to be the number of lines printed, so the reading that was under way
    // at Ctrl-C is both printed and counted.
    EXPECT_THAT(run.standard_error, EndsWith("acqhost: stopped by Ctrl-C after " +
                                             std::to_string(lines.size()) + " of 1000 readings\n"));
}

}  // namespace
}  // namespace pesecom
