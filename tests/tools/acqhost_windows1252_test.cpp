// Windows-1252 texts as UTF-8.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/acqhost/library/windows1252.h"

namespace pesecom::acqhost {
namespace {

struct Conversion {
    std::string_view windows1252;
    std::string_view utf8;
};

TEST(Windows1252Test, ConvertsEachRangeOfTheCodePage) {
    const std::vector<Conversion> cases{
        {"", ""},
        {"Sartorius PT600 en Com1:", "Sartorius PT600 en Com1:"},
        {"\x01\x1F\x7F", "\x01\x1F\x7F"},
        {"d\xE9"
         "cigrammes",
         "d\xC3\xA9"
         "cigrammes"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\x82", "\xE2\x80\x9A"},  // single low quotation mark
        {"\x83", "\xC6\x92"},      // f with hook
        {"\x8C", "\xC5\x92"},      // OE ligature
        {"\x8E", "\xC5\xBD"},      // Z with caron
        {"\x92", "\xE2\x80\x99"},  // right single quotation mark
        {"\x99", "\xE2\x84\xA2"},  // trade mark sign
        {"\x9E", "\xC5\xBE"},      // z with caron
        {"\x9F", "\xC5\xB8"},      // Y with diaeresis
        {"\xA0", "\xC2\xA0"},      // no-break space
        {"\xB0", "\xC2\xB0"},      // degree sign
        {"\xFF", "\xC3\xBF"},      // y with diaeresis
        {"\xC0\xE0", "\xC3\x80\xC3\xA0"},
    };
    for (const Conversion& conversion : cases) {
        SCOPED_TRACE(std::string(conversion.windows1252));
        EXPECT_EQ(Windows1252ToUtf8(conversion.windows1252), conversion.utf8);
    }
}

TEST(Windows1252Test, UndefinedCodesBecomeTheReplacementCharacter) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    for (const char code : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(code)));
        EXPECT_EQ(Windows1252ToUtf8(std::string(1, code)), kReplacement);
    }
    EXPECT_EQ(Windows1252ToUtf8("a\x81z"), "a\xEF\xBF\xBDz");
}

// Every code of 0x80 to 0x9F but the five undefined ones is a printable character
// above U+00FF, never the C1 control of the same number.
TEST(Windows1252Test, NoCodeOf0x80To0x9FPassesAsAControl) {
    for (int code = 0x80; code <= 0x9F; ++code) {
        SCOPED_TRACE(code);
        const std::string utf8 = Windows1252ToUtf8(std::string(1, static_cast<char>(code)));
        ASSERT_FALSE(utf8.empty());
        EXPECT_NE(static_cast<unsigned char>(utf8[0]), 0xC2U);
    }
}

}  // namespace
}  // namespace pesecom::acqhost
