// The reply decoder: reduces a reply to the characters of its number and converts
// them, in the working precision, into grams.
#pragma once

#include "balance/reply_text.h"
#include "platform/working_precision.h"

namespace pesecom {

// What a conversion gives: the value, and whether the text converted. A text that does not
// convert gives +0.0.
template <typename Real>
struct Conversion {
    Real value{};
    bool converted = false;
};

// Keeps the first character and, after it, only the codes '.' (0x2E) to '9' (0x39).
void FilterReply(ReplyText& reply);

// Converts a filtered reply. Sets the working precision for its own duration and restores
// the caller's floating-point control mode before it returns.
Conversion<Extended> TextToReal(const ReplyText& text);

// Rounds a working-precision value to the nearest double, ties to even, whatever the
// caller's floating-point control mode.
double RoundToDouble(Extended value);

// TextToReal and RoundToDouble in a given arithmetic of the working precision, so that
// arithmetics can be compared: SoftExtended on every target, and long double where it is
// the x87 format. TextToReal and RoundToDouble are these in Extended.
template <typename Real>
Conversion<Real> TextToRealIn(const ReplyText& text);
template <typename Real>
double RoundToDoubleIn(Real value);

// One reading's whole decoding: FilterReply on the reply, then the conversion and the
// rounding to a double. Gives what RoundToDouble(TextToReal(...).value) gives after
// FilterReply, and as they do, returns with the caller's control mode and clear flags. The
// filtered text is parsed once; a short decimal is decoded in integer arithmetic
// (exact_decimal.h), any other text under one setting of the working precision.
double DecodeReply(ReplyText& reply);

}  // namespace pesecom
