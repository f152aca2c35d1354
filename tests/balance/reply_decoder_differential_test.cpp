// SoftExtended against the x87 unit on ten million random filtered texts of 1 to 254
// digits, decoded by the same conversion code: not a single bit may differ. The texts
// come in shards that ctest runs side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/decoding_comparison.h"
#include "tests/support/filtered_text_generator.h"

namespace pesecom {
namespace {

using test::CompareDecodings;

class RandomTextsTest : public ::testing::TestWithParam<int> {};

TEST_P(RandomTextsTest, SoftExtendedDecodesThemAsTheX87UnitDoes) {
    constexpr int kTextsPerShard = 1000000;
    test::FilteredTextGenerator generator(0x5EED0000 + static_cast<uint64_t>(GetParam()), 254);
    for (int i = 0; i < kTextsPerShard; ++i) {
        const std::string text = generator.Next();
        const std::string difference = CompareDecodings(text);
        ASSERT_EQ(difference, "") << "text " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomTextsTest, ::testing::Range(0, 10),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace pesecom
