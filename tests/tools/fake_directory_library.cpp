// A library whose directory lists NEAD and Titre as the real libraries do, but EAD
// under a descriptor acqhost must refuse: malformed when built with FAKE_EAD_MALFORMED,
// otherwise well formed but declaring an int result.
#include <array>
#include <cstdint>

#include "host/exports.h"

namespace {

double FakeEad(int16_t /*channel*/) {
    return 1.0;
}
const char* FakeNead(int16_t /*channel*/) {
    return "grammes";
}
const char* FakeTitre() {
    return "Fake balance en Com1:";
}

#ifdef FAKE_EAD_MALFORMED
std::array<char, 64> EadDescriptor{"PURE PASCAL double  EAD(int)"};
#else
std::array<char, 64> EadDescriptor{"PURE PASCAL int EAD(int)"};
#endif
std::array<char, 64> NeadDescriptor{"PURE PASCAL asciiz NEAD(int)"};
std::array<char, 64> TitreDescriptor{"PURE PASCAL asciiz Titre()"};

template <typename Function>
void (*Listed(Function* function))() {
    return reinterpret_cast<void (*)()>(function);
}

std::array<DirectoryEntry, 4> FakeDirectory{{
    {EadDescriptor.data(), Listed(&FakeEad)},
    {NeadDescriptor.data(), Listed(&FakeNead)},
    {TitreDescriptor.data(), Listed(&FakeTitre)},
    {nullptr, nullptr},
}};

}  // namespace

extern "C" PESECOM_API DirectoryEntry* DLLFUNCTIONDIRECTORY(int16_t /*unused*/) {
    return FakeDirectory.data();
}
