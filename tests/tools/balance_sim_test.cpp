// The balance simulator: its reply formatting, escapes and options on their own, then
// the running tool over its pseudo-terminal, opened here as the library would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tools/balance_sim/escapes.h"
#include "tools/balance_sim/line_model.h"
#include "tools/balance_sim/reply_format.h"
#include "tools/balance_sim/reply_source.h"
#include "tools/balance_sim/sim_options.h"

namespace pesecom::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::BalanceSimProcess;
using test::RunBalanceSim;
using ::testing::HasSubstr;

// Held as a double in milliseconds, so a fraction of a millisecond is not cut off when it is
// multiplied by a reply's length.
constexpr double kLibraryCharTimeMs =
    std::chrono::duration<double, std::milli>(test::kCharacterTime).count();

constexpr std::string_view kDefaultReply = "+     123.45 g\r\n";
// An upper bound only: the reads end as soon as the expected bytes are there, so a generous limit
// costs time in failing tests alone.
constexpr milliseconds kArrivalLimit{5000};
// Long enough for a wrong reply to show up; only used where none is expected.
constexpr milliseconds kQuietWindow{300};

// Lets a test write its arguments as a braced list. The views point into the caller's strings,
// which must live until the parse is done.
ParseResult Parse(std::vector<std::string_view> arguments) {
    return ParseOptions(arguments);
}

// ---------------------------------------------------------------- without a terminal

TEST(FormatMass, SignThenNumberRightAlignedInElevenThenUnitAndLineEnd) {
    struct Case {
        double grams;
        int decimals;
        std::string_view line;
    };
    // The number is padded on the left to eleven characters and is not cut when longer. 123.45
    // takes six, so five spaces go before it and the line is 1 + 11 + 1 + 1 + 2 = 16 characters.
    // The sign comes from the mass before rounding: -0.004 prints as 0.00 with a minus.
    const std::array<Case, 11> cases{{
        {123.45, 2, "+     123.45 g\r\n"},
        {-12.5, 1, "-       12.5 g\r\n"},
        {0.0, 2, "+       0.00 g\r\n"},
        {-0.0, 2, "-       0.00 g\r\n"},
        {-0.004, 2, "-       0.00 g\r\n"},
        {123.456, 2, "+     123.46 g\r\n"},
        {0.5, 4, "+     0.5000 g\r\n"},
        {5.0, 0, "+          5 g\r\n"},
        {12345678901.0, 0, "+12345678901 g\r\n"},
        {-123456789012.5, 1, "-123456789012.5 g\r\n"},
        {1e20, 2, "+100000000000000000000.00 g\r\n"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grams << " with " << c.decimals << " decimals");
        const std::string line = FormatMass(c.grams, c.decimals);
        EXPECT_EQ(line, c.line);
        // Sixteen is the least a line in grams can have; a number wider than eleven characters
        // makes it longer.
        EXPECT_GE(line.size(), 16U);
    }
}

TEST(FormatMass, AnotherUnitTakesThePlaceOfGAndAnErrorThatOfTheMass) {
    EXPECT_EQ(FormatMass(119.83, 2, "kg"), "+     119.83 kg\r\n");
    EXPECT_EQ(FormatMass(-4.226, 3, "oz"), "-      4.226 oz\r\n");
    // An error's line is as long as a mass's in grams, so a reader decodes it.
    EXPECT_EQ(FormatError("Err 02"), "        Err 02\r\n");
    // A short error text is padded on the left to 14 characters: eight spaces and the six of "Err
    // 02", then the line end, make 16. A longer text, like the 15 characters below, is sent whole.
    EXPECT_EQ(FormatError("Err 02").size(), FormatMass(123.45, 2).size());
    EXPECT_EQ(FormatError("ERR: OVERLOAD!!"), "ERR: OVERLOAD!!\r\n");
}

TEST(DecodeEscapes, TurnsEscapesIntoBytes) {
    struct Case {
        std::string_view text;
        // A std::string with a given length, because some of the expected bytes are NULs that
        // would end a plain literal.
        std::string bytes;
    };
    // \x takes exactly two hex digits of either case, so in the last case the 2 after \x00 is a
    // character of its own. Its expected literal is split in two because C++ would read \02 as one
    // octal escape.
    const std::array<Case, 6> cases{{
        {"plain text", "plain text"},
        {"", ""},
        {"\\r\\n\\t", "\r\n\t"},
        {"a\\\\b", "a\\b"},
        {"\\x00\\xff\\x4A\\x0a", std::string("\0\xFF\x4A\n", 4)},
        {"+ 1\\x002", std::string("+ 1\0"
                                  "2",
                                  5)},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The old content shows that a successful call replaces the output rather than adding to
        // it.
        std::string bytes = "left over";
        std::string error;
        ASSERT_TRUE(DecodeEscapes(c.text, bytes, error)) << error;
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(DecodeEscapes, RejectsBadEscapesNamingThem) {
    struct Case {
        std::string_view text;
        std::string_view named;
    };
    const std::array<Case, 5> cases{{
        {"abc\\", "backslash"},
        {"a\\qb", "\\q"},
        {"\\x", "\\x"},
        {"\\x4", "\\x4"},
        {"\\xg1", "\\xg1"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A failed call must leave the output as it was, even when good characters came before the
        // bad escape, as in "abc" and a lone backslash.
        std::string bytes = "kept";
        std::string error;
        EXPECT_FALSE(DecodeEscapes(c.text, bytes, error));
        // The message must quote the escape itself, as far as it was typed, so that the user can
        // find it in a long reply.
        EXPECT_THAT(error, HasSubstr(c.named));
        EXPECT_EQ(bytes, "kept");
    }
}

TEST(EncodeEscapes, EveryByteSurvivesTheRoundTrip) {
    std::string all_bytes;
    for (int code = 0; code < 256; ++code) {
        all_bytes += static_cast<char>(code);
    }
    const std::string text = EncodeEscapes(all_bytes);
    for (const char c : text) {
        // Printable ASCII runs from 0x20 to 0x7E. A byte from 0x80 up fails one of the two bounds
        // whether char is signed or not. The code is printed as a number since the character
        // itself might not show.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unprintable code " << static_cast<int>(c);
    }
    std::string decoded;
    std::string error;
    ASSERT_TRUE(DecodeEscapes(text, decoded, error)) << error;
    EXPECT_EQ(decoded, all_bytes);
}

TEST(ParseOptions, DefaultsAreTheFixedMassWithoutLimits) {
    const ParseResult result = Parse({});
    ASSERT_EQ(result.error, "");
    EXPECT_FALSE(result.help_requested);
    const SimOptions& options = result.options;
    EXPECT_EQ(options.mode, ReplyMode::Mass);
    // The default mass and decimals are checked through the line they make, which ties them to the
    // reply that the terminal tests expect from a simulator without options.
    EXPECT_EQ(FormatMass(options.mass_grams, options.decimals), kDefaultReply);
    EXPECT_EQ(options.drift_grams_per_second, 0.0);
    EXPECT_FALSE(options.cut_after.has_value());
    EXPECT_FALSE(options.paced);
    // The library's line's character time: --paced paces a reply as its line would.
    EXPECT_NEAR(options.char_time_ms, kLibraryCharTimeMs, 1e-9);
    EXPECT_EQ(options.delay_ms, 0U);
    // A limit that was not given is an empty optional, which is different from a limit of zero.
    EXPECT_FALSE(options.hangup_after.has_value());
    EXPECT_FALSE(options.reply_limit.has_value());
    EXPECT_FALSE(options.flood_ms.has_value());
    EXPECT_EQ(options.link_path, "");
    EXPECT_FALSE(options.verbose);
}

TEST(ParseOptions, StoresEveryValueInBothSpellings) {
    // A value may follow its option as the next argument or after an equals sign; both forms are
    // mixed here. The fractions are exact in binary, so they can be compared with ==.
    const ParseResult mass =
        Parse({"--mass", "-12.5", "--decimals=1", "--drift", "0.25", "--cut", "5", "--paced",
               "--char-time-ms=2.5", "--delay-ms", "40", "--hangup-after", "3", "--replies=7",
               "--link", "/tmp/x", "--verbose"});
    ASSERT_EQ(mass.error, "");
    EXPECT_EQ(mass.options.mode, ReplyMode::Mass);
    EXPECT_EQ(mass.options.mass_grams, -12.5);
    EXPECT_EQ(mass.options.decimals, 1);
    EXPECT_EQ(mass.options.drift_grams_per_second, 0.25);
    // Comparing an optional with a plain number also fails when it is empty, so no separate
    // has_value check is needed.
    EXPECT_EQ(mass.options.cut_after, 5U);
    EXPECT_TRUE(mass.options.paced);
    EXPECT_EQ(mass.options.char_time_ms, 2.5);
    EXPECT_EQ(mass.options.delay_ms, 40U);
    EXPECT_EQ(mass.options.hangup_after, 3U);
    EXPECT_EQ(mass.options.reply_limit, 7U);
    EXPECT_EQ(mass.options.link_path, "/tmp/x");
    EXPECT_TRUE(mass.options.verbose);

    // Only the first equals sign splits the option from its value; the second belongs to the
    // reply. The escapes are decoded while parsing, so the options hold real bytes.
    const ParseResult literal = Parse({"--reply=a=b\\r\\n"});
    ASSERT_EQ(literal.error, "");
    EXPECT_EQ(literal.options.mode, ReplyMode::Literal);
    EXPECT_EQ(literal.options.literal_reply, "a=b\r\n");

    // 4294967295 is the largest 32-bit value; the next one up is among the refused values in the
    // command line test.
    const ParseResult garbage = Parse({"--garbage", "--seed", "4294967295"});
    ASSERT_EQ(garbage.error, "");
    EXPECT_EQ(garbage.options.mode, ReplyMode::Garbage);
    EXPECT_EQ(garbage.options.seed, 4294967295U);

    // Flooding says when replies are sent and not what they are, so it goes together with a reply
    // mode.
    const ParseResult flood = Parse({"--flood=5", "--reply", "x"});
    ASSERT_EQ(flood.error, "");
    EXPECT_EQ(flood.options.flood_ms, 5U);
    EXPECT_EQ(flood.options.mode, ReplyMode::Literal);

    const ParseResult unit = Parse({"--unit=kg", "--mass", "119.83"});
    ASSERT_EQ(unit.error, "");
    EXPECT_EQ(unit.options.unit, "kg");
    // The unit is checked through the reply it produces, so the test also covers its way from the
    // options into FormatMass.
    EXPECT_EQ(ReplySource(unit.options).Next(0.0), "+     119.83 kg\r\n");

    // The escape \x20 is the space and the digits 02 after it are text, giving "Err 02".
    const ParseResult error = Parse({"--error", "Err\\x2002"});
    ASSERT_EQ(error.error, "");
    EXPECT_EQ(error.options.mode, ReplyMode::Error);
    EXPECT_EQ(ReplySource(error.options).Next(0.0), "        Err 02\r\n");

    const ParseResult silent = Parse({"--silent", "--hangup-after", "1"});
    ASSERT_EQ(silent.error, "");
    EXPECT_EQ(silent.options.mode, ReplyMode::Silent);
}

// As with acqhost: -h or --help anywhere asks for the help, even among options that
// would be refused, and --version for the version.
TEST(ParseOptions, HelpAndVersionAreRequestedAnywhere) {
    // The first list names its type so that the loop can deduce the element type for the plain
    // braces after it.
    for (const std::vector<std::string_view>& arguments :
         {std::vector<std::string_view>{"--silent", "--help", "--garbage"},
          {"-h"},
          {"--mass", "heavy", "-h"},
          {"--bogus", "--help", "--version"}}) {
        const ParseResult result = Parse(arguments);
        // A request for help wins over the unknown option, the unreadable mass and the clash of
        // modes beside it, so none of them may leave an error.
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.help_requested);
        // When both are asked for, help comes before the version, and just one of the two flags is
        // set.
        EXPECT_FALSE(result.version_requested);
    }
    for (const std::vector<std::string_view>& arguments :
         {std::vector<std::string_view>{"--version"}, {"--cut", "x", "--version"}}) {
        const ParseResult result = Parse(arguments);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.version_requested);
        EXPECT_FALSE(result.help_requested);
    }
}

TEST(ReplySource, CutShortensEveryModeButNeverLengthens) {
    ParseResult mass = Parse({"--cut", "5"});
    // The cut is applied to the finished reply, whatever made it: 5 of the 16 characters are the
    // sign and four spaces.
    ASSERT_EQ(mass.error, "");
    EXPECT_EQ(ReplySource(mass.options).Next(0.0), "+    ");

    ParseResult literal = Parse({"--reply", "ab\\ncd", "--cut", "3"});
    ASSERT_EQ(literal.error, "");
    EXPECT_EQ(ReplySource(literal.options).Next(0.0), "ab\n");

    ParseResult longer = Parse({"--reply", "ab", "--cut", "30"});
    ASSERT_EQ(longer.error, "");
    EXPECT_EQ(ReplySource(longer.options).Next(0.0), "ab");

    ParseResult garbage = Parse({"--garbage", "--cut", "1"});
    ASSERT_EQ(garbage.error, "");
    // One source is kept for the whole loop so that it goes through twenty random replies. A
    // random reply has at least one byte, so a cut to 1 leaves exactly one.
    ReplySource source(garbage.options);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(source.Next(0.0).size(), 1U);
    }
}

// Each line of the file is a reply, in the escapes of --reply; an empty one sends nothing,
// and after the last the first comes again.
TEST(ReplySource, AScriptSendsItsRepliesInTurnAndStartsAgain) {
    const ScratchDirectory scratch;
    const std::filesystem::path script = scratch.Path() / "replies";
    // The unnamed stream is closed at the end of this statement, so the file is complete before it
    // is parsed. It holds four replies: the second is an empty line, and the last has no line feed
    // after it yet still counts.
    std::ofstream(script) << "+     116.60 g\\r\\n\n\n        Err 02\\r\\n\n\\x00x";
    const std::string path = script.string();
    // The cut to 14 takes the carriage return and line feed off the 16-character replies, which
    // shows that scripted replies are cut like the others. The shorter ones stay whole.
    const ParseResult result = Parse({"--script", path, "--cut", "14"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.mode, ReplyMode::Script);
    ReplySource source(result.options);
    // The second round shows that the script starts again at its first line, and that the empty
    // reply keeps its turn.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(source.Next(0.0), "+     116.60 g");
        EXPECT_EQ(source.Next(0.0), "");
        EXPECT_EQ(source.Next(0.0), "        Err 02");
        EXPECT_EQ(source.Next(0.0), std::string("\0x", 2));
    }
}

TEST(ReplySource, DriftAddsGramsPerSecondSinceStart) {
    const ParseResult result = Parse({"--mass", "100", "--drift", "-0.5", "--decimals", "1"});
    ASSERT_EQ(result.error, "");
    // Next takes the seconds since the start, so the drift can be tested without waiting. At -0.5
    // g a second, 100 g are 100 - 5 = 95 g after 10 s and 100 - 150 = -50 g after 300 s, where the
    // sign changes too.
    ReplySource source(result.options);
    EXPECT_EQ(source.Next(0.0), "+      100.0 g\r\n");
    EXPECT_EQ(source.Next(10.0), "+       95.0 g\r\n");
    EXPECT_EQ(source.Next(300.0), "-       50.0 g\r\n");
}

TEST(GarbageGenerator, RandomLengthsAndEveryKindOfByteRepeatablyBySeed) {
    GarbageGenerator generator(7);
    std::vector<std::string> replies;
    // Starts at the longest possible length, and the longest at zero, so that the first reply sets
    // both.
    std::size_t shortest = kMostGarbageBytes;
    std::size_t longest = 0;
    bool nul = false;
    bool line_feed = false;
    bool high = false;
    // With a fixed seed the same 200 replies come in every run, so the checks on lengths and kinds
    // of byte below do not depend on chance.
    for (int i = 0; i < 200; ++i) {
        replies.push_back(generator.Next());
        const std::string& reply = replies.back();
        shortest = std::min(shortest, reply.size());
        longest = std::max(longest, reply.size());
        for (const char c : reply) {
            nul = nul || c == '\0';
            line_feed = line_feed || c == '\n';
            high = high || static_cast<unsigned char>(c) >= 0x80;
        }
    }
    EXPECT_GE(shortest, 1U);
    // The lengths must reach both sides of what matters to a reader: fewer than the 16 characters
    // of a reading, and more than 255.
    EXPECT_LT(shortest, 16U);
    EXPECT_LE(longest, kMostGarbageBytes);
    EXPECT_GT(longest, 255U);
    EXPECT_TRUE(nul);
    EXPECT_TRUE(line_feed);
    EXPECT_TRUE(high);

    // Fresh generators are compared with the first reply above, since a generator's output depends
    // on how many replies it has already given.
    GarbageGenerator same_seed(7);
    GarbageGenerator other_seed(8);
    EXPECT_EQ(same_seed.Next(), replies[0]);
    EXPECT_NE(other_seed.Next(), replies[0]);
}

TEST(ParseLine, ASpeedAndAFrameThatAPseudoTerminalCanTellApart) {
    struct Case {
        std::string_view text;
        std::optional<LineSettings> line;
    };
    // The letters of the frame are taken in either case. An empty optional marks a text that must
    // be refused, be it for its speed, its frame, its separator or something left over at the end.
    const std::vector<Case> cases{
        {"1200,7O1", LineSettings{1200, 7, LineParity::Odd, 1}},
        {"9600,8N1", LineSettings{9600, 8, LineParity::None, 1}},
        {"300,7o2", LineSettings{300, 7, LineParity::Odd, 2}},
        {"38400,8n2", LineSettings{38400, 8, LineParity::None, 2}},
        // Frames a pseudo-terminal shows as another: even parity and 8 data bits odd.
        {"9600,7E1", std::nullopt},
        {"9600,8O1", std::nullopt},
        {"9600,7N1", std::nullopt},
        {"1234,8N1", std::nullopt},
        {"9600,8N3", std::nullopt},
        {"9600,8N", std::nullopt},
        {"9600,8N1x", std::nullopt},
        {"9600;8N1", std::nullopt},
        {",8N1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLine(c.text), c.line);
        if (c.line) {
            // LineText must write a line in a form that ParseLine reads back to the same settings.
            EXPECT_EQ(ParseLine(LineText(*c.line)), c.line);
        }
    }
    EXPECT_EQ(Parse({}).options.line, (LineSettings{1200, 7, LineParity::Odd, 1}));
    EXPECT_EQ(Parse({"--line", "9600,8N1"}).options.line,
              (LineSettings{9600, 8, LineParity::None, 1}));
}

TEST(PeerLine, OddParityIsTakenForSevenDataBitsAndAnyOtherForEightWithout) {
    // The arguments are the speed, whether there are two stop bits, and whether parity is odd.
    // Data bits are not among them, as they have to be inferred from the parity.
    EXPECT_EQ(PeerLine(1200, false, true), (LineSettings{1200, 7, LineParity::Odd, 1}));
    EXPECT_EQ(PeerLine(9600, true, false), (LineSettings{9600, 8, LineParity::None, 2}));
    // A speed of zero gives no line at all, so the caller has to handle an empty result.
    EXPECT_EQ(PeerLine(0, false, true), std::nullopt);
}

const LineSettings k1200SevenOdd{1200, 7, LineParity::Odd, 1};
const LineSettings k1200EightNone{1200, 8, LineParity::None, 1};
const LineSettings k9600EightNone{9600, 8, LineParity::None, 1};

// Builds what a receiver gets when the bytes arrive unchanged, without framing errors. The parity
// flag is set alike on all of them, which suits a frame mismatch that hits each character in the
// same way.
std::vector<ReceivedCharacter> Characters(std::string_view bytes, bool parity_error = false) {
    std::vector<ReceivedCharacter> characters;
    for (const char byte : bytes) {
        characters.push_back({static_cast<uint8_t>(byte), parity_error, false});
    }
    return characters;
}

TEST(LineModel, EndsSetAlikeCarryEveryCharacterAsSent) {
    std::string every_byte;
    for (int code = 0; code < 256; ++code) {
        every_byte += static_cast<char>(code);
    }
    LineModel model(1);
    // All 256 codes go through the line with 8 data bits. The line with 7 is tried with a plain
    // ASCII reply, since codes from 0x80 up do not fit in 7 bits.
    EXPECT_EQ(model.Carry(every_byte, k9600EightNone, k9600EightNone), Characters(every_byte));
    EXPECT_EQ(model.Carry(kDefaultReply, k1200SevenOdd, k1200SevenOdd), Characters(kDefaultReply));
    // A receiver checks the first stop bit only, and takes the second as the quiet line.
    const LineSettings two_stop_bits{1200, 7, LineParity::Odd, 2};
    EXPECT_EQ(model.Carry(kDefaultReply, two_stop_bits, k1200SevenOdd), Characters(kDefaultReply));
    EXPECT_EQ(model.Carry(kDefaultReply, k1200SevenOdd, two_stop_bits), Characters(kDefaultReply));
}

// Both frames last ten bits, as 1 + 7 + 1 + 1 and 1 + 8 + 1, so characters stay in step and only
// the bit in the parity's place is misread. For "o", 0x6F, the added 0x80 gives 0xEF, which is no
// longer the command.
TEST(LineModel, AnotherFrameAtTheSameSpeedMisplacesTheParityBit) {
    LineModel model(1);
    // "o" has six 1 bits: odd parity adds a 1, which 8 data bits take for the 8th.
    EXPECT_EQ(model.Carry("o", k1200SevenOdd, k1200EightNone),
              (std::vector<ReceivedCharacter>{{0xEF, false, false}}));
    // 8 data bits without parity leave a 0 where 7O1 wants its parity bit, a 1.
    EXPECT_EQ(model.Carry("o", k1200EightNone, k1200SevenOdd), Characters("o", true));
}

TEST(LineModel, AnotherSpeedGarblesTheCharactersAndChangesTheirCount) {
    const std::string reply(kDefaultReply);
    LineModel model(1);
    // Sent eight times as fast, a reply's bits crowd into a few of the receiver's.
    const std::vector<ReceivedCharacter> faster = model.Carry(reply, k9600EightNone, k1200SevenOdd);
    EXPECT_GE(faster.size(), 1U);
    // Sixteen characters of ten bits take 160 bit times at 9600 baud, which is only 20 at 1200
    // baud, room for about two characters. The bound of half the reply leaves a wide margin around
    // that.
    EXPECT_LT(faster.size(), reply.size() / 2);
    // Sent eight times as slow, each bit spans eight of the receiver's: more characters,
    // some with no stop bit where it should be.
    const std::vector<ReceivedCharacter> slower = model.Carry(reply, k1200SevenOdd, k9600EightNone);
    EXPECT_GT(slower.size(), reply.size());
    EXPECT_TRUE(std::any_of(slower.begin(), slower.end(),
                            [](const ReceivedCharacter& c) { return c.framing_error; }));
    // There are more characters than were sent, so the first sixteen are compared with the reply;
    // the count alone would not show that the bytes differ.
    EXPECT_NE(DataOf(slower).substr(0, reply.size()), reply);
    // The command does not survive either way.
    for (const auto& [from, to] :
         {std::pair{k9600EightNone, k1200SevenOdd}, std::pair{k1200SevenOdd, k9600EightNone}}) {
        for (const ReceivedCharacter& c : model.Carry("o", from, to)) {
            // An "o" may turn up by chance as long as it carries an error flag. One without a flag
            // would pass for a real command.
            EXPECT_FALSE(c.value == 'o' && !c.parity_error && !c.framing_error);
        }
    }
}

TEST(LineModel, TheSameSeedGarblesTheSameWay) {
    const LineSettings from{2400, 8, LineParity::None, 1};
    LineModel first(5);
    LineModel second(5);
    // Both models carry the same replies in the same order. Ten of them show that the two stay in
    // step, and not just that they begin alike.
    for (int reply = 0; reply < 10; ++reply) {
        EXPECT_EQ(first.Carry(kDefaultReply, from, k1200SevenOdd),
                  second.Carry(kDefaultReply, from, k1200SevenOdd));
    }
}

// ---------------------------------------------------------------- the tool's command line

TEST(BalanceSimCommandLine, UsageErrorsExitWithTwoAndNameTheCulprit) {
    struct Case {
        std::vector<std::string> arguments;
        // Parts that must occur in the message, looked for one by one, so the wording and order
        // between them stay free.
        std::vector<std::string_view> named;
    };
    // Beside unknown and malformed options, the cases try values just past a limit, such as -1 and
    // 21 decimals or a seed of 2 to the 32nd, options given twice, pairs that exclude each other,
    // and options that need another one to have a meaning.
    const std::vector<Case> cases{
        {{"--bogus"}, {"unknown option", "--bogus"}},
        {{"stray"}, {"unexpected argument", "stray"}},
        {{"--mass"}, {"--mass", "needs a value"}},
        {{"--mass", "12,5"}, {"--mass", "12,5"}},
        {{"--mass", "inf"}, {"--mass", "inf"}},
        {{"--decimals", "21"}, {"--decimals", "21"}},
        {{"--decimals", "-1"}, {"--decimals", "-1"}},
        {{"--cut", "x"}, {"--cut", "'x'"}},
        {{"--replies", "0"}, {"--replies", "'0'"}},
        {{"--hangup-after", "-2"}, {"--hangup-after", "-2"}},
        {{"--paced", "--char-time-ms", "0"}, {"--char-time-ms", "'0'"}},
        {{"--seed", "4294967296", "--garbage"}, {"--seed", "4294967296"}},
        {{"--reply", "ab\\q"}, {"--reply", "\\q"}},
        {{"--silent=yes"}, {"--silent", "takes no value"}},
        {{"--mass", "1", "--mass", "2"}, {"--mass", "more than once"}},
        {{"--silent", "--garbage"}, {"--silent", "--garbage", "cannot be combined"}},
        {{"--reply", "x", "--mass", "1"}, {"--mass", "--reply", "cannot be combined"}},
        {{"--silent", "--delay-ms", "5"}, {"--delay-ms", "--silent", "cannot be combined"}},
        {{"--seed", "3"}, {"--seed", "needs --garbage"}},
        {{"--char-time-ms", "5"}, {"--char-time-ms", "needs --paced"}},
        {{"--flood", "0"}, {"--flood", "'0'"}},
        {{"--silent", "--flood", "5"}, {"--flood", "--silent", "cannot be combined"}},
        {{"--flood", "5", "--delay-ms", "5"}, {"--delay-ms", "--flood", "cannot be combined"}},
        {{"--unit", ""}, {"--unit", "printable characters without spaces"}},
        {{"--unit", "k g"}, {"--unit", "'k g'"}},
        {{"--unit", "kilograms"}, {"--unit", "'kilograms'"}},
        {{"--unit", "kg", "--reply", "x"}, {"--unit", "--reply", "cannot be combined"}},
        {{"--error", "Err", "--silent"}, {"--error", "--silent", "cannot be combined"}},
        {{"--error", "\\q"}, {"--error", "\\q"}},
        {{"--script", "/nonexistent/replies"},
         {"cannot read the --script file '/nonexistent/replies'", "No such file or directory"}},
        {{"--script", "/dev/null"}, {"the --script file '/dev/null' holds no reply"}},
        {{"--line", "9600,7E1"}, {"--line", "'9600,7E1'", "7O1, 7O2, 8N1 or 8N2"}},
        {{"--line", "1234,8N1"}, {"--line", "'1234,8N1'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const test::ProcessRun run = RunBalanceSim(c.arguments);
        // Exit status 2 stands for a command line that is refused. A simulator that cannot set up
        // its link ends with 1 instead, as the link tests show.
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.standard_output, "");
        for (const std::string_view named : c.named) {
            EXPECT_THAT(run.standard_error, HasSubstr(std::string(named)));
        }
    }
}

TEST(BalanceSimCommandLine, HelpShowsTheUsageAndExitsWithZero) {
    const test::ProcessRun run = RunBalanceSim({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_THAT(run.standard_output, HasSubstr("Usage: balance-sim"));
    EXPECT_THAT(run.standard_output, HasSubstr("--hangup-after N"));
    EXPECT_THAT(run.standard_output, HasSubstr("\nExit status:\n"));
    EXPECT_EQ(run.standard_error, "");
    // The mass here is not a number, yet the help is shown and nothing goes to standard error, as
    // in the parser's own test.
    const test::ProcessRun short_form = RunBalanceSim({"--mass", "heavy", "-h"});
    EXPECT_EQ(short_form.exit_code, 0);
    EXPECT_EQ(short_form.standard_output, run.standard_output);
    EXPECT_EQ(short_form.standard_error, "");
}

TEST(BalanceSimCommandLine, VersionShowsTheVersionAndExitsWithZero) {
    const test::ProcessRun run = RunBalanceSim({"--version"});
    EXPECT_EQ(run.exit_code, 0);
    // regex_match has to match the whole output, so a further line would fail the test. The
    // numbers are left open so that a new version does not break it.
    EXPECT_TRUE(std::regex_match(run.standard_output,
                                 std::regex(R"(balance-sim \(pesecom\) \d+\.\d+\.\d+\n)")))
        << run.standard_output;
    EXPECT_EQ(run.standard_error, "");
}

// ---------------------------------------------------------------- over the terminal

enum class Mode : uint8_t { SetRaw, AsFound };

// The device side of the simulator's terminal, opened as the library opens its port and
// set as it sets it: raw, at the balance's 1200 baud, 7 data bits, odd parity.
class DeviceSide {
  public:
    explicit DeviceSide(const std::string& path, Mode mode = Mode::SetRaw) {
        // Whatever the simulator printed or linked, only ever open a pseudo-terminal.
        std::error_code error;
        // canonical follows links, so a --link path is judged by the terminal it leads to. If the
        // path cannot be resolved the result is empty, which fails the prefix test and throws.
        if (!std::filesystem::canonical(path, error).string().starts_with("/dev/pts/")) {
            throw std::runtime_error("not a pseudo-terminal: " + path);
        }
        // O_NOCTTY keeps the terminal from becoming the test's controlling one, whose hangup could
        // signal the test. O_CLOEXEC keeps the descriptor out of programs started later, where an
        // open copy would hold the terminal open.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path);
        }
        if (mode == Mode::SetRaw) {
            SetLine(B1200, CS7 | PARENB | PARODD);
        }
    }

    // Raw, at `speed` with the framing `frame`. A pseudo-terminal keeps no data bits or
    // parity, so glibc's check fails the call; what it keeps is set all the same.
    void SetLine(speed_t speed, tcflag_t frame) const {
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        // cfmakeraw has just set 8 data bits, and it leaves PARODD and CSTOPB as they were. The
        // whole framing is cleared first so that calls in a row do not mix their flags.
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        settings.c_cflag |= frame;
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        // TCSANOW applies the settings at once, so a command written right after the call is
        // already judged by them.
        tcsetattr(fd_, TCSANOW, &settings);
    }
    // The object owns its descriptor and closes it at the end; a copy would close the same number
    // a second time.
    DeviceSide(const DeviceSide&) = delete;
    DeviceSide& operator=(const DeviceSide&) = delete;
    ~DeviceSide() { close(fd_); }

    // Lends the descriptor for direct system calls. The caller must not close it.
    [[nodiscard]] int Fd() const { return fd_; }

    void Write(std::string_view bytes) const {
        // The descriptor does not block, so a full terminal shows up as a short or failed write,
        // and this check reports it.
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes have come, `limit` has passed or the line hangs up.
    std::string ReadBytes(std::size_t count, milliseconds limit) const {
        // On a timeout or hangup the bytes that did come are returned, so the caller's comparison
        // shows how far the reply got.
        return ReadWhile([count](const std::string& got) { return got.size() < count; }, limit);
    }

    // Reads up to and including the first line feed, within `limit`.
    std::string ReadLine(milliseconds limit) const {
        return ReadWhile([](const std::string& got) { return !got.ends_with('\n'); }, limit);
    }

    // Everything that arrives within `window`.
    std::string ReadFor(milliseconds window) const {
        return ReadWhile([](const std::string&) { return true; }, window);
    }

    // The poll events seen within `limit`, 0 when there were none.
    short WaitForEvents(milliseconds limit) const {
        // poll reports POLLHUP without being asked for it, so waiting for input is enough to
        // notice a hangup as well.
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
            // A timeout and a failed poll both give 0, so a caller testing for an event flag fails
            // in either case.
            return 0;
        }
        return entry.revents;
    }

  private:
    // The loop behind the three readers above. `more` is asked before each byte whether what has
    // come so far is still too little, so a reader that wants zero bytes returns at once.
    template <typename More>
    std::string ReadWhile(More more, milliseconds limit) const {
        // One deadline covers the whole read. A new limit for each byte would let a slow trickle
        // go on far longer than the caller allows.
        const Clock::time_point deadline = Clock::now() + limit;
        std::string got;
        while (more(got)) {
            // The cast rounds down to whole milliseconds, so less than one millisecond left counts
            // as none and ends the read.
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            pollfd entry{fd_, POLLIN, 0};
            if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            // One byte at a time, as the library reads, so nothing past the end is taken.
            char byte = 0;
            // After a hangup poll still returns at once, but the read gives no byte; leaving here
            // keeps the loop from spinning until the deadline.
            if (read(fd_, &byte, 1) != 1) {
                break;
            }
            got += byte;
        }
        return got;
    }

    int fd_ = -1;
};

bool Exists(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself, so a link that leads nowhere still counts as existing. stat
    // would follow it and report it as gone.
    return lstat(path.c_str(), &status) == 0;
}

std::string LinkTarget(const std::string& path) {
    std::error_code error;
    // The error code keeps a missing path or one that is no link from throwing; the result is then
    // empty and matches no device path.
    return std::filesystem::read_symlink(path, error).string();
}

TEST(BalanceSimTerminal, EachCommandGetsOneReplyShapedByTheOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reply;
    };
    const std::vector<Case> cases{
        {{}, std::string(kDefaultReply)},
        {{"--mass", "-12.5", "--decimals", "1"}, "-       12.5 g\r\n"},
        {{"--mass", "98765432101.5", "--decimals", "3"}, "+98765432101.500 g\r\n"},
        {{"--reply", "+  1\\x00\\xFF\\r\\n"}, std::string("+  1\0\xFF\r\n", 8)},
        {{"--reply", "no line feed"}, "no line feed"},
        {{"--cut", "5"}, "+    "},
        {{"--reply", "abc\\ndef", "--cut", "5"}, "abc\nd"},
        {{"--unit", "kg"}, "+     123.45 kg\r\n"},
        {{"--error", "Err 02"}, "        Err 02\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        BalanceSimProcess sim(c.arguments);
        const DeviceSide device(sim.DevicePath());
        // The second command shows that the first reply left nothing behind and that fixed replies
        // repeat unchanged.
        for (int command = 0; command < 2; ++command) {
            device.Write("o");
            // The bytes are counted instead of read up to a line feed, because some replies have
            // none and one has it in the middle.
            EXPECT_EQ(device.ReadBytes(c.reply.size(), kArrivalLimit), c.reply);
        }
        // Shows that nothing follows the expected replies, such as the part that --cut should have
        // taken off.
        EXPECT_EQ(device.ReadFor(kQuietWindow), "");
    }
}

TEST(BalanceSimTerminal, AScriptAnswersEachCommandWithItsNextReply) {
    const ScratchDirectory scratch;
    const std::filesystem::path script = scratch.Path() / "replies";
    // Three replies, the middle one empty. The fourth command below must therefore bring the first
    // one again.
    std::ofstream(script) << "+     116.60 g\\r\\n\n\n+     119.83 kg\\r\\n\n";
    BalanceSimProcess sim({"--script", script.string()});
    const DeviceSide device(sim.DevicePath());
    device.Write("o");
    EXPECT_EQ(device.ReadBytes(16, kArrivalLimit), "+     116.60 g\r\n");
    // The empty line: no reply at all.
    device.Write("o");
    // Silence can only be shown by waiting it out. The wait also ties the absence to this command,
    // before the next one is sent.
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");
    device.Write("o");
    EXPECT_EQ(device.ReadBytes(17, kArrivalLimit), "+     119.83 kg\r\n");
    device.Write("o");
    EXPECT_EQ(device.ReadBytes(16, kArrivalLimit), "+     116.60 g\r\n");
}

TEST(BalanceSimTerminal, TheTerminalIsRawBeforeTheReaderSetsItsMode) {
    // The balance set as a new terminal is, so that the line is as found.
    BalanceSimProcess sim({"--reply", "+ 1\\r\\r\\n", "--line", "38400,8N1"});
    // AsFound leaves the terminal's settings alone. On a terminal in its usual mode the carriage
    // returns of the reply would arrive as line feeds, so the two in a row below show that the
    // simulator made it raw itself.
    const DeviceSide device(sim.DevicePath(), Mode::AsFound);
    device.Write("o");
    EXPECT_EQ(device.ReadBytes(6, kArrivalLimit), "+ 1\r\r\n");
}

TEST(BalanceSimTerminal, BytesOtherThanTheCommandAreIgnored) {
    BalanceSimProcess sim({});
    const DeviceSide device(sim.DevicePath());
    // Holds the 255 other codes, control characters among them, which a terminal that is not raw
    // might act on instead of passing them along.
    std::string others;
    for (int code = 0; code < 256; ++code) {
        if (code != 'o') {
            others += static_cast<char>(code);
        }
    }
    device.Write(others);
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");

    // The capital letter and the line end are ignored, so the one small "o" at the end gets a
    // single reply; the quiet check after it would catch a second.
    device.Write("O\r\no");
    EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");

    // Two commands that arrive in one write are still two commands, and their replies come one
    // after the other without loss.
    device.Write("oo");
    EXPECT_EQ(device.ReadBytes(2 * kDefaultReply.size(), kArrivalLimit),
              std::string(kDefaultReply) + std::string(kDefaultReply));
}

TEST(BalanceSimTerminal, SilentNeverAnswersYetKeepsRunning) {
    BalanceSimProcess sim({"--silent"});
    const DeviceSide device(sim.DevicePath());
    device.Write("ooo");
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");
    // A wait of zero asks for the present state: no exit code means that the simulator is still
    // running.
    EXPECT_FALSE(sim.WaitForExit(milliseconds(0)).has_value());
}

TEST(BalanceSimTerminal, GarbageSendsTheSeededRandomReplies) {
    // A second generator with the simulator's seed foretells its replies. It must be asked once
    // per command to stay in step with the process.
    GarbageGenerator expected(42);
    BalanceSimProcess sim({"--garbage", "--seed", "42"});
    const DeviceSide device(sim.DevicePath());
    for (int command = 0; command < 3; ++command) {
        const std::string reply = expected.Next();
        device.Write("o");
        // The length comes from the expected reply, since random bytes may hold line feeds
        // anywhere.
        EXPECT_EQ(device.ReadBytes(reply.size(), kArrivalLimit), reply);
    }
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");
}

TEST(BalanceSimTerminal, PacedRepliesTakeAtLeastOneCharacterTimePerCharacter) {
    struct Case {
        std::vector<std::string> arguments;
        double char_time_ms;
    };
    const std::array<Case, 2> cases{{
        {{"--paced"}, kLibraryCharTimeMs},
        {{"--paced", "--char-time-ms", "20"}, 20.0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        BalanceSimProcess sim(c.arguments);
        const DeviceSide device(sim.DevicePath());
        // The clock starts before the command is written, so the time measured can only be longer
        // than the reply's own. Only a lower bound is checked, so a slow machine cannot fail the
        // test.
        const Clock::time_point sent = Clock::now();
        device.Write("o");
        EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
        const std::chrono::duration<double, std::milli> took = Clock::now() - sent;
        // At 20 ms a character, the 16 characters of the default reply need at least 320 ms.
        EXPECT_GE(took.count(), static_cast<double>(kDefaultReply.size()) * c.char_time_ms);
    }
}

// The peer's settings are read at each command: at the balance's own the reply comes as
// it stands; at others what a mismatched line carries, here not even the command.
TEST(BalanceSimTerminal, APeerSetOtherwiseThanTheBalanceGetsWhatAMismatchedLineCarries) {
    BalanceSimProcess sim({"--line", "9600,8N1"});
    // The device side sets itself to 1200 baud with odd parity, which is not what this balance
    // uses, so the first command is garbled on its way and gets no answer.
    const DeviceSide device(sim.DevicePath());
    device.Write("o");
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");
    device.SetLine(B9600, CS8);
    device.Write("o");
    EXPECT_EQ(device.ReadBytes(kDefaultReply.size(), kArrivalLimit), kDefaultReply);
    // Going back to the first settings shows that a match is not remembered from the command
    // before.
    device.SetLine(B1200, CS7 | PARENB | PARODD);
    device.Write("o");
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");
}

TEST(BalanceSimTerminal, LinesPrintedAtAnotherSpeedComeGarbledAsTheSeededModelCarriesThem) {
    // The interval also leaves time to open the terminal and set it before the first line is
    // carried, since the settings of this side decide how that line is garbled.
    BalanceSimProcess sim({"--flood", "400", "--line", "9600,8N1", "--seed", "3"});
    const DeviceSide device(sim.DevicePath());
    // Has the simulator's seed and carries the same lines in the same order, so its output can be
    // compared byte for byte with what arrives.
    LineModel model(3);
    for (int line = 0; line < 2; ++line) {
        const std::string garbled =
            DataOf(model.Carry(kDefaultReply, k9600EightNone, k1200SevenOdd));
        // An empty expectation would be met by a simulator that sends nothing, so the test stops
        // here in that case.
        ASSERT_FALSE(garbled.empty());
        EXPECT_EQ(device.ReadBytes(garbled.size(), kArrivalLimit), garbled);
    }
}

TEST(BalanceSimTerminal, FloodSendsRepliesUnaskedAndAnswersNoCommand) {
    // Longer than the quiet window, so that the check for silence ends before the first line is
    // due.
    constexpr milliseconds kInterval{500};
    BalanceSimProcess sim({"--flood", std::to_string(kInterval.count())});
    const DeviceSide device(sim.DevicePath());
    device.Write("oo");
    // The first line is due one interval after the start, and the commands get nothing.
    EXPECT_EQ(device.ReadFor(kQuietWindow), "");
    EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
    const Clock::time_point first = Clock::now();
    EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
    // The first line may be read a little late, which shortens the gap seen from here; the 50 ms
    // allow for that.
    EXPECT_GE(Clock::now() - first, kInterval - milliseconds(50));
}

TEST(BalanceSimTerminal, DelayHoldsTheReplyBack) {
    BalanceSimProcess sim({"--delay-ms", "400"});
    const DeviceSide device(sim.DevicePath());
    const Clock::time_point sent = Clock::now();
    device.Write("o");
    EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
    // Measured from before the write, so the delay is fully inside the interval, and a late reply
    // does not fail the test.
    EXPECT_GE(Clock::now() - sent, milliseconds(400));
}

TEST(BalanceSimTerminal, HangupClosesTheTerminalOnTheNthCommandAndExits) {
    const ScratchDirectory folder;
    const std::string link = (folder.Path() / "balance").string();
    BalanceSimProcess sim({"--hangup-after", "2", "--link", link});
    // The link must lead to the very terminal that the simulator names, and the device is then
    // opened through it.
    EXPECT_EQ(LinkTarget(link), sim.DevicePath());
    const DeviceSide device(link);

    device.Write("o");
    EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
    device.Write("o");
    // The second command gets a hangup in place of a reply; the first was still answered in full.
    EXPECT_NE(device.WaitForEvents(kArrivalLimit) & POLLHUP, 0);
    char byte = 0;
    // A read on the closed line may report the end of the data or an error; both are accepted as
    // long as no byte comes.
    EXPECT_LE(read(device.Fd(), &byte, 1), 0);
    // Cleared so that the EIO checked below can only come from the write that follows.
    errno = 0;
    EXPECT_EQ(write(device.Fd(), "o", 1), -1);
    EXPECT_EQ(errno, EIO);

    // A timeout gives an empty result, which is not equal to 0, so this checks both that the
    // simulator ended and that it ended well.
    EXPECT_EQ(sim.WaitForExit(kArrivalLimit), 0);
    EXPECT_FALSE(Exists(link));
}

TEST(BalanceSimTerminal, ReplyLimitExitsOnceTheLastReplyIsRead) {
    BalanceSimProcess sim({"--replies", "2"});
    const DeviceSide device(sim.DevicePath());
    // One command more than the limit of two, so the third must stay unanswered.
    device.Write("ooo");
    // Reading late: the simulator must wait for the replies to be taken before it goes.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(device.ReadBytes(2 * kDefaultReply.size(), kArrivalLimit),
              std::string(kDefaultReply) + std::string(kDefaultReply));
    // The hangup is looked for only after both replies have been read; coming earlier it could
    // have cost the reader the rest of them.
    EXPECT_NE(device.WaitForEvents(kArrivalLimit) & POLLHUP, 0);
    EXPECT_EQ(sim.WaitForExit(kArrivalLimit), 0);
}

TEST(BalanceSimTerminal, StopSignalsEndCleanlyAndRemoveTheLink) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        const ScratchDirectory folder;
        const std::string link = (folder.Path() / "balance").string();
        // At 300 ms a character the 16 characters take 4.8 s, so the reply is still under way when
        // the signal is sent after its first byte.
        BalanceSimProcess sim({"--link", link, "--paced", "--char-time-ms", "300"});
        ASSERT_EQ(LinkTarget(link), sim.DevicePath());
        const DeviceSide device(link);
        // Stopped in the middle of a slow reply, so the stop must cut through a wait.
        device.Write("o");
        EXPECT_EQ(device.ReadBytes(1, kArrivalLimit), "+");
        sim.SendSignal(signal_number);
        // Being stopped by either signal is a normal end: the exit status is 0, and the link is
        // removed just as after a hangup.
        EXPECT_EQ(sim.WaitForExit(kArrivalLimit), 0);
        EXPECT_FALSE(Exists(link));
    }
}

TEST(BalanceSimTerminal, ALinkPathThatExistsIsNotReplaced) {
    const ScratchDirectory folder;
    const std::string taken = (folder.Path() / "taken").string();
    std::FILE* file = std::fopen(taken.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    const test::ProcessRun run = RunBalanceSim({"--link", taken});
    // Status 1 and not 2, because the command line itself is correct and the path is what stands
    // in the way.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.standard_error, HasSubstr(taken));
    EXPECT_EQ(run.standard_output, "");
    // The check follows links, so it would also fail if the file had been replaced by a link to a
    // terminal, which is a character device.
    EXPECT_TRUE(std::filesystem::is_regular_file(taken));
}

// A balance killed before it could remove its link leaves it behind, leading nowhere:
// the next balance at the same path takes it over. A link that still leads somewhere is
// someone's, and stays.
TEST(BalanceSimTerminal, ALinkLeftBehindIsReplacedButOneThatLeadsSomewhereIsNot) {
    const ScratchDirectory folder;
    const std::string gone = (folder.Path() / "gone").string();
    const std::string link = (folder.Path() / "balance").string();
    // Nothing exists at the target, so the link leads nowhere, as one does whose terminal has
    // closed.
    std::filesystem::create_symlink(gone, link);
    {
        BalanceSimProcess sim({"--link", link});
        EXPECT_EQ(LinkTarget(link), sim.DevicePath());
        const DeviceSide device(link);
        device.Write("o");
        EXPECT_EQ(device.ReadLine(kArrivalLimit), kDefaultReply);
    }
    // The simulator of the block above is gone by now, and it has removed the link it took over as
    // if it had made it first.
    EXPECT_FALSE(Exists(link));

    const std::string file = (folder.Path() / "file").string();
    std::FILE* created = std::fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    // One target is a file and the other the scratch folder itself, as joining an empty name just
    // adds a slash. A link to either leads somewhere and must be kept.
    for (const std::string& target : {file, (folder.Path() / "").string()}) {
        SCOPED_TRACE(target);
        std::filesystem::create_symlink(target, link);
        const test::ProcessRun run = RunBalanceSim({"--link", link});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_THAT(run.standard_error, HasSubstr(link));
        EXPECT_EQ(LinkTarget(link), target);
        // Removes the link and not what it leads to. Without this the next round could not create
        // its own link at the same path.
        std::filesystem::remove(link);
    }
}

}  // namespace
}  // namespace pesecom::sim
