// The libraries' texts are Windows-1252; terminals here expect UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pesecom::acqhost {

// Converts Windows-1252 bytes to UTF-8. 0x80 to 0x9F are that code page's own
// characters (0x80 is the euro sign); the five codes it leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become U+FFFD, since passing them on as C1 control characters
// could upset a terminal and would hide that the text held a code with no meaning.
std::string Windows1252ToUtf8(std::string_view text);

// A library text as the terminal shows it; a null address reads as an empty text.
std::string TextOf(const char* library_text);

}  // namespace pesecom::acqhost
