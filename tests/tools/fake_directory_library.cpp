// A library whose directory lists NEAD and Titre as the real libraries do, and EAD
// under a descriptor acqhost must refuse: malformed when built with FAKE_EAD_MALFORMED,
// otherwise well formed but declaring an int result. Built with FAKE_EAD_UNTRACED, EAD
// is listed as the real libraries list it, and the library, like one built before the
// transaction trace, ignores PESECOM_TRACE: its readings are 123.45, 777.0 and 0.0 in
// turn.
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/exports.h"

namespace {

constexpr std::array<double, 3> kReadings{123.45, 777.0, 0.0};
std::size_t NextReading = 0;

double FakeEad(int16_t /*channel*/) {
    const double reading = kReadings.at(NextReading);
    NextReading = (NextReading + 1) % kReadings.size();
    return reading;
}
const char* FakeNead(int16_t /*channel*/) {
    return "grammes";
}
const char* FakeTitre() {
    return "Fake balance en Com1:";
}

#if defined(FAKE_EAD_MALFORMED)
std::array<char, 64> EadDescriptor{"PURE PASCAL double  EAD(int)"};
#elif defined(FAKE_EAD_UNTRACED)
std::array<char, 64> EadDescriptor{"PURE PASCAL double EAD(int)"};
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
