// Random texts of the kind FilterReply leaves, for comparing conversions with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace pesecom::test {

// Texts of 1 to max_digits digits (at most 254, and never more than a reply text holds),
// with or without a point anywhere among them, after nothing, a sign or a space. Half
// have at most 25 digits, where the integer of the digits is exact or just past exact.
// Some are mostly nines or start with zeros, so that values near 10^19 and 2^64 and long
// runs of leading zeros come up often. One in 32 has a stray character, most often one
// that stops it from converting: a letter, a tab or a slash first, or a slash or a point
// later.
class FilteredTextGenerator {
  public:
    FilteredTextGenerator(uint64_t seed, std::size_t max_digits);

    std::string Next();

  private:
    std::size_t Uniform(std::size_t low, std::size_t high);
    char RandomDigit();

    std::mt19937_64 engine_;
    std::size_t max_digits_;
    // Random digits drawn 16 at a time from one 64-bit number.
    uint64_t digit_pool_ = 0;
    int digits_in_pool_ = 0;
};

}  // namespace pesecom::test
