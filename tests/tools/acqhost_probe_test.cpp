// acqhost probe end to end, against a simulated balance set up wrongly in each way it can
// be: the verdict, the exit status, the setting found, and the terminal's settings put
// back as they were found; a device in use refused with its holder named.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/tools/acqhost_process.h"

namespace pesecom::test {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

// Opens only a pseudo-terminal, whatever the simulator printed.
int OpenTerminal(const std::string& path) {
    // A path that cannot be resolved sets the error and gives an empty path, which fails the
    // prefix check, so a missing device ends in the same exception as a real serial port. Links
    // are followed first, so a link to a pseudo-terminal is accepted.
    std::error_code error;
    if (!std::filesystem::canonical(path, error).string().starts_with("/dev/pts/")) {
        throw std::runtime_error("not a pseudo-terminal: " + path);
    }
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier. O_CLOEXEC keeps the descriptor out of the
    // programs the test starts, which would otherwise hold the device too.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    return fd;
}

// The terminal's settings, each field that the probe could change.
struct Settings {
    tcflag_t input = 0;
    tcflag_t output = 0;
    tcflag_t control = 0;
    tcflag_t local = 0;
    // The whole of c_cc, so VMIN and VTIME are compared along with the special characters.
    std::vector<cc_t> characters;
    speed_t input_speed = 0;
    speed_t output_speed = 0;

    // The defaulted comparison takes in each field, including one added later.
    bool operator==(const Settings&) const = default;
};

// The values must stand in the order the fields are declared: the four flag words share one type,
// so two of them swapped would still compile.
Settings SettingsOf(const termios& terminal) {
    return {terminal.c_iflag,
            terminal.c_oflag,
            terminal.c_cflag,
            terminal.c_lflag,
            std::vector<cc_t>(std::begin(terminal.c_cc), std::end(terminal.c_cc)),
            cfgetispeed(&terminal),
            cfgetospeed(&terminal)};
}

// Opens the device just for the reading, so the test holds no descriptor on it while a probe runs.
Settings SettingsOf(const std::string& path) {
    const int fd = OpenTerminal(path);
    termios terminal{};
    tcgetattr(fd, &terminal);
    close(fd);
    return SettingsOf(terminal);
}

// Settings of the test's own on the device side, unlike any the probe sets, so that
// putting them back is seen.
Settings SetOwnSettings(const std::string& path) {
    const int fd = OpenTerminal(path);
    termios terminal{};
    // Starts from the settings in force, so that only the speed, the stop bits, VMIN and VTIME are
    // changed.
    tcgetattr(fd, &terminal);
    cfsetispeed(&terminal, B4800);
    cfsetospeed(&terminal, B4800);
    terminal.c_cflag |= CSTOPB;
    // VMIN and VTIME only show in a comparison of c_cc; 7 is 0.7 s, as VTIME counts tenths of a
    // second.
    terminal.c_cc[VMIN] = 3;
    terminal.c_cc[VTIME] = 7;
    tcsetattr(fd, TCSANOW, &terminal);
    close(fd);
    // Read back from the device instead of returning what was asked for: tcsetattr succeeds when
    // only some of the changes were made, and the later comparison is with what the device holds.
    return SettingsOf(path);
}

// Gives the rest of each matching line, in order and without its newline: "verdict: abc" gives
// "abc". The start must be at the beginning of a line; text with no such line gives an empty list.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with(start)) {
            lines.push_back(line.substr(start.size()));
        }
    }
    return lines;
}

const std::string kSetInterface =
    "set its interface to 1200 baud, 7 data bits, odd parity, 1 stop bit";
// The report writes carriage return and line feed out as backslash sequences, hence the doubled
// backslashes. The reply itself is 16 characters: a sign, five spaces, six for the number, a
// space, the unit, and the two line ends.
const std::string kMassShown = "\"+     123.45 g\\r\\n\"";

// Each wrong setting the simulator plays, side by side: a probe may take some seconds.
TEST(AcqhostProbeTest, EachWrongSettingIsNamedWithWhatToChange) {
    // `balance` holds the simulator's arguments. The texts in `shown` may stand anywhere in the
    // report and in any order, while `verdicts` must be the complete list in its order.
    struct Case {
        std::vector<std::string> balance;
        int exit_code;
        std::vector<std::string> shown;  // lines of the report, each somewhere in it
        std::vector<std::string> verdicts;
    };
    // With no arguments the simulator answers at the library's settings, the one case that exits
    // with 0; each fault found exits with 3. --flood takes milliseconds, so 1000 is reported as
    // every 1.0 s. The labelled reply is 22 characters because "N" and five spaces precede the
    // usual 16. Two faults at once give two verdicts, the line's settings first, as until those
    // are right the other cannot be seen by the library.
    const std::vector<Case> cases{
        {{},
         0,
         {"sent \"o\": " + kMassShown + " came back after ",
          "the library reads 123.45 from it: ok, a mass in grams\n"},
         {"the line works at the library's settings: it reads 123.45 g"}},
        {{"--line", "9600,8N1"},
         3,
         {"sent \"o\": nothing came back in 3.0 s\n",
          "the library reads 777.0 from it: no_reply, nothing came\n",
          "at 9600 baud, 8 data bits, no parity: " + kMassShown + " came back\n"},
         {"the balance answers at 9600 baud, 8 data bits, no parity: " + kSetInterface}},
        {{"--line", "1200,8N1"},
         3,
         {"at 1200 baud, 8 data bits, no parity: " + kMassShown + " came back\n"},
         {"the balance answers at 1200 baud, 8 data bits, no parity: " + kSetInterface}},
        // The libraries' frame with 2 stop bits, at another speed: the speed is all.
        {{"--line", "4800,7O2"},
         3,
         {"at 4800 baud, 7 data bits, odd parity: " + kMassShown + " came back\n"},
         {"the balance answers at 4800 baud, 7 data bits, odd parity: " + kSetInterface}},
        {{"--flood", "1000"},
         3,
         {"2 lines came unasked, one every 1.0 s: " + kMassShown + "\n"},
         {"the balance prints by itself every 1.0 s: set its printing to on command"}},
        {{"--flood", "500", "--line", "2400,8N1"},
         3,
         {"at 2400 baud: " + kMassShown + " came unasked\n"},
         {"the balance prints at 2400 baud: " + kSetInterface,
          "the balance prints by itself every 0.5 s: set its printing to on command"}},
        {{"--reply", "N     +     123.45 g\\r\\n"},
         3,
         {"the library reads 0.0 from it: not_a_mass, not the balance's mass\n"},
         {"the reply is 22 characters with a label before the number: set the output format "
          "to 16 characters"}},
        {{"--reply", "+     123.45 kg\\r\\n"},
         3,
         {"the library reads 123.45 from it: not_grams, a mass in kg\n"},
         {"the balance replies in kg: set its unit to g"}},
        {{"--reply", "+     119.83 kg\\r\\n", "--line", "19200,8N1"},
         3,
         {"at 19200 baud, 8 data bits, no parity: \"+     119.83 kg\\r\\n\" came back\n",
          "the library would read 119.83 from it: not_grams, a mass in kg\n"},
         {"the balance answers at 19200 baud, 8 data bits, no parity: " + kSetInterface,
          "the balance replies in kg: set its unit to g"}},
    };
    // The three vectors share the index of the case. Being declared last, the probes are destroyed
    // first, while their simulators still exist.
    std::vector<std::unique_ptr<BalanceSimProcess>> balances;
    std::vector<Settings> found;
    std::vector<std::unique_ptr<AcqhostProcess>> probes;
    // All the probes are started before any is waited for, so the test takes about as long as its
    // slowest probe, not the sum of them.
    for (const Case& c : cases) {
        balances.push_back(std::make_unique<BalanceSimProcess>(c.balance));
        // Must come before the probe starts: what the probe finds on the device is what it has to
        // put back.
        found.push_back(SetOwnSettings(balances.back()->DevicePath()));
        probes.push_back(std::make_unique<AcqhostProcess>(
            std::vector<std::string>{"probe"},
            std::vector<std::string>{Com1(balances.back()->DevicePath())}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::PrintToString(c.balance));
        // The limit is for this wait; the later probes have been running meanwhile.
        const ProcessRun run = probes[i]->Finish(std::chrono::seconds(60));
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        // The heading names the library's settings in each case, whatever line the simulator was
        // told to play.
        EXPECT_THAT(run.standard_output,
                    HasSubstr("probing " + balances[i]->DevicePath() +
                              " (PESECOM_COM1) at 1200 baud, 7 data bits, odd parity, 1 stop "
                              "bit, the library's settings\n"));
        for (const std::string& line : c.shown) {
            EXPECT_THAT(run.standard_output, HasSubstr(line));
        }
        // Compares the whole list, so an extra, missing or misplaced verdict fails as well as a
        // wrong one.
        EXPECT_EQ(LinesStartingWith(run.standard_output, "verdict: "), c.verdicts)
            << run.standard_output;
        // Read only after the probe has ended, as until then the device may still have the probe's
        // settings.
        EXPECT_EQ(SettingsOf(balances[i]->DevicePath()), found[i]);
    }
}

// Lines printed less often than the first listening lasts: the one that comes after the
// "o" comes late, and the probe listens again.
TEST(AcqhostProbeTest, ABalanceThatPrintsSeldomIsHeardAfterItsLateReply) {
    // One line every 2.5 s can miss a listening of 1.5 s but not one of 4.0 s, which is why both
    // lengths are looked for in the report.
    BalanceSimProcess balance({"--flood", "2500"});
    const ProcessRun run = RunAcqhost({"probe"}, {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 3) << run.standard_error;
    EXPECT_THAT(run.standard_output, HasSubstr("listened 1.5 s without sending: nothing came\n"));
    EXPECT_THAT(run.standard_output, HasSubstr("listened 4.0 s without sending: "));
    const std::vector<std::string> verdicts = LinesStartingWith(run.standard_output, "verdict: ");
    // Stops here on any other count, since the next lines read the first verdict.
    ASSERT_EQ(verdicts.size(), 1U) << run.standard_output;
    // Only the two ends of the verdict are checked; the interval between them is left open, as it
    // depends on when the lines arrive.
    EXPECT_THAT(verdicts[0], ::testing::StartsWith("the balance prints by itself"));
    EXPECT_THAT(verdicts[0], ::testing::EndsWith(": set its printing to on command"));
}

// The bound the help states.
std::chrono::seconds StatedSilenceBound() {
    // Taken from the help itself, so that a changed bound in the help is the one the probe is then
    // measured against.
    const ProcessRun help = RunAcqhost({"--help"});
    std::smatch match;
    // Whitespace of any length is allowed between the words, so the help may wrap the sentence at
    // any of them.
    const std::regex stated(R"(stays\s+silent\s+is\s+given\s+up\s+after\s+at\s+most\s+(\d+)\s+s)");
    if (!std::regex_search(help.standard_output, match, stated)) {
        // A fatal assertion cannot be used in a function that returns a value. The zero returned
        // instead makes the caller's time check fail too.
        ADD_FAILURE() << "the help states no bound for a silent line";
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(std::stoi(match[1].str()));
}

TEST(AcqhostProbeTest, ASilentLineIsTriedAtEverySettingAndGivenUpWithinTheStatedTime) {
    // Asked for before the clock starts, so the run of --help is not counted.
    const std::chrono::seconds bound = StatedSilenceBound();
    BalanceSimProcess balance({"--silent"});
    const Settings found = SetOwnSettings(balance.DevicePath());
    const Clock::time_point start = Clock::now();
    // The limit is raised from the default 20 s, as trying all the settings takes longer than the
    // other runs.
    const ProcessRun run =
        RunAcqhost({"probe", "pesecom1"}, {Com1(balance.DevicePath())}, std::chrono::seconds(90));
    const Clock::duration took = Clock::now() - start;
    EXPECT_EQ(run.exit_code, 3) << run.standard_error;
    EXPECT_THAT(run.standard_output, HasSubstr("tried 41 other settings: nothing came back\n"));
    EXPECT_EQ(LinesStartingWith(run.standard_output, "verdict: "),
              std::vector<std::string>{
                  "nothing came back at any setting: check that the balance is on, the cable (a "
                  "null-modem cable may be needed), and the port"});
    // A line on standard error for each setting tried, as it is not a terminal.
    EXPECT_EQ(LinesStartingWith(run.standard_error, "acqhost: trying ").size(), 41U);
    // The time includes starting and ending the process, not just the probing.
    EXPECT_LE(took, bound);
    EXPECT_EQ(SettingsOf(balance.DevicePath()), found);
}

TEST(AcqhostProbeTest, ADeviceInUseIsRefusedWithItsHolderNamedAndLeftAlone) {
    // Held by the library, in an acqhost log.
    BalanceSimProcess logged({"--mass", "5"});
    // The interval is 0.2 s, so the first line comes soon.
    AcqhostProcess log({PESECOM1_LIBRARY, "log", "--interval", "0.2"}, {Com1(logged.DevicePath())});
    // A line of output shows that the log is under way; a probe started sooner might find the port
    // still free.
    ASSERT_TRUE(log.WaitForOutputLines(1, std::chrono::seconds(10)));
    // These are the settings in force while the log holds the device, so a refused probe that
    // touched them would be seen.
    const Settings logged_settings = SettingsOf(logged.DevicePath());
    const ProcessRun refused = RunAcqhost({"probe"}, {Com1(logged.DevicePath())});
    EXPECT_EQ(refused.exit_code, 1);
    // The pattern must match the whole of standard error. It leaves the process number open, while
    // the second half of the test knows its own and compares the exact text.
    EXPECT_TRUE(std::regex_match(
        refused.standard_error,
        std::regex("acqhost: cannot probe " + logged.DevicePath() +
                   ": another program holds the port: acqhost \\(pid [0-9]+\\); the probe never "
                   "runs on a device in use\n")))
        << refused.standard_error;
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_EQ(SettingsOf(logged.DevicePath()), logged_settings);
    // The log ends with 0 on SIGINT, which also shows that the refused probe did not disturb it.
    log.Interrupt();
    EXPECT_EQ(log.Finish(std::chrono::seconds(10)).exit_code, 0);

    // Held by another program: this test, by a lock of the device as the library takes.
    BalanceSimProcess held({"--mass", "5"});
    const int holder = OpenTerminal(held.DevicePath());
    // The lock belongs to this open descriptor and lasts until it is closed. Without it the probe
    // would go ahead, so a failure ends the test here.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const ProcessRun also_refused = RunAcqhost({"probe", "--device", held.DevicePath()});
    EXPECT_EQ(also_refused.exit_code, 1);
    EXPECT_EQ(also_refused.standard_error,
              "acqhost: cannot probe " + held.DevicePath() +
                  ": another program holds the port: acqhost_test (pid " +
                  std::to_string(getpid()) + "); the probe never runs on a device in use\n");
    // Closed only after the probe has been refused, as closing releases the lock.
    close(holder);
}

TEST(AcqhostProbeTest, AStopSignalEndsTheProbeWithTheSettingsPutBack) {
    BalanceSimProcess balance({"--silent"});
    const Settings found = SetOwnSettings(balance.DevicePath());
    AcqhostProcess probe({"probe", "--device", balance.DevicePath()}, {});
    // Among the other settings by then.
    ASSERT_TRUE(probe.WaitForError("acqhost: trying ", std::chrono::seconds(20)));
    // Sent only once a setting is being tried: a signal before that could find the device
    // unchanged, and the comparison at the end would prove nothing.
    probe.SendSignal(SIGTERM);
    const ProcessRun run = probe.Finish(std::chrono::seconds(10));
    // The usual status for an end by signal: SIGTERM is 15, so 143.
    EXPECT_EQ(run.exit_code, 128 + SIGTERM);
    EXPECT_THAT(run.standard_error,
                HasSubstr("acqhost: stopped by SIGTERM; " + balance.DevicePath() +
                          " has its settings back as they were found\n"));
    // A probe cut short draws no conclusion.
    EXPECT_EQ(LinesStartingWith(run.standard_output, "verdict: "), std::vector<std::string>{});
    EXPECT_EQ(SettingsOf(balance.DevicePath()), found);
}

TEST(AcqhostProbeTest, ThePortToProbeComesFromTheLibrarysNameAndItsMapping) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> settings;
        std::string explanation;
    };
    // With no library named, COM1 is meant. A mapping of COM1 does not serve pesecom2, and the
    // ending .so does not hide the port's number. /dev/null can be opened but is no terminal, so
    // it gets past the mapping and is refused as a device.
    const std::vector<Case> cases{
        {{"probe"},
         {},
         "acqhost: COM1 is not mapped: set PESECOM_COM1 to the serial device's path, or give "
         "--device PATH\n"},
        {{"probe", "pesecom2"},
         {Com1("/dev/null")},
         "acqhost: COM2 is not mapped: set PESECOM_COM2 to the serial device's path, or give "
         "--device PATH\n"},
        {{"probe", "/opt/other.so"},
         {},
         "acqhost: cannot tell which port \"/opt/other.so\" reads from its name (pesecom1 "
         "reads COM1, pesecom2 COM2): give --device PATH\n"},
        {{"probe", "pesecom1.so"},
         {Com1("/dev/null")},
         "acqhost: cannot probe /dev/null: the configured path is not a serial device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProcessRun run = RunAcqhost(c.arguments, c.settings);
        // A probe that could not be made exits with 1, apart from the 3 of a probe that found a
        // fault.
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.standard_error, c.explanation);
        EXPECT_EQ(run.standard_output, "");
    }
}

}  // namespace
}  // namespace pesecom::test
