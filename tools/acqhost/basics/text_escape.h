// Text from outside (paths, names read from sysfs, program names) as acqhost prints it:
// a control character in it could move the cursor, clear the screen or forge a line,
// so each shows as an escape.
#pragma once

#include <string>
#include <string_view>

namespace pesecom::acqhost {

// `text` with \t, \n and \r, the other C0 control codes and DEL as \xHH, the C1 control
// codes (in UTF-8) as \u00HH, and a backslash doubled, so that what is printed reads
// back unambiguously.
std::string EscapedText(std::string_view text);

// `text` between double quotes, as it stands, as messages show a value or a name.
std::string Quoted(std::string_view text);

}  // namespace pesecom::acqhost
