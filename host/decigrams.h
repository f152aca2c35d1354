// EA's conversion of grams to decigrams, written once for any arithmetic of the working
// precision: the channel uses Extended, and tests compare long double on x87 with
// SoftExtended.
#pragma once

#include <cstdint>

#include "platform/working_precision.h"

namespace pesecom {

// The product by 10 stays in the working precision until it is rounded to an integer,
// ties to even. A product outside the 32-bit range, or a NaN, gives the x87 integer
// indefinite, INT32_MIN.
template <typename Real>
int32_t DecigramsOf(double grams) {
    const WorkingPrecisionScope scope;
    PinValue(grams);
    return RoundToInt32(Real{grams} * Real{10});
}

}  // namespace pesecom
