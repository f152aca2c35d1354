// Short decimals decoded in integer arithmetic, to the double that the working-precision
// conversion and its rounding to a double give.
#pragma once

#include <optional>

#include "balance/parsed_number.h"

namespace pesecom {

// The decoded double of a number that converts and whose digits all stand in its exact
// integer (at most 19 significant digits), at most 27 of them after the point. For any
// other number there is no value: the working-precision conversion decides it, a text that
// does not convert included.
//
// The result is that of the conversion followed by the rounding to a double: the integer of
// the digits divided by 10^scale, rounded to the 64-bit significand and then to 53 bits,
// each to nearest with ties to even. Both roundings are done in integers, so no
// floating-point instruction runs: nothing depends on the control mode, and no flag is
// raised that would then be slow to clear.
std::optional<double> DecodeExactDecimal(const ParsedNumber& number);

}  // namespace pesecom
