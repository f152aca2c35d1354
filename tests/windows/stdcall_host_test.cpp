// The 32-bit DLLs as a 32-bit host calls them: through the function directory, with
// prototypes in which the called function removes its own arguments (stdcall). Beside
// the calls through those prototypes, the same calls go through a probe that pushes the
// argument words itself and records the stack pointer and the x87 register stack around
// each call: every function removes exactly the bytes of its arguments, a double result
// comes back in ST(0) as the one value added to the x87 stack, and any other result
// leaves that stack as it was. Both DLLs are loaded side by side and read the simulated
// balances that the test script attaches to COM1 and COM2, from the main thread and from
// a thread that computes in 53 bits; their ports are released at unload.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/exports.h"
#include "host_side/module.h"
#include "tests/support/x87_state.h"
#include "tests/windows/both_builds_loaded.h"
#include "tests/windows/comparisons.h"
#include "tests/windows/serial_line.h"
#include "tests/windows/simulated_balances.h"
#include "tests/windows/stdcall_probe.h"
#include "tests/windows/thread_in_53_bits.h"

namespace pesecom::test {
namespace {

// The descriptors' prototypes, as a 32-bit host spells them.
using DirectoryFunction = DirectoryEntry*(__stdcall*)(int16_t);
using IntOfInt = int16_t(__stdcall*)(int16_t);
using IntOfTwoInts = int16_t(__stdcall*)(int16_t, int16_t);
using TextOfInt = const char*(__stdcall*)(int16_t);
using TextOfNothing = const char*(__stdcall*)();
using DoubleOfInt = double(__stdcall*)(int16_t);
using DoubleOfIntAndDouble = double(__stdcall*)(int16_t, double);

// An int argument as the word a caller pushes for it.
constexpr uint32_t Word(int16_t value) {
    // Widening through int32_t extends the sign, so -1 becomes 0xFFFFFFFF and 5 stays 5. A 16-bit
    // argument still fills a whole 4-byte stack slot.
    return static_cast<uint32_t>(int32_t{value});
}

// A double argument as the two words a caller pushes for it, the low one at the lower
// address, so first.
constexpr std::array<uint32_t, 2> Words(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    // 1.5 has the bits 0x3FF8000000000000, so it yields {0x00000000, 0x3FF80000}. Probe pushes
    // words[0] last, which puts the low half at the lower address, as a little-endian double lies
    // in memory.
    return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

// One build loaded by file name, and its function directory.
class LoadedBuild {
  public:
    // Asks the directory export once and keeps the pointer it returns. When the export is not
    // found, directory_ stays null and Ready() says so; the constructor itself reports no test
    // failure.
    explicit LoadedBuild(const Build& build) : build_(build), module_(build.file) {
        directory_of_ =
            reinterpret_cast<DirectoryFunction>(module_.FindExport("DLLFUNCTIONDIRECTORY"));
        if (directory_of_ != nullptr) {
            directory_ = directory_of_(0);
        }
    }

    [[nodiscard]] bool Ready() const { return directory_ != nullptr; }
    [[nodiscard]] const Build& Facts() const { return build_; }
    [[nodiscard]] const Module& LoadedModule() const { return module_; }
    [[nodiscard]] DirectoryFunction DirectoryExport() const { return directory_of_; }
    [[nodiscard]] const DirectoryEntry* Directory() const { return directory_; }
    [[nodiscard]] std::string Name(std::string_view what) const {
        return std::string(build_.file) + ": " + std::string(what);
    }

    // The function the directory lists under the descriptor, or nullptr.
    [[nodiscard]] void* Listed(std::string_view descriptor) const {
        // The list ends at the entry whose descriptor is null. Descriptors are matched on their
        // whole text, case included, so SB has to be asked for with its "INT" in capitals. A null
        // directory_ skips the loop and gives nullptr.
        for (const DirectoryEntry* entry = directory_;
             entry != nullptr && entry->descriptor != nullptr; ++entry) {
            if (entry->descriptor == descriptor) {
                return reinterpret_cast<void*>(entry->function);
            }
        }
        return nullptr;
    }

    // Nothing ties Prototype to the descriptor: a wrong pair still compiles, and the call would
    // then push the wrong number of bytes. A descriptor that is not listed comes back as a null
    // function pointer, which the caller must test before calling.
    template <typename Prototype>
    [[nodiscard]] Prototype ListedAs(std::string_view descriptor) const {
        return reinterpret_cast<Prototype>(Listed(descriptor));
    }

    // The stored directory pointers are not reset, so after this neither they nor any function
    // obtained from this object may be used.
    void Free() { module_.Free(); }

  private:
    // Held by reference, so the Build must outlive this object; kPesecom1 and kPesecom2 do, having
    // static storage.
    const Build& build_;
    Module module_;
    DirectoryFunction directory_of_ = nullptr;
    const DirectoryEntry* directory_ = nullptr;
};

constexpr std::string_view kEa = "PURE PASCAL int EA(int)";
constexpr std::string_view kEad = "PURE PASCAL double EAD(int)";

// The call removed its arguments, and left the x87 register stack as its result says.
void ExpectCleanCall(const ProbedCall& call, ResultKind result, const std::string& what) {
    // Equal stack pointers mean that every pushed byte was removed. For SAD's three words, 12
    // bytes, a function that returned without removing them would leave stack_after 12 below
    // stack_before, and RemovedBytes would give 12 - 12 = 0.
    EXPECT_EQ(call.stack_after, call.stack_before)
        << what << ": removes " << RemovedBytes(call) << " of its " << call.pushed_bytes
        << " argument bytes";
    if (result == ResultKind::Double) {
        // Adding 7 modulo 8 is subtracting one: a top of 0 before the call must be 7 after it. The
        // probe records status_after before it pops the result, so the pushed value still counts
        // here.
        EXPECT_EQ(StackTop(call.status_after), (StackTop(call.status_before) + 7) & 7)
            << what << ": leaves its result, and only that, on the x87 stack";
    } else {
        EXPECT_EQ(StackTop(call.status_after), StackTop(call.status_before))
            << what << ": leaves the x87 stack as it found it";
    }
}

// What a listed function answers on a channel that does not exist, or for a name that
// needs no port.
enum class Answer : uint8_t {
    NoChannel,
    // The one answer that arrives in ST(0); the probing test picks ResultKind::Double from it, so
    // a new function returning a double needs this answer or a change there.
    NoChannelValue,
    EmptyText,
    DecigramsName,
    GramsName,
    Detail,
    Title,
};

// One call for the probe: the argument words in order, first argument first, and what should come
// back. The words are empty for a function without arguments.
struct ListedCall {
    std::string_view descriptor;
    std::vector<uint32_t> words;
    Answer answer;
};

// SAD(0, 1.5) becomes {0, 0, 0x3FF80000}: the channel's word, then the double's low and high
// halves.
std::vector<uint32_t> IntAndDouble(int16_t channel, double value) {
    const std::array<uint32_t, 2> value_words = Words(value);
    return {Word(channel), value_words[0], value_words[1]};
}

// EA and EAD are called here on channels 1 and -1, because on channel 0 they read the balance. SA,
// SAD, EB and SB are expected to answer "no channel" even for channel 0. The word for -1 has all
// its bits set, which covers a negative argument. The list is built on the first call and shared
// by both libraries.
const std::vector<ListedCall>& ListedCalls() {
    static const std::vector<ListedCall> calls = {
        {kEa, {Word(1)}, Answer::NoChannel},
        {kEa, {Word(-1)}, Answer::NoChannel},
        {"PURE PASCAL asciiz NEA(int)", {Word(0)}, Answer::DecigramsName},
        {kEad, {Word(1)}, Answer::NoChannelValue},
        {"PURE PASCAL asciiz NEAD(int)", {Word(0)}, Answer::GramsName},
        {"PURE PASCAL int SA(int,int)", {Word(0), Word(5)}, Answer::NoChannel},
        {"PURE PASCAL asciiz NSA(int)", {Word(0)}, Answer::EmptyText},
        {"PURE PASCAL double SAD(int,double)", IntAndDouble(0, 1.5), Answer::NoChannelValue},
        {"PURE PASCAL asciiz NSAD(int)", {Word(0)}, Answer::EmptyText},
        {"PURE PASCAL int EB(int)", {Word(0)}, Answer::NoChannel},
        {"PURE PASCAL asciiz NEB(int)", {Word(0)}, Answer::EmptyText},
        {"PURE PASCAL INT SB(int,int)", {Word(0), Word(1)}, Answer::NoChannel},
        {"PURE PASCAL asciiz NSB(int)", {Word(0)}, Answer::EmptyText},
        {"PURE PASCAL asciiz Detail()", {}, Answer::Detail},
        {"PURE PASCAL asciiz Titre()", {}, Answer::Title},
    };
    return calls;
}

void ExpectAnswer(const ProbedCall& call, Answer answer, const Build& build,
                  const std::string& what) {
    // The probe stores eax whatever the function returns. It is an address only for the text
    // answers, so the numeric cases leave this pointer alone.
    const auto* text = reinterpret_cast<const char*>(call.eax);
    switch (answer) {
        case Answer::NoChannel:
            // A 16-bit result occupies only ax, and the upper half of eax may hold anything, so it
            // is masked off before the comparison.
            EXPECT_EQ(static_cast<int16_t>(call.eax & 0xFFFF), PESECOM_NO_CHANNEL) << what;
            break;
        case Answer::NoChannelValue:
            EXPECT_TRUE(SameBits(call.st0, PESECOM_NO_CHANNEL)) << what;
            break;
        case Answer::EmptyText:
            EXPECT_TRUE(TextIs(text, "")) << what;
            break;
        case Answer::DecigramsName:
            // The literal is split after \xE9 because a hex escape takes every hex digit that
            // follows, and the "c" of "cigrammes" is one.
            EXPECT_TRUE(TextIs(text,
                               "d\xE9"
                               "cigrammes"))
                << what;
            break;
        case Answer::GramsName:
            EXPECT_TRUE(TextIs(text, "grammes")) << what;
            break;
        case Answer::Detail:
            EXPECT_TRUE(TextIs(text, build.detail)) << what;
            break;
        case Answer::Title:
            EXPECT_TRUE(TextIs(text, build.title)) << what;
            break;
    }
}

// Readings of channel 0 through the directory, once through the prototypes and once
// through the probe.
struct Readings {
    double grams = 0.0;
    int16_t decigrams = 0;
    ProbedCall grams_call;
    ProbedCall decigrams_call;
};

// Makes no expectations itself: it only collects, so that it can run on a worker thread while
// ExpectReadings checks the results on the test's own thread. Each function is called twice, so
// the balance must show the same weight both times.
Readings Read(const LoadedBuild& library) {
    Readings readings;
    void* ead = library.Listed(kEad);
    void* ea = library.Listed(kEa);
    if (ead == nullptr || ea == nullptr) {
        // The zeros left in the readings match neither balance, so a function that is not listed
        // still fails in ExpectReadings.
        return readings;
    }
    readings.grams = reinterpret_cast<DoubleOfInt>(ead)(0);
    readings.decigrams = reinterpret_cast<IntOfInt>(ea)(0);
    const std::array<uint32_t, 1> channel{Word(0)};
    readings.grams_call = Probe(ead, channel, ResultKind::Double);
    readings.decigrams_call = Probe(ea, channel, ResultKind::Integer);
    return readings;
}

// Checks both routes against the same expected values: a right answer through the prototype with a
// wrong one through the probe, or the reverse, points at the call rather than at the reading.
void ExpectReadings(const LoadedBuild& library, const Readings& readings, std::string_view where) {
    const Build& build = library.Facts();
    const std::string what = library.Name(std::string(where) + ": ");
    EXPECT_TRUE(SameBits(readings.grams, build.grams)) << what << "EAD(0)";
    EXPECT_EQ(readings.decigrams, build.decigrams) << what << "EA(0)";
    ExpectCleanCall(readings.grams_call, ResultKind::Double, what + "probed EAD(0)");
    EXPECT_TRUE(SameBits(readings.grams_call.st0, build.grams)) << what << "probed EAD(0)";
    ExpectCleanCall(readings.decigrams_call, ResultKind::Integer, what + "probed EA(0)");
    EXPECT_EQ(static_cast<int16_t>(readings.decigrams_call.eax & 0xFFFF), build.decigrams)
        << what << "probed EA(0)";
}

// A LoadedBuild is ready once its directory is found.
class StdcallHost : public BothBuildsLoaded<LoadedBuild> {};

// The compiler trusts these prototypes, so this test checks the answers only; the bytes each
// function removes are checked by the probing test that follows.
TEST_F(StdcallHost, ListedFunctionsAnswerThroughStdcallPrototypes) {
    for (const LoadedBuild* library : Libraries()) {
        const auto ea = library->ListedAs<IntOfInt>(kEa);
        const auto nea = library->ListedAs<TextOfInt>("PURE PASCAL asciiz NEA(int)");
        const auto ead = library->ListedAs<DoubleOfInt>(kEad);
        const auto nead = library->ListedAs<TextOfInt>("PURE PASCAL asciiz NEAD(int)");
        const auto sa = library->ListedAs<IntOfTwoInts>("PURE PASCAL int SA(int,int)");
        const auto nsa = library->ListedAs<TextOfInt>("PURE PASCAL asciiz NSA(int)");
        const auto sad =
            library->ListedAs<DoubleOfIntAndDouble>("PURE PASCAL double SAD(int,double)");
        const auto nsad = library->ListedAs<TextOfInt>("PURE PASCAL asciiz NSAD(int)");
        const auto eb = library->ListedAs<IntOfInt>("PURE PASCAL int EB(int)");
        const auto neb = library->ListedAs<TextOfInt>("PURE PASCAL asciiz NEB(int)");
        const auto sb = library->ListedAs<IntOfTwoInts>("PURE PASCAL INT SB(int,int)");
        const auto nsb = library->ListedAs<TextOfInt>("PURE PASCAL asciiz NSB(int)");
        const auto detail = library->ListedAs<TextOfNothing>("PURE PASCAL asciiz Detail()");
        const auto titre = library->ListedAs<TextOfNothing>("PURE PASCAL asciiz Titre()");
        const bool all_listed = ea && nea && ead && nead && sa && nsa && sad && nsad && eb && neb &&
                                sb && nsb && detail && titre;
        // Every pointer is checked before the first call, since calling a null one would crash the
        // whole test program. The loop goes on, so the other library is still tested.
        if (!all_listed) {
            ADD_FAILURE() << library->Name("lists all fourteen functions");
            continue;
        }
        EXPECT_EQ(ea(1), PESECOM_NO_CHANNEL) << library->Name("EA(1)");
        EXPECT_TRUE(TextIs(nea(0),
                           "d\xE9"
                           "cigrammes"))
            << library->Name("NEA(0)");
        EXPECT_TRUE(SameBits(ead(1), PESECOM_NO_CHANNEL)) << library->Name("EAD(1)");
        EXPECT_TRUE(TextIs(nead(0), "grammes")) << library->Name("NEAD(0)");
        EXPECT_EQ(sa(0, 5), PESECOM_NO_CHANNEL) << library->Name("SA(0, 5)");
        EXPECT_TRUE(TextIs(nsa(0), "")) << library->Name("NSA(0)");
        EXPECT_TRUE(SameBits(sad(0, 1.5), PESECOM_NO_CHANNEL)) << library->Name("SAD(0, 1.5)");
        EXPECT_TRUE(TextIs(nsad(0), "")) << library->Name("NSAD(0)");
        EXPECT_EQ(eb(0), PESECOM_NO_CHANNEL) << library->Name("EB(0)");
        EXPECT_TRUE(TextIs(neb(0), "")) << library->Name("NEB(0)");
        EXPECT_EQ(sb(0, 1), PESECOM_NO_CHANNEL) << library->Name("SB(0, 1)");
        EXPECT_TRUE(TextIs(nsb(0), "")) << library->Name("NSB(0)");
        EXPECT_TRUE(TextIs(detail(), library->Facts().detail)) << library->Name("DETAIL");
        EXPECT_TRUE(TextIs(titre(), library->Facts().title)) << library->Name("TITRE");
    }
}

// Runs the whole ListedCalls() table against each library through the probe, checking the stacks
// first and then the answer.
TEST_F(StdcallHost, ListedFunctionsRemoveTheirArgumentsAndKeepTheX87Stack) {
    for (const LoadedBuild* library : Libraries()) {
        for (const ListedCall& listed : ListedCalls()) {
            const std::string what = library->Name(listed.descriptor) + " with " +
                                     std::to_string(listed.words.size()) + " words";
            const void* function = library->Listed(listed.descriptor);
            if (function == nullptr) {
                ADD_FAILURE() << what << ": not listed";
                continue;
            }
            // The kind must fit the function. Popping a double after an integer function would
            // read an empty x87 register, and not popping one after a double function would leave
            // it on the x87 stack for the calls that follow.
            const ResultKind result =
                listed.answer == Answer::NoChannelValue ? ResultKind::Double : ResultKind::Integer;
            const ProbedCall call = Probe(function, listed.words, result);
            ExpectCleanCall(call, result, what);
            ExpectAnswer(call, listed.answer, library->Facts(), what);
        }
    }
}

// PEAD and PSAD are exported only; the directory's own function is found by name.
TEST_F(StdcallHost, FunctionsOutsideTheDirectoryRemoveTheirArgumentsToo) {
    for (const LoadedBuild* library : Libraries()) {
        const void* pead = library->LoadedModule().FindExport("PEAD");
        const void* psad = library->LoadedModule().FindExport("PSAD");
        // Fatal, unlike the checks in the loops above: it ends the test, so a null address never
        // reaches the probe and a later library is not tried.
        ASSERT_TRUE(pead != nullptr && psad != nullptr) << library->Name("exports PEAD and PSAD");

        // The directory was obtained with 0 at load; passing 7 here must give the same address, so
        // the argument has no bearing on the result.
        const std::array<uint32_t, 1> unused{Word(7)};
        const ProbedCall directory_call = Probe(
            reinterpret_cast<const void*>(library->DirectoryExport()), unused, ResultKind::Integer);
        ExpectCleanCall(directory_call, ResultKind::Integer, library->Name("DLLFUNCTIONDIRECTORY"));
        EXPECT_EQ(reinterpret_cast<const DirectoryEntry*>(directory_call.eax), library->Directory())
            << library->Name("DLLFUNCTIONDIRECTORY returns the same directory");

        const std::array<uint32_t, 1> no_channel{Word(1)};
        // PEAD returns the address of a double in eax, not a double in ST(0), so it is probed as
        // an integer result and must leave the x87 stack unchanged.
        const ProbedCall pead_call = Probe(pead, no_channel, ResultKind::Integer);
        ExpectCleanCall(pead_call, ResultKind::Integer, library->Name("PEAD(1)"));
        const auto* pead_cell = reinterpret_cast<const double*>(pead_call.eax);
        EXPECT_TRUE(pead_cell != nullptr && *pead_cell == PESECOM_NO_CHANNEL)
            << library->Name("PEAD(1)'s cell");

        double value = 2.5;
        // The second argument is the address of value, which fits one word in a 32-bit process.
        // The variable has to stay alive until the probe returns.
        const std::array<uint32_t, 2> channel_and_cell{
            Word(0), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&value))};
        const ProbedCall psad_call = Probe(psad, channel_and_cell, ResultKind::Integer);
        ExpectCleanCall(psad_call, ResultKind::Integer, library->Name("PSAD(0, &2.5)"));
        const auto* psad_cell = reinterpret_cast<const double*>(psad_call.eax);
        // Only the content of the returned cell is checked, not whether it is the caller's own
        // variable.
        EXPECT_TRUE(psad_cell != nullptr && *psad_cell == PESECOM_NO_CHANNEL)
            << library->Name("PSAD(0, &2.5)'s cell");
    }
}

TEST_F(StdcallHost, EachReadsItsBalanceFromTheMainThread) {
    // Printed for the log only; no expectation depends on it.
    std::printf("the main thread's x87 control word is 0x%04X\n", test::X87ControlWord());
    for (const LoadedBuild* library : Libraries()) {
        ExpectReadings(*library, Read(*library), "main thread");
    }
}

// The expected values are those of the main thread. In this thread's own arithmetic 12.35 times 10
// rounds to 124, yet EA(0) on COM2 must still give 123, so the library's result may not depend on
// the precision its caller has set.
TEST_F(StdcallHost, EachReadsItsBalanceFromAThreadThatComputesIn53Bits) {
    for (const LoadedBuild* library : Libraries()) {
        Readings readings;
        // Returns only after the thread has ended, so the lambda may write to the local readings
        // by reference. When no thread started, that failure is already reported and the empty
        // readings are not checked.
        if (ExpectInThreadOf53Bits(library->Facts(),
                                   [&readings, library] { readings = Read(*library); })) {
            ExpectReadings(*library, readings, "53-bit thread");
        }
    }
}

// The order matters: WEP is called on the first library alone and its port is checked while that
// DLL is still loaded, which shows that WEP itself did the release. The second library never gets
// a WEP call, so its port shows what unloading does alone.
TEST_F(StdcallHost, WepAndFreeLibraryReleaseThePorts) {
    const auto* wep = pesecom1_->LoadedModule().FindExport("WEP");
    ASSERT_NE(wep, nullptr) << "pesecom1.dll exports WEP";
    const std::array<uint32_t, 1> reason{Word(0)};
    const ProbedCall wep_call = Probe(wep, reason, ResultKind::Integer);
    ExpectCleanCall(wep_call, ResultKind::Integer, "pesecom1.dll: WEP(0)");
    EXPECT_EQ(static_cast<int16_t>(wep_call.eax & 0xFFFF), 1) << "pesecom1.dll: WEP(0)";
    ExpectPortReleased(kPesecom1, "WEP");

    // ExpectPortReleased closes its own handle, so COM1 is free again when the DLL unloads. The
    // second check on COM1 shows that unloading after WEP leaves the port free and its speed at
    // 9600.
    pesecom1_->Free();
    pesecom2_->Free();
    ExpectPortReleased(kPesecom1, "FreeLibrary after WEP");
    ExpectPortReleased(kPesecom2, "FreeLibrary");
}

}  // namespace
}  // namespace pesecom::test
