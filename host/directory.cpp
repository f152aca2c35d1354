#include <array>
#include <string_view>

#include "host/exports.h"

namespace {

constexpr std::size_t kListedFunctions = PESECOM_DIRECTORY_ENTRIES - 1;
constexpr std::size_t kDescriptorBufferSize = 101;

using ListedFunction = void (*)();

struct Listing {
    std::string_view descriptor;
    ListedFunction function;
};

template <typename Function>
ListedFunction Listed(Function* function) {
    return reinterpret_cast<ListedFunction>(function);
}

// In table order. SB's result type alone is written in capitals, "INT"; a host reads it as
// int, as acqhost's descriptor reader does.
const std::array<Listing, kListedFunctions> kListings = {{
    {"PURE PASCAL int EA(int)", Listed(&EA)},
    {"PURE PASCAL asciiz NEA(int)", Listed(&NEA)},
    {"PURE PASCAL double EAD(int)", Listed(&EAD)},
    {"PURE PASCAL asciiz NEAD(int)", Listed(&NEAD)},
    {"PURE PASCAL int SA(int,int)", Listed(&SA)},
    {"PURE PASCAL asciiz NSA(int)", Listed(&NSA)},
    {"PURE PASCAL double SAD(int,double)", Listed(&SAD)},
    {"PURE PASCAL asciiz NSAD(int)", Listed(&NSAD)},
    {"PURE PASCAL int EB(int)", Listed(&EB)},
    {"PURE PASCAL asciiz NEB(int)", Listed(&NEB)},
    {"PURE PASCAL INT SB(int,int)", Listed(&SB)},
    {"PURE PASCAL asciiz NSB(int)", Listed(&NSB)},
    {"PURE PASCAL asciiz Detail()", Listed(&DETAIL)},
    {"PURE PASCAL asciiz Titre()", Listed(&TITRE)},
}};

// Hosts receive the buffers, never the constants: a host that writes into a descriptor
// finds it restored by the next call.
std::array<std::array<char, kDescriptorBufferSize>, kListedFunctions> DescriptorBuffers{};
// The last entry is never written and stays null, closing the table.
std::array<DirectoryEntry, PESECOM_DIRECTORY_ENTRIES> FunctionDirectory{};

}  // namespace

extern "C" DirectoryEntry* PESECOM_CALL DLLFUNCTIONDIRECTORY(int16_t /*unused*/) {
    for (std::size_t i = 0; i < kListedFunctions; ++i) {
        const std::size_t length =
            kListings[i].descriptor.copy(DescriptorBuffers[i].data(), kDescriptorBufferSize - 1);
        DescriptorBuffers[i][length] = '\0';
        FunctionDirectory[i] = {DescriptorBuffers[i].data(), kListings[i].function};
    }
    return FunctionDirectory.data();
}
