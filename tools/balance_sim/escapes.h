// Escapes in a literal reply given on the command line, so that a reply can hold
// control characters, NULs and 8-bit codes that a shell argument cannot carry.
#pragma once

#include <string>
#include <string_view>

namespace pesecom::sim {

// Turns \r, \n, \t, \\ and \xHH (exactly two hex digits) into their bytes; every
// other character stands for itself. Returns false and describes the first bad
// escape in `error` when the text holds one.
bool DecodeEscapes(std::string_view text, std::string& bytes, std::string& error);

// The reverse, for logs: printable ASCII stands for itself (the backslash doubled),
// CR, LF and tab become \r \n \t, every other byte \xHH.
std::string EncodeEscapes(std::string_view bytes);

}  // namespace pesecom::sim
