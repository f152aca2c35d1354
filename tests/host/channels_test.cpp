/*
 * Checks the values, texts and result cells that the exported channel functions give their host,
 * with the port and the clock replaced by test doubles. A test queues the balance's reply, calls
 * an export, then looks at the result and at the calls the port double recorded. Both doubles are
 * shared by the whole program, so they are reset before each test. Of the calls made here, only
 * EA, EAD and PEAD on channel 0 read the balance; other numeric calls answer -777.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "host/exports.h"
#include "tests/doubles/recording_comm.h"
#include "tests/doubles/scripted_clock.h"

namespace pesecom {
namespace {

using test::Comm;
using test::CommCall;

class ChannelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ResetComm();
        test::ResetClock();
    }
    // The reply of a balance showing mass, as it formats it: sign, the number
    // right-aligned in 11 places, unit, CR LF.
    static void BalanceShows(const std::string& sign, const std::string& number) {
        // The number may have at most 11 characters, since the subtraction is unsigned and would
        // wrap. "12.3" gets 7 spaces; "214748364.8" fills the field and gets none.
        Comm().QueueAnswer(sign + std::string(11 - number.size(), ' ') + number + " g\r\n");
    }
    static std::size_t CommandsSent() { return Comm().CallsOf(CommCall::Kind::Write).size(); }
};

struct DecigramCase {
    const char* sign;
    const char* shown;
    int16_t decigrams;
};

class DecigramsTest : public ChannelsTest, public ::testing::WithParamInterface<DecigramCase> {};

// 1.25 g gives exactly 12.5, a tie that goes to the even 12. The double nearest 12.35 is slightly
// low, so its extended product stays under 123.5 and gives 123; rounded to a double, the product
// would be 123.5 and give 124.
TEST_P(DecigramsTest, EaRoundsTheExtendedProductToNearestEven) {
    BalanceShows(GetParam().sign, GetParam().shown);
    EXPECT_EQ(EA(0), GetParam().decigrams);
}

// The reading shown as the case's name: Plus12_3 for +12.3.
std::string DecigramCaseName(const ::testing::TestParamInfo<DecigramCase>& info) {
    std::string shown = info.param.shown;
    // GoogleTest allows only letters, digits and underscores in these names, and they must be
    // unique; the sign's prefix keeps the two 3276.8 cases apart.
    std::replace(shown.begin(), shown.end(), '.', '_');
    return (std::string(info.param.sign) == "-" ? "Minus" : "Plus") + shown;
}

// Past 16 bits only the low word remains: 3276.8 g is 32768, read as -32768, and 6553.7 g is
// 65537, which leaves 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecigramsTest,
    ::testing::Values(DecigramCase{"+", "12.3", 123}, DecigramCase{"+", "1.25", 12},
                      // The product lies just below 123.5, and just above 1234.5.
                      DecigramCase{"+", "12.35", 123}, DecigramCase{"+", "123.45", 1235},
                      DecigramCase{"+", "3276.7", 32767}, DecigramCase{"+", "3276.8", -32768},
                      DecigramCase{"+", "6553.7", 1}, DecigramCase{"+", "0.0", 0},
                      DecigramCase{"-", "0.05", -1}, DecigramCase{"-", "3276.8", -32768},
                      // Outside the 32-bit range: the integer indefinite, whose low word is 0.
                      DecigramCase{"+", "214748364.8", 0}, DecigramCase{"-", "999999999.9", 0}),
    DecigramCaseName);

// With no answer queued the mass is a positive 777.0, unlike the -777 of an absent channel, and EA
// multiplies it by ten like any other.
TEST_F(ChannelsTest, EaOfAMissingReplyIsTheShortReplyValueInDecigrams) {
    test::Clock().Script({10.0});
    EXPECT_EQ(EA(0), 7770);
    EXPECT_EQ(EAD(0), 777.0);
}

TEST_F(ChannelsTest, EadReturnsTheMassUnchanged) {
    BalanceShows("-", "12.5");
    EXPECT_EQ(std::bit_cast<uint64_t>(EAD(0)), std::bit_cast<uint64_t>(-12.5));
}

TEST_F(ChannelsTest, ChannelsThatDoNotExistAnswerAtOnceWithoutTouchingThePort) {
    for (int16_t channel : {int16_t{1}, int16_t{-1}, int16_t{5}, int16_t{32767}}) {
        EXPECT_EQ(EA(channel), -777);
        EXPECT_EQ(EAD(channel), -777.0);
        EXPECT_EQ(*PEAD(channel), -777.0);
    }
    for (int16_t channel : {int16_t{0}, int16_t{1}}) {
        EXPECT_EQ(SA(channel, 100), -777);
        EXPECT_EQ(SAD(channel, 1.5), -777.0);
        EXPECT_EQ(EB(channel), -777);
        EXPECT_EQ(SB(channel, 1), -777);
    }
    EXPECT_TRUE(Comm().calls.empty());
}

TEST_F(ChannelsTest, NoChannelMarkerHasItsBitPattern) {
    // 65536 - 777 is 64759, or 0xFCF7.
    EXPECT_EQ(static_cast<uint16_t>(EA(1)), 0xFCF7);
}

TEST_F(ChannelsTest, NamesAndTextsAreTheLibrarysOwnBytes) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
    // would join \xE9. The accented letter is one byte, hence the length of 11.
    EXPECT_STREQ(NEA(0),
                 "d\xE9"
                 "cigrammes");
    EXPECT_EQ(std::strlen(NEA(0)), 11U);
    EXPECT_STREQ(NEAD(0), "grammes");
    for (int16_t channel : {int16_t{0}, int16_t{1}, int16_t{-1}}) {
        EXPECT_STREQ(NSA(channel), "");
        EXPECT_STREQ(NSAD(channel), "");
        EXPECT_STREQ(NEB(channel), "");
        EXPECT_STREQ(NSB(channel), "");
    }
    EXPECT_STREQ(NEA(1), "");
    EXPECT_STREQ(NEAD(-1), "");
    EXPECT_STREQ(DETAIL(), "DLL pour Sartorius PT600 en com1:, par Lorvanne, le 26 mars 95");
    EXPECT_STREQ(TITRE(), "Sartorius PT600 en Com1:");
    EXPECT_TRUE(Comm().calls.empty());
}

// A host must copy the value before calling again: the second call changes what the first pointer
// shows.
TEST_F(ChannelsTest, PeadKeepsOneCellThatHoldsTheLatestResult) {
    double* first = PEAD(1);
    EXPECT_EQ(*first, -777.0);
    BalanceShows("+", "123.45");
    double* second = PEAD(0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(*first, 123.45);
    EXPECT_EQ(CommandsSent(), 1U);
}

TEST_F(ChannelsTest, PsadAnswersTheNoChannelMarkerInItsCell) {
    double three = 3.0;
    double* cell = PSAD(0, &three);
    EXPECT_EQ(*cell, -777.0);
    EXPECT_EQ(three, 3.0);
    EXPECT_EQ(PSAD(1, &three), cell);
    // PSAD and PEAD have separate cells, so neither overwrites the other's result.
    EXPECT_NE(cell, PEAD(1));
    EXPECT_TRUE(Comm().calls.empty());
}

TEST_F(ChannelsTest, PsadWithANullAddressDoesNotReadThroughIt) {
    double* cell = PSAD(0, nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, -777.0);
}

}  // namespace
}  // namespace pesecom
