# Writes OUTPUT, a C++ source that defines LivePage() as the bytes of INPUT.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
file(WRITE "${OUTPUT}"
"// Made from live_page.html at build time.\n"
"#include \"tools/acqhost/http/live_page.h\"\n"
"namespace pesecom::acqhost {\n"
"namespace {\n"
"constexpr char kPage[] = {${array}};\n"
"}  // namespace\n"
"std::string_view LivePage() { return {kPage, ${length}}; }\n"
"}  // namespace pesecom::acqhost\n")
