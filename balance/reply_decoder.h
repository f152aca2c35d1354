// The reply decoder: reduces a reply to the characters of its number and converts
// them, in the working precision, into grams.
#pragma once

#include "balance/reply_text.h"
#include "platform/working_precision.h"

namespace pesecom {

// Keeps the first character and, after it, only the codes '.' (0x2E) to '9' (0x39).
void FilterReply(ReplyText& reply);

// Converts a filtered reply. When the text does not convert, converted is false and the
// result is +0.0. Sets the working precision for its own duration and restores the
// caller's floating-point control mode before it returns.
Extended TextToReal(const ReplyText& text, bool& converted);

// Rounds a working-precision value to the nearest double, ties to even, whatever the
// caller's floating-point control mode.
double RoundToDouble(Extended value);

// TextToReal and RoundToDouble in a given arithmetic of the working precision, so that
// arithmetics can be compared: SoftExtended on every target, and long double where it is
// the x87 format. TextToReal and RoundToDouble are these in Extended.
template <typename Real>
Real TextToRealIn(const ReplyText& text, bool& converted);
template <typename Real>
double RoundToDoubleIn(Real value);

// One reading's whole decoding: FilterReply on the reply, then the conversion and the
// rounding to a double. Gives what RoundToDouble(TextToReal(...)) gives after FilterReply,
// and as they do, returns with the caller's control mode and clear flags. A short decimal
// is decoded in integer arithmetic (exact_decimal.h), any other text under one setting of
// the working precision.
double DecodeReply(ReplyText& reply);

}  // namespace pesecom
