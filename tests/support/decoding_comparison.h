// One filtered text decoded by the same conversion code in two arithmetics: SoftExtended
// and long double in the x87 unit. Only where long double is the x87 format.
#pragma once

#include <string>
#include <string_view>

namespace pesecom::test {

// Empty when the two agree on whether the text converts, on every bit of the value and
// on the double it rounds to; otherwise what differs.
std::string CompareDecodings(std::string_view text);

}  // namespace pesecom::test
