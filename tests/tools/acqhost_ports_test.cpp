// acqhost ports: the device search over a folder laid out as /dev is, and the report,
// with every kind of refusal a user can meet.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/comm.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"
#include "tools/acqhost/ports_report.h"
#include "tools/acqhost/serial_ports.h"

namespace pesecom::acqhost {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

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
    const PseudoTerminal adapter;
    const PseudoTerminal modem;
    ASSERT_TRUE(adapter.Opened() && modem.Opened());
    fs::create_directories(root / "serial" / "by-id");
    fs::create_symlink(adapter.SlavePath(), root / "ttyUSB0");
    fs::create_symlink(modem.SlavePath(), root / "ttyACM0");
    fs::create_symlink("../../ttyUSB0", root / "serial/by-id/usb-Maker_Adapter_42-if00-port0");
    fs::create_symlink("../../ttyACM0", root / "serial/by-id/usb-Maker_Modem_7-if00");
    fs::create_symlink("../../ttyUSB9", root / "serial/by-id/usb-Gone_Adapter-if00-port0");
    for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB", "ttyUSBx", "tty0", "ttyACM1a"}) {
        ASSERT_TRUE(std::ofstream(root / name).good());
    }

    const std::vector<SerialDevice> devices = FindSerialDevices(root.string());
    const std::string r = root.string() + "/";
    EXPECT_THAT(Paths(devices),
                ::testing::ElementsAre(r + "serial/by-id/usb-Gone_Adapter-if00-port0",
                                       r + "serial/by-id/usb-Maker_Adapter_42-if00-port0",
                                       r + "serial/by-id/usb-Maker_Modem_7-if00", r + "ttyUSB0",
                                       r + "ttyACM0", r + "ttyS0", r + "ttyS2", r + "ttyS10"));
    ASSERT_EQ(devices.size(), 8U);
    EXPECT_EQ(devices[0].kind, SerialKind::StableName);
    EXPECT_EQ(devices[0].points_at, r + "ttyUSB9");
    EXPECT_FALSE(devices[0].facts.exists);
    EXPECT_EQ(devices[1].points_at, r + "ttyUSB0");
    EXPECT_TRUE(devices[1].facts.character_device);
    // A stable name and its device are one file.
    EXPECT_EQ(devices[1].facts.identity, devices[3].facts.identity);
    EXPECT_NE(devices[2].facts.identity, devices[3].facts.identity);
    EXPECT_EQ(devices[3].kind, SerialKind::UsbSerial);
    EXPECT_EQ(devices[4].kind, SerialKind::UsbModem);
    EXPECT_EQ(devices[5].kind, SerialKind::BuiltIn);
    EXPECT_TRUE(devices[5].facts.exists);
    EXPECT_FALSE(devices[5].facts.character_device);
}

TEST(SerialPortsTest, AFolderWithoutSerialNamesHasNoDevices) {
    const ScratchDirectory scratch;
    fs::create_directories(scratch.Path() / "serial" / "by-id");
    ASSERT_TRUE(std::ofstream(scratch.Path() / "tty1").good());
    EXPECT_THAT(FindSerialDevices(scratch.Path().string()), IsEmpty());
    EXPECT_THAT(FindSerialDevices((scratch.Path() / "absent").string()), IsEmpty());
}

TEST(SerialPortsTest, AFileThisUserMayNotUseIsSeenAsSuch) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    const ScratchDirectory scratch;
    ASSERT_EQ(chmod(scratch.RegularFile().c_str(), 0), 0);
    const DeviceFacts facts = LookAt(scratch.RegularFile().string());
    EXPECT_TRUE(facts.exists);
    EXPECT_FALSE(facts.may_read_write);
    EXPECT_FALSE(facts.group_may_read_write);
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(facts.group, own->gr_name);
    EXPECT_EQ(facts.membership, Membership::Member);
}

// A character device as LookAt describes one; `id` tells files apart.
DeviceFacts Device(uint64_t id, bool may_read_write = true,
                   Membership membership = Membership::NotMember) {
    return DeviceFacts{true,      true, may_read_write, FileIdentity{1, id},
                       "dialout", true, membership};
}

PortMapping Unmapped(const std::string& port) {
    return PortMapping{
        port, CommDiagnosis{"PESECOM_" + port, "", kCommNotMapped, 0, std::nullopt}, {}};
}

PortMapping Mapped(const std::string& port, const std::string& path, const DeviceFacts& facts,
                   int16_t error = 0) {
    return PortMapping{port, CommDiagnosis{"PESECOM_" + port, path, error, 0, std::nullopt}, facts};
}

TEST(PortsReportTest, DevicesAreListedWithTheMappingsThatNameThem) {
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
    EXPECT_EQ(PortsReport("/dev", devices, mappings),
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
              "not among the serial devices above (a simulated balance's, for instance)\n");
}

TEST(PortsReportTest, NoDevicesAndNoMappings) {
    EXPECT_EQ(PortsReport("/dev", {}, {Unmapped("COM1"), Unmapped("COM2")}),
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
    DeviceFacts regular_file = Device(3);
    regular_file.character_device = false;
    const std::vector<SerialDevice> devices{
        {"/x/serial/by-id/usb-Gone-port0", SerialKind::StableName, "/x/ttyUSB3", DeviceFacts{}},
        {"/x/ttyS0", SerialKind::BuiltIn, "", regular_file}};
    const std::string report =
        PortsReport("/x", devices,
                    {Mapped("COM1", "/x/ttyS0", regular_file, kCommNotTty),
                     Mapped("COM2", "/x/ttyUSB3", DeviceFacts{}, kCommAbsent)});
    EXPECT_THAT(report, HasSubstr("  /x/serial/by-id/usb-Gone-port0 -> /x/ttyUSB3  [leads "
                                  "nowhere]\n"));
    EXPECT_THAT(report, HasSubstr("  /x/ttyS0  built-in serial port  [not a character device]  "
                                  "[PESECOM_COM1]\n"));
    EXPECT_THAT(report, HasSubstr("PESECOM_COM1=/x/ttyS0: COM1 (pesecom1) cannot be used: the "
                                  "configured path is not a serial device\n"));
    EXPECT_THAT(report, HasSubstr("PESECOM_COM2=/x/ttyUSB3: COM2 (pesecom2) cannot be used: the "
                                  "configured device does not exist"));
    EXPECT_THAT(report, Not(HasSubstr("You may not")));
}

TEST(PortsReportTest, ARefusedDeviceIsExplainedWithWhatToDo) {
    struct Case {
        Membership membership;
        bool group_may_read_write;
        std::string explanation;
    };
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
        DeviceFacts refused = Device(5, false, c.membership);
        refused.group_may_read_write = c.group_may_read_write;
        DeviceFacts modem = refused;
        modem.identity = FileIdentity{1, 6};
        const std::vector<SerialDevice> devices{
            {"/dev/ttyUSB0", SerialKind::UsbSerial, "", refused},
            {"/dev/ttyACM0", SerialKind::UsbModem, "", modem}};
        const std::string report =
            PortsReport("/dev", devices,
                        {Mapped("COM1", "/dev/ttyUSB0", refused, kCommDenied), Unmapped("COM2")});
        EXPECT_THAT(report, HasSubstr("  /dev/ttyUSB0  USB serial adapter  [no access]  "
                                      "[PESECOM_COM1]\n"));
        EXPECT_THAT(report, HasSubstr("PESECOM_COM1=/dev/ttyUSB0: COM1 (pesecom1) cannot be used: "
                                      "permission denied"));
        // Said once, naming each device once, even though COM1 names one of them too.
        EXPECT_TRUE(report.ends_with("\n\n" + c.explanation)) << report;
    }
}

TEST(PortsReportTest, ARefusedMappedDeviceOutsideTheListIsExplainedToo) {
    DeviceFacts refused = Device(8, false);
    refused.group = "uucp";
    const std::string report = PortsReport(
        "/dev", {}, {Mapped("COM1", "/srv/balance", refused, kCommDenied), Unmapped("COM2")});
    EXPECT_TRUE(
        report.ends_with("You may not read and write /srv/balance: it belongs to the "
                         "group uucp, which you are not in. Join it, then log out and "
                         "in again:\n    sudo usermod -aG uucp \"$USER\"\n"))
        << report;
}

}  // namespace
}  // namespace pesecom::acqhost
