// acqhost ports: the device search over a folder laid out as /dev is, and the report,
// with every kind of refusal a user can meet.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/comm.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/sysfs_fixture.h"
#include "tools/acqhost/ports/ports_report.h"
#include "tools/acqhost/ports/serial_ports.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom::acqhost {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Keeps the order of the devices, so that one matcher can check both which were found and how they
// were sorted.
std::vector<std::string> Paths(const std::vector<SerialDevice>& devices) {
    std::vector<std::string> paths;
    paths.reserve(devices.size());
    for (const SerialDevice& device : devices) {
        paths.push_back(device.path);
    }
    return paths;
}

TEST(SerialPortsTest, StableNamesFirstThenEachKindByNumber) {
    const ScratchDirectory scratch;
    const fs::path& root = scratch.Path();
    // Both must outlive the search, because the links made below point at their device paths.
    const PseudoTerminal adapter;
    const PseudoTerminal modem;
    ASSERT_TRUE(adapter.Opened() && modem.Opened());
    fs::create_directories(root / "serial" / "by-id");
    fs::create_symlink(adapter.DevicePath(), root / "ttyUSB0");
    fs::create_symlink(modem.DevicePath(), root / "ttyACM0");
    // The target is relative to by-id, so two steps up lead back to root. It names ttyUSB0, itself
    // a link to the pseudo-terminal, which gives a chain of two links.
    fs::create_symlink("../../ttyUSB0", root / "serial/by-id/usb-Maker_Adapter_42-if00-port0");
    fs::create_symlink("../../ttyACM0", root / "serial/by-id/usb-Maker_Modem_7-if00");
    // No ttyUSB9 is created, so this link dangles. It must still be listed, with its facts saying
    // that nothing is there.
    fs::create_symlink("../../ttyUSB9", root / "serial/by-id/usb-Gone_Adapter-if00-port0");
    // ttyS10 comes before ttyS2 as text, so only a comparison by number gives 0, 2, 10. The last
    // four must be passed over: no number, a letter instead of one, no known prefix, and a letter
    // after the number.
    for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB", "ttyUSBx", "tty0", "ttyACM1a"}) {
        ASSERT_TRUE(std::ofstream(root / name).good());
    }

    // The sysfs folder named here is not created, so the search has to manage without it.
    const std::vector<SerialDevice> devices =
        FindSerialDevices(root.string(), (root / "no-sysfs").string());
    const std::string r = root.string() + "/";
    // Stable names are sorted as text, then come ttyUSB, ttyACM and ttyS. The kinds keep this
    // fixed order, since sorting the paths alone would put ttyACM0 ahead of ttyUSB0.
    EXPECT_THAT(Paths(devices),
                ::testing::ElementsAre(r + "serial/by-id/usb-Gone_Adapter-if00-port0",
                                       r + "serial/by-id/usb-Maker_Adapter_42-if00-port0",
                                       r + "serial/by-id/usb-Maker_Modem_7-if00", r + "ttyUSB0",
                                       r + "ttyACM0", r + "ttyS0", r + "ttyS2", r + "ttyS10"));
    // The matcher above does not stop the test when it fails, so the size is asserted before the
    // list is indexed.
    ASSERT_EQ(devices.size(), 8U);
    EXPECT_EQ(devices[0].kind, SerialKind::StableName);
    // The relative target is turned into a full path even though nothing exists there. For the
    // next entry it stops at ttyUSB0 and does not go on to the pseudo-terminal behind it.
    EXPECT_EQ(devices[0].points_at, r + "ttyUSB9");
    EXPECT_FALSE(devices[0].facts.exists);
    EXPECT_EQ(devices[1].points_at, r + "ttyUSB0");
    EXPECT_TRUE(devices[1].facts.character_device);
    // A stable name and its device are one file.
    EXPECT_EQ(devices[1].facts.identity, devices[3].facts.identity);
    // Index 2 is the modem's stable name and index 3 is ttyUSB0. They lead to different
    // pseudo-terminals, so their identities must differ.
    EXPECT_NE(devices[2].facts.identity, devices[3].facts.identity);
    EXPECT_EQ(devices[3].kind, SerialKind::UsbSerial);
    EXPECT_EQ(devices[4].kind, SerialKind::UsbModem);
    EXPECT_EQ(devices[5].kind, SerialKind::BuiltIn);
    // ttyS0 is an ordinary file here: its name is enough to get it listed, and the facts record
    // that it is no character device.
    EXPECT_TRUE(devices[5].facts.exists);
    EXPECT_FALSE(devices[5].facts.character_device);
    // Without a word from sysfs a port is taken to be there.
    EXPECT_TRUE(devices[5].hardware);
}

// What sysfs says of each device: whether a built-in port has a UART behind it, which
// USB device an adapter is, whether a character device is a terminal at all.
TEST(SerialPortsTest, SysfsTellsWhatIsBehindEachDevice) {
    const ScratchDirectory scratch;
    const fs::path dev = scratch.Path() / "dev";
    test::SysfsFixture sys(scratch.Path() / "sys");
    // Owns the terminals until the test ends, so that the links to them stay valid while the
    // devices are looked at.
    std::vector<std::unique_ptr<PseudoTerminal>> terminals;
    // ASSERT_TRUE returns from the lambda only, which is why the lambda returns nothing. A failure
    // inside it marks the test as failed but does not end it.
    const auto terminal_at = [&](const std::string& name) {
        terminals.push_back(std::make_unique<PseudoTerminal>());
        ASSERT_TRUE(terminals.back()->Opened());
        fs::create_symlink(terminals.back()->DevicePath(), dev / name);
    };
    fs::create_directories(dev / "serial" / "by-id");
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB0", "ttyACM0"}) {
        terminal_at(name);
    }
    // ttyS3 gets the same sysfs entry as ttyS0 below, so apart from the name only its target,
    // /dev/null, sets the two apart.
    fs::create_symlink("/dev/null", dev / "ttyS3");
    fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
    // The second argument decides the outcome for a built-in port: with 4 the port counts as
    // hardware, with 0 as ttyS1 has it does not.
    sys.BuiltInPort("ttyS0", 4);
    sys.BuiltInPort("ttyS1", 0);
    sys.PlatformPort("ttyS2");
    sys.BuiltInPort("ttyS3", 4);
    sys.UsbTerminal("ttyUSB0", UsbFacts{"0403", "6001", "A1B2", "FT232R USB UART"});
    // This device reports no serial number, which must come back as an empty string beside the
    // other facts instead of dropping them all.
    sys.UsbTerminal("ttyACM0", UsbFacts{"2341", "0043", "", "Uno"});

    const std::vector<SerialDevice> devices = FindSerialDevices(dev.string(), sys.Root().string());
    // The order fixes the indexes used below: 0 is the stable name, 1 ttyUSB0, 2 ttyACM0, and 3 to
    // 6 are ttyS0 to ttyS3.
    ASSERT_EQ(devices.size(), 7U);
    const SerialDevice& adapter = devices[1];
    EXPECT_EQ(adapter.path, (dev / "ttyUSB0").string());
    ASSERT_TRUE(adapter.usb.has_value());
    EXPECT_EQ(adapter.usb->vendor_id, "0403");
    EXPECT_EQ(adapter.usb->product_id, "6001");
    EXPECT_EQ(adapter.usb->serial, "A1B2");
    EXPECT_EQ(adapter.usb->product, "FT232R USB UART");
    const SerialDevice& modem = devices[2];
    ASSERT_TRUE(modem.usb.has_value());
    EXPECT_EQ(modem.usb->vendor_id, "2341");
    EXPECT_EQ(modem.usb->serial, "");
    EXPECT_EQ(modem.usb->product, "Uno");
    EXPECT_TRUE(devices[3].hardware);   // ttyS0: a UART
    EXPECT_FALSE(devices[4].hardware);  // ttyS1: none
    EXPECT_FALSE(devices[5].hardware);  // ttyS2: a placeholder on the platform bus
    EXPECT_TRUE(devices[3].facts.terminal);
    // /dev/null is a character device, not a terminal.
    EXPECT_TRUE(devices[6].facts.character_device);
    EXPECT_FALSE(devices[6].facts.terminal);
}

// An empty by-id folder, a terminal name that is not a serial one, and a folder that does not
// exist all give an empty list, not an error.
TEST(SerialPortsTest, AFolderWithoutSerialNamesHasNoDevices) {
    const ScratchDirectory scratch;
    fs::create_directories(scratch.Path() / "serial" / "by-id");
    ASSERT_TRUE(std::ofstream(scratch.Path() / "tty1").good());
    const std::string sys = (scratch.Path() / "sys").string();
    EXPECT_THAT(FindSerialDevices(scratch.Path().string(), sys), IsEmpty());
    EXPECT_THAT(FindSerialDevices((scratch.Path() / "absent").string(), sys), IsEmpty());
}

TEST(SerialPortsTest, AFileThisUserMayNotUseIsSeenAsSuch) {
    // The superuser may read and write a file whatever its mode, so the check for may_read_write
    // could not hold.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    const ScratchDirectory scratch;
    // Mode 0 takes the access bits from owner and group alike, so even the file's own creator is
    // refused.
    ASSERT_EQ(chmod(scratch.RegularFile().c_str(), 0), 0);
    const DeviceFacts facts = LookAt(scratch.RegularFile().string(), "/sys");
    EXPECT_TRUE(facts.exists);
    EXPECT_FALSE(facts.may_read_write);
    EXPECT_FALSE(facts.group_may_read_write);
    // A new file normally takes its creator's effective group, so the expected name is looked up
    // from getegid().
    const group* own = getgrgid(getegid());
    // getgrgid gives null when the group has no entry, and the name is read from the result on the
    // next line.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(facts.group, own->gr_name);
    // Membership is judged apart from the mode: the user is in the group although the group may do
    // nothing with the file.
    EXPECT_EQ(facts.membership, Membership::Member);
}

// A terminal as LookAt describes one; `id` tells files apart.
DeviceFacts Device(uint64_t id, bool may_read_write = true,
                   Membership membership = Membership::NotMember) {
    // Only id varies in the identity, so two calls with the same id describe one file. The report
    // relies on this to link a mapping to a listed device whose path differs.
    DeviceFacts facts{true, true, may_read_write, FileIdentity{1, id}, "dialout", true, membership};
    facts.terminal = true;
    return facts;
}

// The setting's name is built from the port, "COM1" giving "PESECOM_COM1", and the facts stay at
// their defaults because there is no path to look at.
PortMapping Unmapped(const std::string& port) {
    return PortMapping{
        port, CommDiagnosis{"PESECOM_" + port, "", kCommNotMapped, 0, std::nullopt}, {}};
}

// An error of 0 makes a usable mapping. The facts are passed in separately, so a test must give
// the same id here and in the device list when both mean one file.
PortMapping Mapped(const std::string& port, const std::string& path, const DeviceFacts& facts,
                   int16_t error = 0) {
    return PortMapping{port, CommDiagnosis{"PESECOM_" + port, path, error, 0, std::nullopt}, facts};
}

TEST(PortsReportTest, DevicesAreListedWithTheMappingsThatNameThem) {
    // The first two entries share id 5, as a stable name and its target do.
    const std::vector<SerialDevice> devices{
        {"/dev/serial/by-id/usb-FTDI_A1-if00-port0", SerialKind::StableName, "/dev/ttyUSB0",
         Device(5)},
        {"/dev/ttyUSB0", SerialKind::UsbSerial, "", Device(5)},
        {"/dev/ttyACM0", SerialKind::UsbModem, "", Device(6)},
        {"/dev/ttyS10", SerialKind::BuiltIn, "", Device(7)},
    };
    const std::vector<PortMapping> mappings{
        Mapped("COM1", "/dev/serial/by-id/usb-FTDI_A1-if00-port0", Device(5)),
        Mapped("COM2", "/dev/pts/4", Device(9))};
    // COM1 marks both lines with id 5, though it names only one of the paths, while id 9 matches
    // none and so is called a terminal outside the list. Each file gets one line to paste: id 5 by
    // its stable name, which comes first, then ttyACM0. The built-in port gets none. Paths without
    // an arrow are padded to the longest of them, so ttyS10 is followed by three spaces and not
    // two.
    EXPECT_EQ(PortsReport("/dev", devices, mappings, false),
              "Serial devices under /dev:\n"
              "  /dev/serial/by-id/usb-FTDI_A1-if00-port0 -> /dev/ttyUSB0  [PESECOM_COM1]\n"
              "  /dev/ttyUSB0  USB serial adapter  [PESECOM_COM1]\n"
              "  /dev/ttyACM0  USB serial device (modem class)\n"
              "  /dev/ttyS10   built-in serial port\n"
              "Built-in ports are there whether or not anything is attached to them.\n"
              "\n"
              "PESECOM_COM1=/dev/serial/by-id/usb-FTDI_A1-if00-port0: COM1 (pesecom1) looks "
              "usable; it is marked above\n"
              "PESECOM_COM2=/dev/pts/4: COM2 (pesecom2) looks usable; it is a terminal that is "
              "not among the serial devices above (a simulated balance's, for instance)\n"
              "\n"
              "To read the balance on an adapter through pesecom1, paste its line (PESECOM_COM2 "
              "for pesecom2):\n"
              "    export PESECOM_COM1=/dev/serial/by-id/usb-FTDI_A1-if00-port0\n"
              "    export PESECOM_COM1=/dev/ttyACM0\n");
}

// The hardware flag is set after construction because it is not among the leading fields given
// here. Left alone it counts as present, as for ttyS10 in the test above.
SerialDevice BuiltIn(const std::string& path, uint64_t id, bool hardware) {
    SerialDevice port{path, SerialKind::BuiltIn, "", Device(id)};
    port.hardware = hardware;
    return port;
}

// The kernel keeps ttyS names for ports the machine does not have: they are counted,
// and --all or a mapping shows them.
TEST(PortsReportTest, BuiltInPortsWithoutHardwareAreLeftOutUnlessAskedFor) {
    // One port of the four has hardware, so the short report shows ttyS0 and counts the other
    // three.
    const std::vector<SerialDevice> devices{
        BuiltIn("/dev/ttyS0", 1, true), BuiltIn("/dev/ttyS1", 2, false),
        BuiltIn("/dev/ttyS2", 3, false), BuiltIn("/dev/ttyS3", 4, false)};
    const std::vector<PortMapping> unmapped{Unmapped("COM1"), Unmapped("COM2")};
    const std::string report = PortsReport("/dev", devices, unmapped, false);
    EXPECT_THAT(report, HasSubstr("Serial devices under /dev:\n"
                                  "  /dev/ttyS0  built-in serial port\n"
                                  "Built-in ports are there whether or not anything is attached "
                                  "to them.\n"
                                  "3 built-in ports with no hardware behind them left out: "
                                  "'acqhost ports --all' lists them.\n"));
    // The last argument is what --all stands for. The ports are then listed with a mark, in place
    // of being counted.
    EXPECT_THAT(PortsReport("/dev", devices, unmapped, true),
                HasSubstr("  /dev/ttyS0  built-in serial port\n"
                          "  /dev/ttyS1  built-in serial port  [no hardware]\n"
                          "  /dev/ttyS2  built-in serial port  [no hardware]\n"
                          "  /dev/ttyS3  built-in serial port  [no hardware]\n"));
    // Id 3 ties the mapping to ttyS2, which brings that line back with both marks and lowers the
    // count from 3 to 2.
    const std::string mapped = PortsReport(
        "/dev", devices, {Mapped("COM1", "/dev/ttyS2", Device(3)), Unmapped("COM2")}, false);
    EXPECT_THAT(mapped, HasSubstr("  /dev/ttyS2  built-in serial port  [no hardware]  "
                                  "[PESECOM_COM1]\n"
                                  "Built-in ports are there whether or not anything is attached "
                                  "to them.\n"
                                  "2 built-in ports with no hardware behind them left out"));
    // When the only device is one that is left out, the report opens as if none were found but
    // still counts it, with the singular wording for 1.
    const std::string none = PortsReport("/dev", {devices[1]}, unmapped, false);
    EXPECT_THAT(none, StartsWith("No serial devices under /dev ("));
    EXPECT_THAT(none, HasSubstr("\n1 built-in port with no hardware behind it left out: "));
}

TEST(PortsReportTest, AdaptersShowTheirUsbDeviceAndHeldOnesWhoHoldsThem) {
    SerialDevice adapter{"/dev/ttyUSB0", SerialKind::UsbSerial, "", Device(5)};
    // Printed as vendor:product, then the product name, then the serial number, separated by
    // commas.
    adapter.usb = UsbFacts{"0403", "6001", "A1B2C3", "FT232R USB UART"};
    SerialDevice modem{"/dev/ttyACM0", SerialKind::UsbModem, "", Device(6)};
    // The empty serial must drop the word "serial" along with its comma. The product name is the
    // device's own text, so its escape byte has to be shown as \x1b.
    modem.usb = UsbFacts{"2341", "0043", "", "Uno\x1b[2J"};
    modem.facts.holder = LockHolder{4242, "minicom"};
    SerialDevice other{"/dev/ttyUSB1", SerialKind::UsbSerial, "", Device(7)};
    // Pid 0 with an empty name says that the port is held but not by whom, so the line can only
    // speak of another program.
    other.facts.holder = LockHolder{0, ""};
    const std::string report =
        PortsReport("/dev", {adapter, modem, other}, {Unmapped("COM1"), Unmapped("COM2")}, false);
    EXPECT_THAT(report, HasSubstr("  /dev/ttyUSB0  USB serial adapter 0403:6001, FT232R USB UART, "
                                  "serial A1B2C3\n"));
    EXPECT_THAT(report, HasSubstr("  /dev/ttyACM0  USB serial device (modem class) 2341:0043, "
                                  "Uno\\x1b[2J  [held by minicom (pid 4242)]\n"));
    EXPECT_THAT(report,
                HasSubstr("  /dev/ttyUSB1  USB serial adapter  [held by another program]\n"));
    // Only the adapter nobody holds gets a line to paste.
    EXPECT_THAT(report, EndsWith("):\n    export PESECOM_COM1=/dev/ttyUSB0\n"));
}

TEST(PortsReportTest, NoDevicesAndNoMappings) {
    // The whole text is compared, which also proves that no lines to paste follow when there is no
    // adapter to offer.
    EXPECT_EQ(PortsReport("/dev", {}, {Unmapped("COM1"), Unmapped("COM2")}, false),
              "No serial devices under /dev (none of serial/by-id/*, ttyUSB*, ttyACM*, ttyS*). "
              "Plug in the balance's serial adapter and run 'acqhost ports' again.\n"
              "\n"
              "PESECOM_COM1 is not set, so COM1 (pesecom1) has no device: set it to the serial "
              "device's path; a /dev/serial/by-id name stays the same when the adapter is "
              "plugged in again\n"
              "PESECOM_COM2 is not set, so COM2 (pesecom2) has no device: set it to the serial "
              "device's path; a /dev/serial/by-id name stays the same when the adapter is "
              "plugged in again\n");
}

TEST(PortsReportTest, ADeviceThatCannotBeUsedIsFlaggedAndTheMappingSaysWhy) {
    // Identity and access stay those of a good terminal, so only the kind of file can be what gets
    // it flagged.
    DeviceFacts regular_file = Device(3);
    regular_file.character_device = false;
    regular_file.terminal = false;
    // A character device that is no terminal, as /dev/null.
    DeviceFacts null_device = Device(4);
    null_device.terminal = false;
    // Three ways to be unusable: a link to nothing, an ordinary file, and a character device that
    // is no terminal. The last two share one mark.
    const std::vector<SerialDevice> devices{
        {"/x/serial/by-id/usb-Gone-port0", SerialKind::StableName, "/x/ttyUSB3", DeviceFacts{}},
        {"/x/ttyS0", SerialKind::BuiltIn, "", regular_file},
        {"/x/ttyS1", SerialKind::BuiltIn, "", null_device}};
    // COM2 and the dangling stable name both carry default facts, hence equal identities. The line
    // for the stable name must still end without a COM2 mark, so two files that do not exist do
    // not count as one.
    const std::string report =
        PortsReport("/x", devices,
                    {Mapped("COM1", "/x/ttyS0", regular_file, kCommNotTty),
                     Mapped("COM2", "/x/ttyUSB3", DeviceFacts{}, kCommAbsent)},
                    false);
    EXPECT_THAT(report, HasSubstr("  /x/serial/by-id/usb-Gone-port0 -> /x/ttyUSB3  [leads "
                                  "nowhere]\n"));
    EXPECT_THAT(report, HasSubstr("  /x/ttyS0  built-in serial port  [not a serial device]  "
                                  "[PESECOM_COM1]\n"));
    // ttyS1 is flagged from its facts alone, as no mapping names it.
    EXPECT_THAT(report, HasSubstr("  /x/ttyS1  built-in serial port  [not a serial device]\n"));
    EXPECT_THAT(report, HasSubstr("PESECOM_COM1=/x/ttyS0: COM1 (pesecom1) cannot be used: the "
                                  "configured path is not a serial device\n"));
    EXPECT_THAT(report, HasSubstr("PESECOM_COM2=/x/ttyUSB3: COM2 (pesecom2) cannot be used: the "
                                  "configured device does not exist"));
    // Advice about access is for devices that refuse the user, and would mislead where the device
    // is missing or of the wrong kind.
    EXPECT_THAT(report, Not(HasSubstr("You may not")));
}

TEST(PortsReportTest, ARefusedDeviceIsExplainedWithWhatToDo) {
    struct Case {
        Membership membership;
        bool group_may_read_write;
        std::string explanation;
    };
    // The group's own access is weighed before membership: in the last row the user is not a
    // member either, but joining would not help, so the usermod line must not appear.
    const std::vector<Case> cases{
        {Membership::NotMember, true,
         "You may not read and write /dev/ttyUSB0 and /dev/ttyACM0: they belong to the group "
         "dialout, which you are not in. Join it, then log out and in again:\n"
         "    sudo usermod -aG dialout \"$USER\"\n"},
        {Membership::FromNextLogin, true,
         "You may not read and write /dev/ttyUSB0 and /dev/ttyACM0 yet: they belong to the "
         "group dialout, which your account joined after this login began. Log out and in "
         "again.\n"},
        {Membership::Member, true,
         "You may not read and write /dev/ttyUSB0 and /dev/ttyACM0, although they belong to "
         "the group dialout and you are in it. Ask the machine's administrator for access.\n"},
        {Membership::NotMember, false,
         "You may not read and write /dev/ttyUSB0 and /dev/ttyACM0: only their owner may, not "
         "the group dialout. Ask the machine's administrator for access.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.explanation);
        // The facts are those of a good terminal except for access, and each row changes only the
        // membership and what the group may do.
        DeviceFacts refused = Device(5, false, c.membership);
        refused.group_may_read_write = c.group_may_read_write;
        DeviceFacts modem = refused;
        // A second identity makes this a separate device. With two refused, the advice joins the
        // paths with "and" and speaks of them in the plural.
        modem.identity = FileIdentity{1, 6};
        const std::vector<SerialDevice> devices{
            {"/dev/ttyUSB0", SerialKind::UsbSerial, "", refused},
            {"/dev/ttyACM0", SerialKind::UsbModem, "", modem}};
        const std::string report = PortsReport(
            "/dev", devices,
            {Mapped("COM1", "/dev/ttyUSB0", refused, kCommDenied), Unmapped("COM2")}, false);
        // The mark for the state of the device comes before the mark for the mapping.
        EXPECT_THAT(report, HasSubstr("  /dev/ttyUSB0  USB serial adapter  [no access]  "
                                      "[PESECOM_COM1]\n"));
        EXPECT_THAT(report, HasSubstr("PESECOM_COM1=/dev/ttyUSB0: COM1 (pesecom1) cannot be used: "
                                      "permission denied"));
        // Said once, naming each device once, even though COM1 names one of them too.
        EXPECT_TRUE(report.ends_with("\n\n" + c.explanation)) << report;
    }
}

TEST(PortsReportTest, ARefusedMappedDeviceOutsideTheListIsExplainedToo) {
    // The group is changed from the helper's "dialout" to show that the advice and its command
    // take the name from the facts.
    DeviceFacts refused = Device(8, false);
    refused.group = "uucp";
    // The device list is empty, so the refused path can only come from the mapping. Searching the
    // listed devices alone would leave this user without the advice.
    const std::string report = PortsReport(
        "/dev", {}, {Mapped("COM1", "/srv/balance", refused, kCommDenied), Unmapped("COM2")},
        false);
    // One device calls for the singular, "it belongs", and the advice has to be the last thing in
    // the report.
    EXPECT_TRUE(
        report.ends_with("You may not read and write /srv/balance: it belongs to the "
                         "group uucp, which you are not in. Join it, then log out and "
                         "in again:\n    sudo usermod -aG uucp \"$USER\"\n"))
        << report;
}

}  // namespace
}  // namespace pesecom::acqhost
