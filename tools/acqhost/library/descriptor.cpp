/*
 * Turns a descriptor text into a Signature, and a Signature back into a descriptor or a C++
 * declaration. ParseDescriptor eats a view of the text from the left: convention, result type,
 * name, parameter list. Each step counts on the one before having removed exactly its own
 * characters, and the first mismatch ends the parse with a Failure. The views point into the
 * caller's text, while the Signature holds its own copy of the name.
 */
#include "tools/acqhost/library/descriptor.h"
#include "tools/acqhost/basics/text_escape.h"

#include <algorithm>
#include <optional>

namespace pesecom::acqhost {

namespace {

constexpr std::string_view kConvention = "PURE PASCAL";

std::optional<ValueType> ResultTypeOfWord(std::string_view word) {
    // SB's descriptor alone writes its result type in capitals (host/directory.cpp).
    if (word == "int" || word == "INT") {
        return ValueType::Int;
    }
    if (word == "double") {
        return ValueType::Double;
    }
    if (word == "asciiz") {
        return ValueType::Asciiz;
    }
    return std::nullopt;
}

std::optional<ValueType> ParameterTypeOfWord(std::string_view word) {
    if (word == "int") {
        return ValueType::Int;
    }
    if (word == "double") {
        return ValueType::Double;
    }
    return std::nullopt;
}

std::string_view WordOf(ValueType type) {
    switch (type) {
        case ValueType::Int:
            return "int";
        case ValueType::Double:
            return "double";
        case ValueType::Asciiz:
            return "asciiz";
    }
    // Reached only by a value outside the enum, as the switch covers its three values.
    return "?";
}

std::string_view CppTypeOf(ValueType type) {
    switch (type) {
        case ValueType::Int:
            return "int16_t";
        case ValueType::Double:
            return "double";
        case ValueType::Asciiz:
            return "const char*";
    }
    return "?";
}

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsName(std::string_view text) {
    // The test for empty comes first, because front() of an empty view is undefined.
    return !text.empty() && !(text.front() >= '0' && text.front() <= '9') &&
           std::all_of(text.begin(), text.end(), IsNameCharacter);
}

// Takes the single space that must open `rest`; the failure names what should follow.
Outcome<> TakeOneSpace(std::string_view& rest, std::string_view before_what) {
    if (rest.empty()) {
        return Failure{"ends before " + std::string(before_what)};
    }
    if (rest.front() != ' ') {
        return Failure{"no space before " + std::string(before_what)};
    }
    // Caught here so that the failure speaks of the spaces: let through, a second space would make
    // the result word empty or become part of the name. A lone space at the end passes, and the
    // caller's next step refuses the empty rest.
    if (rest.size() > 1 && rest[1] == ' ') {
        return Failure{"more than one space before " + std::string(before_what)};
    }
    rest.remove_prefix(1);
    return {};
}

Outcome<std::vector<ValueType>> ParseParameterList(std::string_view list) {
    std::vector<ValueType> parameters;
    // "()" means no parameters. Without this return the loop would see one empty word and report
    // that parameter 1 has no type.
    if (list.empty()) {
        return parameters;
    }
    if (list.find(' ') != std::string_view::npos) {
        return Failure{"space in the parameter list " + Quoted(list)};
    }
    std::size_t position = 1;
    while (true) {
        const std::size_t comma = list.find(',');
        // For the last word `comma` is npos, and substr then takes all that is left.
        const std::string_view word = list.substr(0, comma);
        // Catches a doubled comma and a trailing one: after "int," the list is empty, so parameter
        // 2 is reported as having no type.
        if (word.empty()) {
            return Failure{"parameter " + std::to_string(position) + " has no type"};
        }
        const std::optional<ValueType> type = ParameterTypeOfWord(word);
        if (!type) {
            return Failure{"parameter " + std::to_string(position) + " has the type " +
                           Quoted(word) + ", not int or double"};
        }
        parameters.push_back(*type);
        if (comma == std::string_view::npos) {
            return parameters;
        }
        list.remove_prefix(comma + 1);
        ++position;
    }
}

}  // namespace

Outcome<Signature> ParseDescriptor(std::string_view descriptor) {
    // Only the prefix is compared here; a longer word such as "PURE PASCALS" fails in
    // TakeOneSpace, which finds no space after it.
    if (!descriptor.starts_with(kConvention)) {
        return Failure{"does not begin with " + Quoted(kConvention)};
    }
    std::string_view rest = descriptor.substr(kConvention.size());

    if (const Outcome<> taken = TakeOneSpace(rest, "the result type"); !taken.Ok()) {
        return Failure{taken.Reason()};
    }
    // With no further space the word is the whole rest; once it is removed, the next TakeOneSpace
    // reports that the text ends before the name.
    const std::string_view result_word = rest.substr(0, rest.find(' '));
    const std::optional<ValueType> result = ResultTypeOfWord(result_word);
    if (!result) {
        return Failure{"unknown result type " + Quoted(result_word) + " (int, double or asciiz)"};
    }
    rest.remove_prefix(result_word.size());

    if (const Outcome<> taken = TakeOneSpace(rest, "the name"); !taken.Ok()) {
        return Failure{taken.Reason()};
    }
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) {
        return Failure{"no \"(\" after the name"};
    }
    const std::string_view name = rest.substr(0, open);
    if (!IsName(name)) {
        return Failure{name.empty() ? std::string("no name before \"(\"")
                                    : "the name " + Quoted(name) +
                                          " is not made of letters, digits and '_'"};
    }
    rest.remove_prefix(open + 1);

    // The first ")" must also be the last character. For "PURE PASCAL double SAD(int,double)"
    // `rest` is now "int,double)", 11 characters with the ")" at index 10, so 10 + 1 matches the
    // size and the list passed on is "int,double".
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) {
        return Failure{"no \")\" closes the parameter list"};
    }
    if (close + 1 != rest.size()) {
        return Failure{"text after \")\": " + Quoted(rest.substr(close + 1))};
    }
    Outcome<std::vector<ValueType>> parameters = ParseParameterList(rest.substr(0, close));
    if (!parameters.Ok()) {
        return Failure{parameters.Reason()};
    }
    return Signature{*result, std::string(name), *parameters};
}

std::string DescriptorText(const Signature& signature) {
    std::string text = std::string(kConvention) + " " + std::string(WordOf(signature.result)) +
                       " " + signature.name + "(";
    // Commas go without spaces, since ParseParameterList refuses a list with a space in it.
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        text += (i == 0 ? "" : ",");
        text += WordOf(signature.parameters[i]);
    }
    return text + ")";
}

std::string CppDeclaration(const Signature& signature) {
    std::string text = std::string(CppTypeOf(signature.result)) + " " + signature.name + "(";
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        text += (i == 0 ? "" : ", ");
        text += CppTypeOf(signature.parameters[i]);
    }
    return text + ")";
}

}  // namespace pesecom::acqhost
