// Finding a library's port in its title, and what the user is told about it.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/comm.h"
#include "tools/acqhost/ports/port_notice.h"

namespace pesecom::acqhost {
namespace {

using ::testing::HasSubstr;

// A name counts only when "com", in either case, is followed by digits and a colon, and it comes
// back in upper case. "Com1" lacks the colon, "Com:" the digits, and in "Comx1:" a letter stands
// between, so those three give no port.
TEST(PortNoticeTest, ThePortIsTheLastComNameInTheTitle) {
    struct Case {
        std::string_view title;
        std::optional<std::string> port;
    };
    const std::vector<Case> cases{
        {"Sartorius PT600 en Com1:", "COM1"},
        {"Sartorius PT600 en Com2:", "COM2"},
        {"balance on com12:", "COM12"},
        {"COM1: then COM2:", "COM2"},
        {"Com1", std::nullopt},
        {"Com: port", std::nullopt},
        {"Comx1:", std::nullopt},
        {"Sartorius PT600", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(PortNameInTitle(c.title), c.port);
    }
}

TEST(PortNoticeTest, AUsablePortNeedsNoNotice) {
    // The fields are, in order, the setting's name, the device path, the comm error, an errno
    // value and the lock holder. An error of 0 is what makes a diagnosis usable.
    const CommDiagnosis usable{"PESECOM_COM1", "/dev/pts/7", 0, 0, std::nullopt};
    EXPECT_EQ(PortNotice("COM1", usable, "777.0"), std::nullopt);
}

TEST(PortNoticeTest, AnUnmappedPortIsExplainedWithTheSettingToMake) {
    // An unset mapping has an empty path, so the notice takes its example path from its own text
    // and only the setting's name from the diagnosis.
    const CommDiagnosis unmapped{"PESECOM_COM1", "", kCommNotMapped, 0, std::nullopt};
    EXPECT_EQ(PortNotice("COM1", unmapped, "777.0"),
              "COM1 is not mapped: set PESECOM_COM1 to the serial device's path, e.g. "
              "PESECOM_COM1=/dev/ttyUSB0; readings will answer 777.0");
}

TEST(PortNoticeTest, AnUnusableDeviceIsNamedWithTheReason) {
    struct Case {
        int16_t error;
        std::string_view reason;
    };
    for (const Case& c :
         {Case{kCommAbsent, "does not exist"}, Case{kCommNotTty, "not a serial device"},
          Case{kCommDenied, "permission denied"}}) {
        // The errno field stays 0 here, so the reason has to come from the comm error alone. The
        // last argument of PortNotice is copied into the text as given, here "7770" without a
        // decimal point.
        const CommDiagnosis unusable{"PESECOM_COM2", "/tmp/x/ttyUSB9", c.error, 0, std::nullopt};
        const std::optional<std::string> notice = PortNotice("COM2", unusable, "7770");
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(notice.has_value());
        EXPECT_THAT(*notice, HasSubstr("COM2 cannot be used: PESECOM_COM2=/tmp/x/ttyUSB9: "));
        EXPECT_THAT(*notice, HasSubstr(std::string(c.reason)));
        EXPECT_THAT(*notice, HasSubstr("; readings will answer 7770"));
    }
}

TEST(PortNoticeTest, TheReasonIsAsPreciseAsTheLookAtTheDeviceAllows) {
    struct Case {
        CommDiagnosis diagnosis;
        std::string_view problem;
    };
    // kCommAbsent covers three rows that only errno tells apart: ELOOP, ENAMETOOLONG and ENOENT.
    // For kCommBusy the holder decides: pid 0 with an empty name means nobody can be named, so the
    // colon and the name are dropped.
    const std::vector<Case> cases{
        {{"PESECOM_COM1", "/x/loop", kCommAbsent, ELOOP, std::nullopt},
         "the configured path has too many levels of symbolic links (a link that leads back to "
         "itself?)"},
        {{"PESECOM_COM1", "/x/long", kCommAbsent, ENAMETOOLONG, std::nullopt},
         "the configured path is too long"},
        {{"PESECOM_COM1", "/x/gone", kCommAbsent, ENOENT, std::nullopt},
         "the configured device does not exist: check the path and that the adapter is plugged "
         "in"},
        {{"PESECOM_COM1", "/dev/ttyUSB0", kCommBusy, 0, LockHolder{4242, "minicom"}},
         "another program holds the port: minicom (pid 4242)"},
        {{"PESECOM_COM1", "/dev/ttyUSB0", kCommBusy, 0, LockHolder{0, ""}},
         "another program holds the port"},
        {{"PESECOM_COM1", "/dev/null", kCommNotTty, 0, std::nullopt},
         "the configured path is not a serial device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        // DeviceProblem gives the bare reason, and PortNotice must wrap exactly that text, so both
        // are checked against the same string.
        EXPECT_EQ(DeviceProblem(c.diagnosis), c.problem);
        EXPECT_EQ(PortNotice("COM1", c.diagnosis, "777.0"),
                  "COM1 cannot be used: PESECOM_COM1=" + c.diagnosis.device_path + ": " +
                      std::string(c.problem) + "; readings will answer 777.0");
    }
}

TEST(PortNoticeTest, ControlCharactersOfAPathAreShownEscaped) {
    // The newline and the escape byte must come out as the visible texts \n and \x1b, while the
    // printable "[2J" stays as it is. A raw escape sequence would otherwise act on the user's
    // terminal.
    const CommDiagnosis odd{"PESECOM_COM1", "/tmp/x\n\x1b[2J", kCommAbsent, ENOENT, std::nullopt};
    EXPECT_THAT(PortNotice("COM1", odd, "777.0").value(),
                HasSubstr("PESECOM_COM1=/tmp/x\\n\\x1b[2J: the configured device"));
}

// A command name is any program's choice: shown escaped, as a path is.
TEST(PortNoticeTest, TheProcessesThatHaveADeviceOpenAreListedWithTheirNamesEscaped) {
    // An empty name becomes "a program" but the pid is still given, unlike a holder with pid 0,
    // about whom nothing is said.
    EXPECT_EQ(
        ProcessesText({LockHolder{41, "cat"}, LockHolder{42, "x\x1b[2J"}, LockHolder{43, ""}}),
        "cat (pid 41), x\\x1b[2J (pid 42), a program (pid 43)");
}

// The balance's likely causes only when nothing else named them (a library without a
// trace, whose reply acqhost cannot tell); the probe as the next step always.
TEST(PortNoticeTest, NoReplyOnAUsablePortNamesTheProbeAndTheCausesOnlyWhenAsked) {
    // The same kind of diagnosis for which PortNotice stays silent, since its error is 0.
    const CommDiagnosis usable{"PESECOM_COM1", "/dev/ttyUSB0", 0, 0, std::nullopt};
    const std::string start =
        "COM1's device PESECOM_COM1=/dev/ttyUSB0 looks fine, but no reading has had a reply";
    const std::string next = "; 'acqhost probe pesecom1' tries the line and says what to change";
    // The last argument only inserts the causes between start and next, so both calls share their
    // beginning and their end.
    EXPECT_EQ(SilenceNotice("COM1", usable, "acqhost probe pesecom1", false), start + next);
    EXPECT_EQ(SilenceNotice("COM1", usable, "acqhost probe pesecom1", true),
              start +
                  ": the balance may be off, its cable loose or a straight one where a "
                  "null-modem cable is needed, or its interface set to other than 1200 baud 7O1" +
                  next);
}

TEST(PortNoticeTest, APortOutsideTheKnownOnesIsSaidToBeUnchecked) {
    // With no setting or path to quote, the text rests on the port name alone. The reading passed
    // in is left out too, unlike in the notices above.
    const CommDiagnosis unknown{"", "", kCommBadName, 0, std::nullopt};
    EXPECT_EQ(PortNotice("COM3", unknown, "777.0"),
              "COM3 is not a port acqhost can check (it knows COM1 and COM2)");
}

}  // namespace
}  // namespace pesecom::acqhost
