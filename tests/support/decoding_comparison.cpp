/*
 * Decodes one text twice through TextToRealIn, in long double and in SoftExtended, and describes
 * any disagreement. PartsOf brings both values to one form so that they can be compared exactly,
 * and each is also rounded to double.
 */
#include "tests/support/decoding_comparison.h"

#include <bit>
#include <cstdint>
#include <sstream>

#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "platform/soft_extended.h"
#include "tests/support/extended_parts.h"

#if !PESECOM_X87_WORKING_PRECISION
#error "the comparison needs long double in the x87 format"
#endif

namespace pesecom::test {

std::string CompareDecodings(std::string_view text) {
    const ReplyText reply(text);
    const Conversion<long double> x87 = TextToRealIn<long double>(reply);
    const Conversion<SoftExtended> soft = TextToRealIn<SoftExtended>(reply);
    const double x87_double = RoundToDoubleIn(x87.value);
    const double soft_double = RoundToDoubleIn(soft.value);
    // The doubles are compared as bits, since == would take 0.0 and -0.0 as equal and a NaN as
    // unequal to itself.
    if (x87.converted == soft.converted && PartsOf(x87.value) == PartsOf(soft.value) &&
        std::bit_cast<uint64_t>(x87_double) == std::bit_cast<uint64_t>(soft_double)) {
        return {};
    }
    std::ostringstream difference;
    // 17 significant digits tell any two doubles apart.
    difference.precision(17);
    difference << '"' << text << "\": x87 " << PartsOf(x87.value) << " = " << x87_double
               << (x87.converted ? "" : " (does not convert)") << ", SoftExtended "
               << PartsOf(soft.value) << " = " << soft_double
               << (soft.converted ? "" : " (does not convert)");
    return difference.str();
}

}  // namespace pesecom::test
