// The conversion of a filtered text with every step in the working precision, for
// comparison with the decoder: no integer shortcut, and powers of ten rounded from their
// exact integers rather than taken from the decoder's constants.
#pragma once

#include <string_view>

#include "balance/reply_decoder.h"
#include "platform/working_precision.h"

namespace pesecom::test {

// Under its own working-precision scope: skips leading spaces, takes a '+' or '-', then
// for each digit before and after the point multiplies the value by 10 and adds the digit,
// both rounded; divides by 10^scale, formed from 10^(scale mod 8) and the nearest values to
// 10^8, 10^16, 10^32, 10^64 and 10^128 for the bits of scale / 8, lowest first; and negates
// after a '-'. Texts with anything else before, between or after give {+0.0, false}.
Conversion<Extended> ConvertStepByStep(std::string_view text);

}  // namespace pesecom::test
