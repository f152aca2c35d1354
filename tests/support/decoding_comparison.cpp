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

namespace pesecom::testing {

std::string CompareDecodings(std::string_view text) {
    const ReplyText reply(text);
    bool x87_converted = false;
    bool soft_converted = false;
    const long double x87 = TextToRealIn<long double>(reply, x87_converted);
    const SoftExtended soft = TextToRealIn<SoftExtended>(reply, soft_converted);
    const double x87_double = RoundToDoubleIn(x87);
    const double soft_double = RoundToDoubleIn(soft);
    if (x87_converted == soft_converted && PartsOf(x87) == PartsOf(soft) &&
        std::bit_cast<uint64_t>(x87_double) == std::bit_cast<uint64_t>(soft_double)) {
        return {};
    }
    std::ostringstream difference;
    difference.precision(17);
    difference << '"' << text << "\": x87 " << PartsOf(x87) << " = " << x87_double
               << (x87_converted ? "" : " (does not convert)") << ", SoftExtended " << PartsOf(soft)
               << " = " << soft_double << (soft_converted ? "" : " (does not convert)");
    return difference.str();
}

}  // namespace pesecom::testing
