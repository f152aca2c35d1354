// Descriptors of the function directory, such as "PURE PASCAL double EAD(int)": what a
// listed function takes and returns, read strictly so that a host never calls a
// function on a guess about its types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// int is a signed 16-bit integer, asciiz the address of a NUL-terminated text. Only
// int and double may be parameters.
enum class ValueType : uint8_t { Int, Double, Asciiz };

struct Signature {
    ValueType result = ValueType::Int;
    std::string name;
    std::vector<ValueType> parameters;

    bool operator==(const Signature&) const = default;
};

// "PURE PASCAL", one space, the result type (int, INT, double or asciiz), one space, the
// name, then the parameter types (int or double) in parentheses, separated by commas
// without spaces; nothing before or after. The failure says what is wrong.
Outcome<Signature> ParseDescriptor(std::string_view descriptor);

// The descriptor a library would write for the signature, with the result type in
// lower case.
std::string DescriptorText(const Signature& signature);

// The signature as a C++ declaration with fixed-width types, e.g.
// "double SAD(int16_t, double)": the types acqhost calls the function with.
std::string CppDeclaration(const Signature& signature);

}  // namespace pesecom::acqhost
