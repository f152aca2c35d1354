// Walking a function directory and the typed look-ups, over tables built here and over
// the real libraries loaded in this process.
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_side/module.h"
#include "tools/acqhost/library/function_directory.h"

namespace pesecom::acqhost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Checks that a function directory hands out a function only under its listed name and with its
// listed types. Entry pairs a descriptor with an address, Walk reads such entries up to the null
// one and gathers listings and problems, and Find turns a sound listing into a typed pointer that
// the tests call or compare. The first tests use small local functions in hand-built tables; the
// last ones take the table from a loaded library. Entries point into the descriptor strings, so
// those strings have to outlive the walk over the table.
double HalfMore(int16_t channel) {
    return channel + 0.5;
}
const char* Unit(int16_t channel) {
    return channel == 0 ? "grammes" : "";
}
const char* Title() {
    return "Test Com2:";
}
int16_t Sum(int16_t a, int16_t b) {
    return static_cast<int16_t>(a + b);
}

// Function is deduced as the whole function type, so one template takes the address of a function
// of any signature. The cast drops that type, which leaves the descriptor as the only record of
// how the address may be called.
template <typename Function>
ListedAddress Listed(Function* function) {
    return reinterpret_cast<ListedAddress>(function);
}

// Descriptors are handed out as char*, as the libraries do.
DirectoryEntry Entry(std::string& descriptor, ListedAddress function) {
    // The parameter is a non-const reference because data() gives a writable char* only on a
    // non-const string. It also keeps a temporary from being passed, whose text would be gone
    // before the table is walked.
    return DirectoryEntry{descriptor.data(), function};
}

// GoogleTest builds a new fixture for each test, so these strings are fresh every time and stay
// alive until the test body has ended.
class DirectoryWalkTest : public ::testing::Test {
  protected:
    std::string ead_ = "PURE PASCAL double EAD(int)";
    std::string nead_ = "PURE PASCAL asciiz NEAD(int)";
    std::string titre_ = "PURE PASCAL asciiz Titre()";
    std::string sb_ = "PURE PASCAL INT SB(int,int)";
};

TEST_F(DirectoryWalkTest, TypedLookUpsCallTheListedFunctions) {
    // The empty entry at the end closes the table and is not a listing itself: five elements give
    // four listings, with indexes 0 to 3.
    const std::array<DirectoryEntry, 5> table{
        Entry(ead_, Listed(&HalfMore)), Entry(nead_, Listed(&Unit)), Entry(titre_, Listed(&Title)),
        Entry(sb_, Listed(&Sum)), DirectoryEntry{}};
    const FunctionDirectory directory = FunctionDirectory::Walk(table.data());
    EXPECT_THAT(directory.Problems(), IsEmpty());
    ASSERT_EQ(directory.Listings().size(), 4U);
    EXPECT_EQ(directory.Listings()[3].index, 3U);
    // The listing keeps the text as the table spells it, INT included, although the look-up below
    // finds SB as a function returning int16_t.
    EXPECT_EQ(directory.Listings()[3].descriptor, sb_);

    const auto ead = directory.Find<double(int16_t)>("EAD");
    ASSERT_TRUE(ead.Ok()) << ead.Reason();
    // Comparing doubles for equality is sound here, since 2 + 0.5 is exactly 2.5 in binary.
    EXPECT_EQ((*ead)(2), 2.5);
    const auto nead = directory.Find<const char*(int16_t)>("NEAD");
    ASSERT_TRUE(nead.Ok()) << nead.Reason();
    EXPECT_STREQ((*nead)(0), "grammes");
    const auto titre = directory.Find<const char*()>("Titre");
    ASSERT_TRUE(titre.Ok()) << titre.Reason();
    EXPECT_STREQ((*titre)(), "Test Com2:");
    const auto sb = directory.Find<int16_t(int16_t, int16_t)>("SB");
    ASSERT_TRUE(sb.Ok()) << sb.Reason();
    EXPECT_EQ((*sb)(3, 4), 7);
}

TEST_F(DirectoryWalkTest, LookUpsRefuseOtherTypesAndOtherNames) {
    const std::array<DirectoryEntry, 3> table{Entry(ead_, Listed(&HalfMore)),
                                              Entry(titre_, Listed(&Title)), DirectoryEntry{}};
    const FunctionDirectory directory = FunctionDirectory::Walk(table.data());

    // Only the result type differs from the listing. The refusal quotes both sides: the descriptor
    // from the table and one written from the type asked for.
    const auto as_integer = directory.Find<int16_t(int16_t)>("EAD");
    EXPECT_FALSE(as_integer.Ok());
    EXPECT_THAT(as_integer.Reason(),
                HasSubstr("EAD is declared \"PURE PASCAL double EAD(int)\" in entry 0, but "
                          "acqhost calls it as \"PURE PASCAL int EAD(int)\""));
    // The extra parentheses are needed: without them the preprocessor would split the macro's
    // argument at the comma between the template's parameter types.
    EXPECT_FALSE((directory.Find<double(int16_t, int16_t)>("EAD").Ok()));
    EXPECT_FALSE(directory.Find<double()>("EAD").Ok());
    EXPECT_FALSE(directory.Find<double(double)>("EAD").Ok());
    EXPECT_FALSE(directory.Find<const char*(int16_t)>("Titre").Ok());

    // Names match with their case, so neither ead nor TITRE finds an entry.
    const auto lower_case = directory.Find<double(int16_t)>("ead");
    EXPECT_FALSE(lower_case.Ok());
    EXPECT_THAT(lower_case.Reason(), HasSubstr("the function directory lists no ead"));
    EXPECT_FALSE(directory.Find<const char*()>("TITRE").Ok());
}

TEST_F(DirectoryWalkTest, EveryFaultyEntryIsReportedAndNeverHandedOut) {
    std::string malformed = "PURE PASCAL double  EA(int)";
    std::string repeated = "PURE PASCAL double EAD(int)";
    const std::array<DirectoryEntry, 6> table{
        Entry(ead_, Listed(&HalfMore)),         Entry(malformed, Listed(&HalfMore)),
        DirectoryEntry{nullptr, Listed(&Unit)}, Entry(nead_, nullptr),
        Entry(repeated, Listed(&HalfMore)),     DirectoryEntry{},
    };
    const FunctionDirectory directory = FunctionDirectory::Walk(table.data());
    // Faulty entries stay in the listings and keep their index, so the entry numbers in the
    // problems, counted from 0, are positions in the table.
    EXPECT_EQ(directory.Listings().size(), 5U);
    EXPECT_THAT(directory.Problems(),
                ElementsAre("entry 1 \"PURE PASCAL double  EA(int)\" is malformed: more than one "
                            "space before the name",
                            "entry 2 has a function address but no descriptor",
                            "entry 3 \"PURE PASCAL asciiz NEAD(int)\" has a descriptor but no "
                            "function address",
                            "entry 4 \"PURE PASCAL double EAD(int)\" lists EAD again (entry 0 "
                            "already does)"));
    // EA has a good address under a malformed descriptor, and NEAD a good descriptor with a null
    // address. Either fault alone is enough for Find to refuse.
    EXPECT_FALSE(directory.Find<double(int16_t)>("EA").Ok());
    EXPECT_FALSE(directory.Find<const char*(int16_t)>("NEAD").Ok());
    // A repeated name does not spoil the first entry that carries it: EAD is still found through
    // entry 0.
    const auto ead = directory.Find<double(int16_t)>("EAD");
    ASSERT_TRUE(ead.Ok());
    EXPECT_EQ(reinterpret_cast<ListedAddress>(*ead), Listed(&HalfMore));
}

TEST_F(DirectoryWalkTest, TheWalkStopsAtTheFirstNullEntry) {
    // The Titre entry is sound in itself; it goes unseen only because it stands behind the null
    // entry.
    const std::array<DirectoryEntry, 3> table{Entry(ead_, Listed(&HalfMore)), DirectoryEntry{},
                                              Entry(titre_, Listed(&Title))};
    const FunctionDirectory directory = FunctionDirectory::Walk(table.data());
    EXPECT_EQ(directory.Listings().size(), 1U);
    EXPECT_FALSE(directory.Find<const char*()>("Titre").Ok());
}

TEST_F(DirectoryWalkTest, ATableWithoutItsNullEntryIsAProblem) {
    std::vector<DirectoryEntry> table(FunctionDirectory::kMostEntries + 1,
                                      Entry(ead_, Listed(&HalfMore)));
    // The table has 257 elements, with the null entry at index 256. A walk limited to 256 entries
    // ends at index 255, just short of it.
    table.back() = DirectoryEntry{};
    const FunctionDirectory directory = FunctionDirectory::Walk(table.data());
    EXPECT_EQ(directory.Listings().size(), FunctionDirectory::kMostEntries);
    // Every entry after the first lists EAD again and is a problem of its own, so the missing end
    // is looked for as the last problem.
    EXPECT_THAT(directory.Problems().back(),
                HasSubstr("no entry with two null addresses closes the table within its first "
                          "256 entries"));
}

// The libraries themselves, loaded here with their ports unmapped, so that loading
// opens no device.
class LibraryDirectoryTest : public ::testing::Test {
  protected:
    // SetUp runs before the test body, and so before a Module there loads its library.
    void SetUp() override {
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
    }
};

TEST_F(LibraryDirectoryTest, EachLibraryListsItsFourteenFunctionsSoundly) {
    for (const char* library : {PESECOM1_LIBRARY, PESECOM2_LIBRARY}) {
        SCOPED_TRACE(library);
        // The pointers found below lead into this library's code, so they are used only while
        // module is in scope.
        const Module module(library);
        ASSERT_TRUE(module.Loaded()) << module.Error();
        const Outcome<FunctionDirectory> directory = LoadFunctionDirectory(module, library);
        ASSERT_TRUE(directory.Ok()) << directory.Reason();
        EXPECT_THAT(directory->Problems(), IsEmpty());
        EXPECT_EQ(directory->Listings().size(), 14U);

        const auto ead = directory->Find<double(int16_t)>("EAD");
        ASSERT_TRUE(ead.Ok()) << ead.Reason();
        EXPECT_EQ(reinterpret_cast<void*>(*ead), module.FindExport("EAD"));
        const auto detail = directory->Find<const char*()>("Detail");
        ASSERT_TRUE(detail.Ok()) << detail.Reason();
        // The two names differ in case: the directory lists Detail, while the export is DETAIL.
        // Both have to lead to the same address.
        EXPECT_EQ(reinterpret_cast<void*>(*detail), module.FindExport("DETAIL"));
        const auto sb = directory->Find<int16_t(int16_t, int16_t)>("SB");
        ASSERT_TRUE(sb.Ok()) << sb.Reason();
        // This calls into the loaded library through the pointer found; -777 is the answer
        // expected of SB with the ports unmapped.
        EXPECT_EQ((*sb)(0, 1), -777);
    }
}

TEST_F(LibraryDirectoryTest, ALibraryWithoutTheDirectoryExportIsNoAcquisitionLibrary) {
    const Module module(NO_DIRECTORY_LIBRARY);
    // The library has to load first, so that the refusal below can only come from the missing
    // export.
    ASSERT_TRUE(module.Loaded()) << module.Error();
    // The second argument is just the name the message uses; the library examined is the one
    // already loaded in module.
    const Outcome<FunctionDirectory> directory = LoadFunctionDirectory(module, "other.so");
    EXPECT_FALSE(directory.Ok());
    EXPECT_THAT(directory.Reason(),
                HasSubstr("other.so exports no DLLFUNCTIONDIRECTORY: it is not an acquisition "
                          "library"));
}

}  // namespace
}  // namespace pesecom::acqhost
