// A trace record's fields as a reader takes them: the line cut at each tab, the escapes
// left as they are. Header-only, so that the Windows test programs share it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pesecom::test {

inline std::vector<std::string> FieldsOf(std::string_view line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace pesecom::test
