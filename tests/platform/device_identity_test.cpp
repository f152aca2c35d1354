// Which device a port's path leads to, and whether a device found there after the port
// lost its own may be taken: the rule on identities made up case by case, sysfs read
// from a tree laid out as the kernel's, and looks at real paths.
#include "platform/posix/device_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/sysfs_device.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/sysfs_fixture.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom::posix {
namespace {

// Copies at most Size - 1 characters into a zeroed array, so the text always ends in a zero and
// longer text is cut. The zeroed rest also makes arrays of equal text equal as a whole: "0403" in
// eight characters is followed by four zeros.
template <std::size_t Size>
std::array<char, Size> Text(const char* text) {
    std::array<char, Size> result{};
    std::memcpy(result.data(), text, std::min(std::strlen(text), Size - 1));
    return result;
}

// Reads up to the first zero, so the array must hold one.
template <std::size_t Size>
std::string String(const std::array<char, Size>& text) {
    return text.data();
}

// The major number stands above the low eight bits and the minor number in them: 188 and 0 give
// 48128, and 4 and 65 give 1089.
constexpr uint64_t kUsbSerialNumber = 188 << 8;     // ttyUSB0
constexpr uint64_t kBuiltInNumber = (4 << 8) | 65;  // ttyS1

// The first and last values are fixed, so two stamps differ only by the inode or the seconds that
// a case gives them.
FileStamp Stamp(uint64_t inode, int64_t seconds) {
    return {2049, inode, seconds, 125};
}

// An adapter under its kernel name. The cases that plug one in again pass 200 for node_made: the
// device node is then newer while the adapter's own details stay the same.
DeviceIdentity Usb(const char* product, const char* serial, const char* interface,
                   int64_t node_made = 100) {
    DeviceIdentity identity;
    identity.node = Stamp(500, node_made);
    identity.device_number = kUsbSerialNumber;
    identity.kernel.driver = Text<64>("ftdi_sio");
    identity.kernel.usb = true;
    identity.kernel.vendor = Text<8>("0403");
    identity.kernel.product = Text<8>(product);
    identity.kernel.serial = Text<128>(serial);
    identity.kernel.interface = Text<8>(interface);
    return identity;
}

// A port without USB details, told by number and driver. The number is a parameter so that a case
// can put such a port at the adapter's number.
DeviceIdentity BuiltIn(uint64_t device_number, const char* driver) {
    DeviceIdentity identity;
    identity.node = Stamp(501, 100);
    identity.device_number = device_number;
    identity.kernel.driver = Text<64>(driver);
    return identity;
}

// Keeps the target's node, number and kernel details and adds the link's own stamp, so a case can
// change the link and what it leads to independently.
DeviceIdentity Link(uint64_t inode, int64_t made, const DeviceIdentity& target) {
    DeviceIdentity identity = target;
    identity.kind = PathKind::Link;
    identity.link = Stamp(inode, made);
    return identity;
}

// The device number is the same for every pseudo-terminal made here, so only the time tells one
// from another, as when a freed number is given out again.
DeviceIdentity Pty(int64_t made) {
    DeviceIdentity identity;
    identity.kind = PathKind::PseudoTerminal;
    identity.node = Stamp(7, made);
    identity.device_number = (136 << 8) | 4;
    return identity;
}

// The kind of path that was attached picks the rule. For a link its own stamp decides, not its
// target; for a kernel name the device's details decide, not the age of its node; a
// pseudo-terminal under its own name is refused in every case, even when unchanged or gone.
TEST(DeviceIdentityTest, OnlyTheSameDeviceOrALinkMadeAgainIsTakenAgain) {
    const DeviceIdentity adapter = Usb("6001", "A50285BI", "00");
    const DeviceIdentity ttys1 = BuiltIn(kBuiltInNumber, "serial8250");
    struct Case {
        const char* what;
        DeviceIdentity attached;
        // Empty when the path leads to nothing.
        std::optional<DeviceIdentity> now;
        Reattachment expected;
    };
    // The link cases go from inode 40 made at 10 to 41 at 20, and to 40 at 20, because a file
    // system may reuse the inode and then only the time shows a new link. Adapters without serial
    // numbers cannot be told apart, so one of the same vendor, product and interface is accepted.
    const std::vector<Case> cases{
        // A link is the user's name for whatever it is made to lead to.
        {"link left in place", Link(40, 10, adapter), Link(40, 10, adapter),
         Reattachment::LinkUnchanged},
        {"link left in place, leading elsewhere now", Link(40, 10, adapter), Link(40, 10, Pty(300)),
         Reattachment::LinkUnchanged},
        {"link made again", Link(40, 10, adapter), Link(41, 20, Usb("6001", "OTHER", "00")),
         Reattachment::Allowed},
        {"link made again with the inode reused", Link(40, 10, adapter), Link(40, 20, Pty(300)),
         Reattachment::Allowed},
        {"link gone", Link(40, 10, adapter), std::nullopt, Reattachment::Gone},
        {"link replaced by a device node", Link(40, 10, adapter), adapter,
         Reattachment::OtherDevice},
        // A kernel name goes to whichever adapter comes next.
        {"the adapter plugged in again", adapter, Usb("6001", "A50285BI", "00", 200),
         Reattachment::Allowed},
        {"another adapter of the same kind", adapter, Usb("6001", "A9XK31LQ", "00"),
         Reattachment::OtherDevice},
        {"another product", adapter, Usb("6015", "A50285BI", "00"), Reattachment::OtherDevice},
        {"the adapter's other port", adapter, Usb("6001", "A50285BI", "01"),
         Reattachment::OtherDevice},
        {"a built-in port under the number", adapter, BuiltIn(kUsbSerialNumber, "ftdi_sio"),
         Reattachment::OtherDevice},
        {"adapters without serial numbers", Usb("7523", "", "00"), Usb("7523", "", "00", 200),
         Reattachment::Allowed},
        {"the adapter gone", adapter, std::nullopt, Reattachment::Gone},
        {"a link at the name", adapter, Link(40, 10, adapter), Reattachment::OtherDevice},
        {"a built-in port back", ttys1, BuiltIn(kBuiltInNumber, "serial8250"),
         Reattachment::Allowed},
        {"another driver's port", ttys1, BuiltIn(kBuiltInNumber, "pnp_serial"),
         Reattachment::OtherDevice},
        {"another device number", ttys1, BuiltIn(kBuiltInNumber + 1, "serial8250"),
         Reattachment::OtherDevice},
        {"an adapter at a built-in port's number", ttys1, Usb("6001", "A50285BI", "00"),
         Reattachment::OtherDevice},
        {"a pseudo-terminal at the name", BuiltIn(kBuiltInNumber, ""), Pty(300),
         Reattachment::OtherDevice},
        // A pseudo-terminal by its own name: its number is another program's next.
        {"pseudo-terminal, another at its number", Pty(100), Pty(300),
         Reattachment::PseudoTerminal},
        {"pseudo-terminal, still the same", Pty(100), Pty(100), Reattachment::PseudoTerminal},
        {"pseudo-terminal gone", Pty(100), std::nullopt, Reattachment::PseudoTerminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DecideReattach takes a null pointer for an absent device; otherwise the pointer leads
        // into the case itself, which outlives the call.
        EXPECT_EQ(DecideReattach(c.attached, c.now ? &*c.now : nullptr), c.expected);
    }
}

TEST(DeviceIdentityTest, TheOpenedDescriptorMustShowTheDeviceLookedAt) {
    // A path can come to lead elsewhere between the look at it and the opening, so what was opened
    // is compared with what was looked at.
    const DeviceIdentity looked = Link(40, 10, Usb("6001", "A50285BI", "00"));
    EXPECT_TRUE(SameDeviceOpened(looked, looked));
    DeviceIdentity other_node = looked;
    other_node.node.inode += 1;
    DeviceIdentity other_number = looked;
    other_number.device_number += 1;
    DeviceIdentity other_adapter = looked;
    other_adapter.kernel.serial = Text<128>("A9XK31LQ");
    // Each copy differs from the original in one field only, so the node, the number and the
    // kernel details must each be enough to refuse by themselves.
    for (const DeviceIdentity* opened : {&other_node, &other_number, &other_adapter}) {
        EXPECT_FALSE(SameDeviceOpened(looked, *opened));
    }
}

// The members are built in the order declared, and each needs the one before it: the directory,
// the tree within it, then the tree's path. The path is kept as a string so that c_str() stays
// valid for each call.
class KernelIdentityTest : public ::testing::Test {
  protected:
    ScratchDirectory scratch_;
    test::SysfsFixture sys_{scratch_.Path() / "sys"};
    const std::string root_ = sys_.Root().string();
};

TEST_F(KernelIdentityTest, AUsbTerminalIsToldByItsAdapter) {
    // Two adapters stand in the tree at once, so each reading below must find its own by device
    // number; no terminal name is passed to it.
    sys_.UsbTerminal("ttyUSB0", {"0403", "6001", "A50285BI", "FT232R USB UART"});
    sys_.Driver("ttyUSB0", "ftdi_sio");
    sys_.DeviceNumber("ttyUSB0", 188, 0);
    sys_.UsbTerminal("ttyACM0", {"2341", "0043", "", "Uno"});
    sys_.Driver("ttyACM0", "cdc_acm");
    sys_.DeviceNumber("ttyACM0", 166, 0);

    const KernelIdentity converter = ReadKernelIdentity(root_.c_str(), 188, 0);
    EXPECT_TRUE(converter.usb);
    EXPECT_EQ(String(converter.vendor), "0403");
    EXPECT_EQ(String(converter.product), "6001");
    EXPECT_EQ(String(converter.serial), "A50285BI");
    EXPECT_EQ(String(converter.interface), "00");
    EXPECT_EQ(String(converter.driver), "ftdi_sio");

    // The modem-class terminal is the interface itself; this one has no serial number.
    const KernelIdentity modem = ReadKernelIdentity(root_.c_str(), 166, 0);
    EXPECT_TRUE(modem.usb);
    EXPECT_EQ(String(modem.vendor), "2341");
    EXPECT_EQ(String(modem.product), "0043");
    // A missing serial number is read as empty text and does not spoil the other fields.
    EXPECT_EQ(String(modem.serial), "");
    EXPECT_EQ(String(modem.interface), "00");
    EXPECT_EQ(String(modem.driver), "cdc_acm");
}

TEST_F(KernelIdentityTest, OtherTerminalsAreToldByTheirDriverAlone) {
    sys_.BuiltInPort("ttyS1", 4);
    sys_.Driver("ttyS1", "serial8250");
    // The number alone leads to the entry: 4 and 65 are the major and minor numbers, the same pair
    // as in kBuiltInNumber.
    sys_.DeviceNumber("ttyS1", 4, 65);
    const KernelIdentity built_in = ReadKernelIdentity(root_.c_str(), 4, 65);
    EXPECT_FALSE(built_in.usb);
    EXPECT_EQ(String(built_in.driver), "serial8250");
    EXPECT_EQ(String(built_in.vendor), "");
    EXPECT_EQ(String(built_in.interface), "");

    // Pseudo-terminals, and any device sysfs does not list.
    EXPECT_EQ(ReadKernelIdentity(root_.c_str(), 136, 3), KernelIdentity{});
    // A missing sysfs tree gives the same empty identity as an unlisted device, so the result does
    // not tell the two apart.
    EXPECT_EQ(ReadKernelIdentity((scratch_.Path() / "none").c_str(), 188, 0), KernelIdentity{});
}

TEST(DevicePathTest, APathIsALinkAPseudoTerminalOrAKernelName) {
    // Stays open to the end of the test, so that its path goes on leading to the same device
    // through all the looks below.
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Opened()) << pty.Error();
    const ScratchDirectory scratch;
    const std::filesystem::path link = scratch.Path() / "balance";
    std::filesystem::create_symlink(pty.DevicePath(), link);

    DeviceIdentity by_name;
    ASSERT_TRUE(LookAtPath(pty.DevicePath().c_str(), "/sys", by_name));
    EXPECT_EQ(by_name.kind, PathKind::PseudoTerminal);
    struct stat status {};
    // An independent look to compare with; stat gives the device number and inode of the
    // terminal's node.
    ASSERT_EQ(stat(pty.DevicePath().c_str(), &status), 0);
    EXPECT_EQ(by_name.device_number, status.st_rdev);
    EXPECT_EQ(by_name.node.inode, status.st_ino);

    DeviceIdentity by_link;
    ASSERT_TRUE(LookAtPath(link.c_str(), "/sys", by_link));
    EXPECT_EQ(by_link.kind, PathKind::Link);
    // The node is that of the terminal the link leads to, just as when it is looked at by name;
    // the link's own stamp is held separately.
    EXPECT_EQ(by_link.node, by_name.node);
    EXPECT_NE(by_link.link, FileStamp{});

    // Made again, the link is another file, or the same inode changed later: a few
    // ticks of the file system's clock later, as it comes after a device went.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.DevicePath(), link);
    DeviceIdentity made_again;
    ASSERT_TRUE(LookAtPath(link.c_str(), "/sys", made_again));
    EXPECT_NE(made_again.link, by_link.link);
    // The target is the same terminal as before, so the new stamp of the link alone allows the
    // re-attaching. Compared with itself, the link counts as unchanged.
    EXPECT_EQ(DecideReattach(by_link, &made_again), Reattachment::Allowed);
    EXPECT_EQ(DecideReattach(made_again, &made_again), Reattachment::LinkUnchanged);

    // A link whose file went leads nowhere: nothing to open, and still its own stamp.
    // The file is the test's own: a closed pseudo-terminal's number is soon another's.
    const std::filesystem::path went = scratch.Path() / "went";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the link to it is made.
    std::ofstream(went).put('x');
    const std::filesystem::path to_went = scratch.Path() / "to_went";
    std::filesystem::create_symlink(went, to_went);
    DeviceIdentity before_it_went;
    ASSERT_TRUE(LookAtPath(to_went.c_str(), "/sys", before_it_went));
    EXPECT_EQ(before_it_went.kind, PathKind::Link);
    std::filesystem::remove(went);
    DeviceIdentity dangling;
    // The look fails, yet the kind and the link's stamp are filled in. A caller can thus still
    // compare a link that leads nowhere with the one it had.
    EXPECT_FALSE(LookAtPath(to_went.c_str(), "/sys", dangling));
    EXPECT_EQ(dangling.kind, PathKind::Link);
    EXPECT_EQ(dangling.link, before_it_went.link);
    EXPECT_FALSE(LookAtPath((scratch.Path() / "absent").c_str(), "/sys", dangling));

    DeviceIdentity regular;
    // The look succeeds on a file that is no device at all. Its device number of 0 is what shows
    // this, as the kind only says that the path is neither a link nor a pseudo-terminal.
    ASSERT_TRUE(LookAtPath(scratch.RegularFile().c_str(), "/sys", regular));
    EXPECT_EQ(regular.kind, PathKind::KernelName);
    EXPECT_EQ(regular.device_number, 0U);
}

}  // namespace
}  // namespace pesecom::posix
