// The balance's reply line for a mass: the sign, the number right-aligned in 11
// characters, " g", CR, LF.
#pragma once

#include <string>

namespace pesecom::sim {

// The sign is '-' whenever the sign bit is set, so a negative zero gives "-0.00" as
// a balance near zero may show. A number longer than 11 characters is not cut: it
// only makes the line longer than 16 characters. `decimals` is 0 or more.
std::string FormatMass(double grams, int decimals);

}  // namespace pesecom::sim
