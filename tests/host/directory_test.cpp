/*
 * Checks the table through which a host finds the library's functions by descriptor and address.
 * The expected list is compared with the table entry by entry, so its order is part of the
 * contract, and a null entry must end it. The table and its descriptor buffers are shared,
 * writable storage that outlives each call, so the tests also cover repeated calls, a host writing
 * into the buffers, and calls made through a listed address.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/exports.h"

namespace {

using Function = void (*)();

// Brings functions of different signatures to one pointer type so that they can be stored and
// compared. Such a pointer must be cast back to the function's own type before it is called.
template <typename F>
Function AsListed(F* function) {
    return reinterpret_cast<Function>(function);
}

struct Expected {
    const char* descriptor;
    Function function;
};

const std::array<Expected, 14> kExpected = {{
    {"PURE PASCAL int EA(int)", AsListed(&EA)},
    {"PURE PASCAL asciiz NEA(int)", AsListed(&NEA)},
    {"PURE PASCAL double EAD(int)", AsListed(&EAD)},
    {"PURE PASCAL asciiz NEAD(int)", AsListed(&NEAD)},
    {"PURE PASCAL int SA(int,int)", AsListed(&SA)},
    {"PURE PASCAL asciiz NSA(int)", AsListed(&NSA)},
    {"PURE PASCAL double SAD(int,double)", AsListed(&SAD)},
    {"PURE PASCAL asciiz NSAD(int)", AsListed(&NSAD)},
    {"PURE PASCAL int EB(int)", AsListed(&EB)},
    {"PURE PASCAL asciiz NEB(int)", AsListed(&NEB)},
    {"PURE PASCAL INT SB(int,int)", AsListed(&SB)},
    {"PURE PASCAL asciiz NSB(int)", AsListed(&NSB)},
    {"PURE PASCAL asciiz Detail()", AsListed(&DETAIL)},
    {"PURE PASCAL asciiz Titre()", AsListed(&TITRE)},
}};

TEST(DirectoryTest, ListsTheFourteenFunctionsInOrderThenANullEntry) {
    const DirectoryEntry* directory = DLLFUNCTIONDIRECTORY(0);
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        SCOPED_TRACE(kExpected[i].descriptor);
        ASSERT_NE(directory[i].descriptor, nullptr);
        EXPECT_STREQ(directory[i].descriptor, kExpected[i].descriptor);
        EXPECT_EQ(directory[i].function, kExpected[i].function);
        // The entry points at its own buffer, not at a shared constant.
        EXPECT_NE(directory[i].descriptor, kExpected[i].descriptor);
    }
    EXPECT_EQ(directory[14].descriptor, nullptr);
    EXPECT_EQ(directory[14].function, nullptr);
}

TEST(DirectoryTest, PointerVariantsAreNotListed) {
    const DirectoryEntry* directory = DLLFUNCTIONDIRECTORY(0);
    // The null descriptor is the loop's only stop, so this walk relies on the end entry being
    // present.
    for (const DirectoryEntry* entry = directory; entry->descriptor != nullptr; ++entry) {
        EXPECT_NE(entry->function, AsListed(&PEAD));
        EXPECT_NE(entry->function, AsListed(&PSAD));
        EXPECT_EQ(std::strstr(entry->descriptor, "PEAD"), nullptr);
        EXPECT_EQ(std::strstr(entry->descriptor, "PSAD"), nullptr);
    }
}

TEST(DirectoryTest, EveryCallReturnsTheSameTableWhateverTheArgument) {
    DirectoryEntry* first = DLLFUNCTIONDIRECTORY(0);
    // The bytes are copied because every call returns the same address; comparing the table with
    // itself would prove nothing. They hold the entries' pointers, not the descriptor texts.
    std::vector<unsigned char> bytes(
        reinterpret_cast<unsigned char*>(first),
        reinterpret_cast<unsigned char*>(first + PESECOM_DIRECTORY_ENTRIES));
    for (int16_t argument : {int16_t{1}, int16_t{-1}, int16_t{32767}, int16_t{0}}) {
        DirectoryEntry* again = DLLFUNCTIONDIRECTORY(argument);
        EXPECT_EQ(again, first);
        EXPECT_EQ(std::memcmp(again, bytes.data(), bytes.size()), 0);
    }
}

TEST(DirectoryTest, DescriptorsOverwrittenByTheHostAreRefilled) {
    DirectoryEntry* directory = DLLFUNCTIONDIRECTORY(0);
    // Fills 100 bytes and ends them at index 100, so the buffer needs at least 101 bytes. The text
    // is longer than the original, which shows that refilling restores the terminator too.
    std::memset(directory[0].descriptor, 'X', 100);
    directory[0].descriptor[100] = '\0';
    std::memcpy(directory[12].descriptor, "changed", sizeof("changed"));
    // The result can be ignored: the call refills the buffers that directory already points to.
    DLLFUNCTIONDIRECTORY(0);
    EXPECT_STREQ(directory[0].descriptor, "PURE PASCAL int EA(int)");
    EXPECT_STREQ(directory[12].descriptor, "PURE PASCAL asciiz Detail()");
}

TEST(DirectoryTest, CallingThroughAnEntryIsCallingTheExport) {
    const DirectoryEntry* directory = DLLFUNCTIONDIRECTORY(0);
    // Entries 4 and 13 are SA and Titre in the expected order, and each is cast back to its real
    // signature before the call.
    auto* sa = reinterpret_cast<int16_t (*)(int16_t, int16_t)>(directory[4].function);
    auto* titre = reinterpret_cast<const char* (*)()>(directory[13].function);
    EXPECT_EQ(sa(0, 100), -777);
    // Compares addresses, not characters: both calls must return the same string object.
    EXPECT_EQ(titre(), TITRE());
}

}  // namespace
