// The balance's reply line for a mass: the sign, the number right-aligned in 11
// characters, a space and the unit (" g"), CR, LF; and for an error, its text where the
// mass would stand.
#pragma once

#include <string>
#include <string_view>

namespace pesecom::sim {

// The sign is '-' whenever the sign bit is set, so a negative zero gives "-0.00" as
// a balance near zero may show. A number longer than 11 characters is not cut: it
// only makes the line longer than 16 characters. `decimals` is 0 or more; the mass is
// in `unit`, taken as it is.
std::string FormatMass(double grams, int decimals, std::string_view unit = "g");

// `text` right-aligned in the 14 characters before CR and LF, so that the line has the
// 16 characters of a mass's and a reader decodes it; a longer text is not cut.
std::string FormatError(std::string_view text);

}  // namespace pesecom::sim
