// The function directory as a host reads it: every entry up to the closing null one,
// each descriptor parsed, and typed look-ups that hand out a function only when its
// descriptor declares exactly the types it will be called with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/exports.h"
#include "host_side/module.h"
#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/library/descriptor.h"

namespace pesecom::acqhost {

using ListedAddress = void (*)();

// The library's naming functions (a channel's name or unit) and its texts (title, detail),
// as hosts find them.
using NamingFunction = const char*(int16_t);
using TextFunction = const char*();

struct Listing {
    std::size_t index = 0;
    std::string descriptor;              // as the library wrote it
    std::optional<Signature> signature;  // absent when the entry has a problem
    std::string problem;                 // what is wrong with the entry, empty if nothing
    ListedAddress function = nullptr;
};

template <typename T>
inline constexpr bool kNotAListedType = false;

template <typename T>
constexpr ValueType ValueTypeOf() {
    if constexpr (std::is_same_v<T, int16_t>) {
        return ValueType::Int;
    } else if constexpr (std::is_same_v<T, double>) {
        return ValueType::Double;
    } else if constexpr (std::is_same_v<T, const char*>) {
        return ValueType::Asciiz;
    } else {
        static_assert(kNotAListedType<T>,
                      "directory functions take int16_t and double and "
                      "return int16_t, double or const char*");
    }
}

template <typename Function>
struct SignatureOf;

template <typename Result, typename... Parameters>
struct SignatureOf<Result(Parameters...)> {
    static_assert(((ValueTypeOf<Parameters>() != ValueType::Asciiz) && ...),
                  "a text is never a parameter");
    static Signature Named(std::string_view name) {
        return Signature{ValueTypeOf<Result>(), std::string(name), {ValueTypeOf<Parameters>()...}};
    }
};

class FunctionDirectory {
  public:
    // Walks the table from its first entry to the entry whose two addresses are null.
    // A table with no such entry within kMostEntries is a problem of the table.
    static FunctionDirectory Walk(const DirectoryEntry* table);

    static constexpr std::size_t kMostEntries = 256;

    // Every entry but the closing one, in table order, problems included.
    [[nodiscard]] const std::vector<Listing>& Listings() const { return listings_; }

    // One line per problem, naming the entry and quoting its descriptor; empty for a
    // directory whose every entry can be trusted.
    [[nodiscard]] std::vector<std::string> Problems() const;

    // The function listed under `name`, provided its descriptor declares the type
    // Function (e.g. double(int16_t)). The failure says whether it is not listed or
    // declared otherwise.
    template <typename Function>
    [[nodiscard]] Outcome<Function*> Find(std::string_view name) const {
        const Outcome<ListedAddress> found = FindAddress(SignatureOf<Function>::Named(name));
        if (!found.Ok()) {
            return Failure{found.Reason()};
        }
        // The descriptor declares exactly this type, and the address is the export's.
        return reinterpret_cast<Function*>(*found);
    }

  private:
    [[nodiscard]] Outcome<ListedAddress> FindAddress(const Signature& wanted) const;

    std::vector<Listing> listings_;
    std::string table_problem_;
};

// Finds DLLFUNCTIONDIRECTORY in the loaded module, calls it and walks its table.
// `library` names the module in the failure.
Outcome<FunctionDirectory> LoadFunctionDirectory(const Module& module, std::string_view library);

}  // namespace pesecom::acqhost
