#include "platform/posix/termios_settings.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "platform/comm.h"
#include "platform/comm_definition.h"

namespace pesecom {
namespace {

// A line as a terminal is usually left: canonical, echoing, translating, with both
// kinds of flow control and parity checking on.
termios CookedLine() {
    termios line{};
    line.c_iflag = ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | INPCK | ISTRIP | BRKINT | PARMRK;
    line.c_oflag = OPOST | ONLCR;
    line.c_lflag = ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN;
    line.c_cflag = CS8 | CREAD | HUPCL | CRTSCTS;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 5;
    cfsetispeed(&line, B38400);
    cfsetospeed(&line, B38400);
    return line;
}

void ExpectRaw(const termios& line) {
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0U);
    EXPECT_EQ(line.c_iflag &
                  (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | INPCK | ISTRIP | BRKINT | PARMRK),
              0U);
    EXPECT_EQ(line.c_oflag & OPOST, 0U);
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0U);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
}

struct FramingCase {
    const char* definition;
    tcflag_t character_size;
    tcflag_t parity;  // of PARENB, PARODD, CMSPAR
    bool two_stop_bits;
    speed_t speed;
};

TEST(TermiosSettings, FramesAndSpeedsTheRawLineAsTheDcbSays) {
    const FramingCase cases[] = {
        {"com1:12,o,7,1", CS7, PARENB | PARODD, false, B1200},
        {"com1:96,n,8,2", CS8, 0, true, B9600},
        {"com1:19,e,8,1", CS8, PARENB, false, B19200},
        {"com1:24,m,7,1", CS7, PARENB | CMSPAR | PARODD, false, B2400},
        {"com1:48,s,7,2", CS7, PARENB | CMSPAR, true, B4800},
        {"com1:11,n,5,1", CS5, 0, false, B110},
        {"com1:30,e,6,2", CS6, PARENB, true, B300},
        {"com1:15,o,8,1", CS8, PARENB | PARODD, false, B150},
        {"com1:60,n,8,1", CS8, 0, false, B600},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.definition);
        const auto dcb = ParseCommDefinition(c.definition);
        ASSERT_TRUE(dcb.has_value());
        const auto line = TermiosForDcb(CookedLine(), *dcb);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->c_cflag & CSIZE, c.character_size);
        EXPECT_EQ(line->c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ((line->c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ(cfgetospeed(&*line), c.speed);
        EXPECT_EQ(cfgetispeed(&*line), c.speed);
        ExpectRaw(*line);
    }
}

TEST(TermiosSettings, ClearsFramingLeftOverFromTheCurrentLine) {
    termios current = CookedLine();
    current.c_cflag =
        (current.c_cflag & ~tcflag_t{CSIZE}) | CS5 | PARENB | PARODD | CMSPAR | CSTOPB;
    const auto dcb = ParseCommDefinition("com1:12,n,8,1");
    ASSERT_TRUE(dcb.has_value());
    const auto line = TermiosForDcb(current, *dcb);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), tcflag_t{CS8});
}

TEST(TermiosSettings, KeepsWhatTheDcbDoesNotGovern) {
    const auto dcb = ParseCommDefinition("com1:12,o,7,1");
    ASSERT_TRUE(dcb.has_value());
    termios current = CookedLine();
    const auto with_hang_up = TermiosForDcb(current, *dcb);
    current.c_cflag &= ~tcflag_t{HUPCL};
    const auto without_hang_up = TermiosForDcb(current, *dcb);
    ASSERT_TRUE(with_hang_up.has_value() && without_hang_up.has_value());
    EXPECT_NE(with_hang_up->c_cflag & HUPCL, 0U);
    EXPECT_EQ(without_hang_up->c_cflag & HUPCL, 0U);
}

TEST(TermiosSettings, RefusesSettingsTheLineCannotTake) {
    const auto good = ParseCommDefinition("com1:12,o,7,1");
    ASSERT_TRUE(good.has_value());
    ASSERT_TRUE(TermiosForDcb(CookedLine(), *good).has_value());

    DCB odd_speed = *good;
    odd_speed.BaudRate = 1201;
    DCB no_speed = *good;
    no_speed.BaudRate = 0;
    DCB four_bits = *good;
    four_bits.ByteSize = 4;
    DCB nine_bits = *good;
    nine_bits.ByteSize = 9;
    DCB unknown_parity = *good;
    unknown_parity.Parity = static_cast<ParityKind>(9);
    DCB unknown_stop_bits = *good;
    unknown_stop_bits.StopBits = static_cast<StopBitsKind>(5);
    for (const DCB& dcb :
         {odd_speed, no_speed, four_bits, nine_bits, unknown_parity, unknown_stop_bits}) {
        EXPECT_FALSE(TermiosForDcb(CookedLine(), dcb).has_value())
            << dcb.BaudRate << " baud, " << int{dcb.ByteSize} << " bits, parity "
            << static_cast<int>(dcb.Parity) << ", stop " << static_cast<int>(dcb.StopBits);
    }
}

}  // namespace
}  // namespace pesecom
