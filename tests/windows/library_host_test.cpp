// The two DLLs as a Windows acquisition host sees them: loaded by file name from the
// program's folder, their exports found by name and by ordinal, the function directory,
// the texts, and readings of the simulated balances that the test script attaches to
// COM1 and COM2, from the main thread and from a thread that computes in 53 bits.
//
// Each suite needs its own set-up of the ports, which the script makes before it runs it:
//   library_host_test --gtest_filter=Com2Absent.*            COM2 leads to no device
//   library_host_test --gtest_filter=BothBalancesAttached.*  both balances attached
//   library_host_test --gtest_filter=TracedBalances.*        both attached, traced
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "export_list.h"
#include "host/exports.h"
#include "host_side/module.h"
#include "tests/support/line_timing.h"
#include "tests/windows/both_builds_loaded.h"
#include "tests/windows/comparisons.h"
#include "tests/windows/serial_line.h"
#include "tests/windows/simulated_balances.h"
#include "tests/windows/thread_in_53_bits.h"

namespace pesecom::test {
namespace {

// One expected directory entry. The descriptor and the export name are kept apart because they can
// differ in spelling: the entry described as Detail() must lead to the export DETAIL.
struct Listing {
    std::string_view descriptor;
    std::string_view export_name;
};

// The order matters, since entry i of a DLL's directory is compared with element i here. The size
// leaves out one entry, the null one that closes the directory. PEAD, PSAD, WEP and
// DLLFUNCTIONDIRECTORY are exported too, but have no entry.
constexpr std::array<Listing, PESECOM_DIRECTORY_ENTRIES - 1> kListings = {{
    {"PURE PASCAL int EA(int)", "EA"},
    {"PURE PASCAL asciiz NEA(int)", "NEA"},
    {"PURE PASCAL double EAD(int)", "EAD"},
    {"PURE PASCAL asciiz NEAD(int)", "NEAD"},
    {"PURE PASCAL int SA(int,int)", "SA"},
    {"PURE PASCAL asciiz NSA(int)", "NSA"},
    {"PURE PASCAL double SAD(int,double)", "SAD"},
    {"PURE PASCAL asciiz NSAD(int)", "NSAD"},
    {"PURE PASCAL int EB(int)", "EB"},
    {"PURE PASCAL asciiz NEB(int)", "NEB"},
    {"PURE PASCAL INT SB(int,int)", "SB"},
    {"PURE PASCAL asciiz NSB(int)", "NSB"},
    {"PURE PASCAL asciiz Detail()", "DETAIL"},
    {"PURE PASCAL asciiz Titre()", "TITRE"},
}};

// One loaded build and its exports, found by name, with the prototypes of the header.
class Library {
  public:
    // When the DLL does not load, no lookup runs and every function pointer stays null, so a test
    // must ask Ready() before it calls through one.
    explicit Library(const Build& build) : build_(build), module_(build.file) {
        if (module_.Loaded()) {
            Find(directory, "DLLFUNCTIONDIRECTORY");
            Find(ea, "EA");
            Find(nea, "NEA");
            Find(ead, "EAD");
            Find(nead, "NEAD");
            Find(sa, "SA");
            Find(nsa, "NSA");
            Find(sad, "SAD");
            Find(nsad, "NSAD");
            Find(eb, "EB");
            Find(neb, "NEB");
            Find(sb, "SB");
            Find(nsb, "NSB");
            Find(detail, "DETAIL");
            Find(titre, "TITRE");
            Find(pead, "PEAD");
            Find(psad, "PSAD");
            Find(wep, "WEP");
        }
    }

    // Both conditions are needed: after a failed load no lookup has run, and all_found_ still has
    // its initial true.
    [[nodiscard]] bool Ready() const { return module_.Loaded() && all_found_; }
    [[nodiscard]] const Module& LoadedModule() const { return module_; }
    [[nodiscard]] const Build& Facts() const { return build_; }
    // Starts a failure message with the DLL's file name, because most tests run the same checks on
    // both builds in one loop.
    [[nodiscard]] std::string Name(std::string_view what) const {
        return std::string(build_.file) + ": " + std::string(what);
    }
    // The function pointers keep their old values after this. They then point into an unloaded DLL
    // and must not be called; a reload needs a new Library.
    void Free() { module_.Free(); }

    // decltype takes the prototype and calling convention from the header without using the
    // function itself, so the test needs no link to the DLL's import library.
    decltype(&DLLFUNCTIONDIRECTORY) directory = nullptr;
    decltype(&EA) ea = nullptr;
    decltype(&NEA) nea = nullptr;
    decltype(&EAD) ead = nullptr;
    decltype(&NEAD) nead = nullptr;
    decltype(&SA) sa = nullptr;
    decltype(&NSA) nsa = nullptr;
    decltype(&SAD) sad = nullptr;
    decltype(&NSAD) nsad = nullptr;
    decltype(&EB) eb = nullptr;
    decltype(&NEB) neb = nullptr;
    decltype(&SB) sb = nullptr;
    decltype(&NSB) nsb = nullptr;
    decltype(&DETAIL) detail = nullptr;
    decltype(&TITRE) titre = nullptr;
    decltype(&PEAD) pead = nullptr;
    decltype(&PSAD) psad = nullptr;
    decltype(&WEP) wep = nullptr;

  private:
    // The type to cast to is deduced from the member passed in, so a pointer cannot be given a
    // prototype other than its declared one.
    template <typename Function>
    void Find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(module_.FindExport(name));
        // One missing export leaves this false for good, while the later lookups still run.
        all_found_ = all_found_ && function != nullptr;
    }

    // A reference, so the Build passed in must outlive this object.
    const Build& build_;
    Module module_;
    bool all_found_ = true;
};

// The results of one round of calls, held as plain values so that they can be taken on one thread
// and checked on another.
struct Readings {
    double ead = 0.0;
    int16_t ea = 0;
    double pead = 0.0;
    const double* pead_cell = nullptr;
};

// Calls through the pointers unchecked, so the library must be Ready().
Readings Read(const Library& library) {
    Readings readings;
    readings.ead = library.ead(0);
    readings.ea = library.ea(0);
    const double* cell = library.pead(0);
    readings.pead_cell = cell;
    // The value is copied at once, because the cell belongs to the library and a later PEAD call
    // may change it. A null cell becomes 0.0 here instead of a crash.
    readings.pead = cell != nullptr ? *cell : 0.0;
    return readings;
}

void ExpectReadings(const Library& library, const Readings& readings, std::string_view where) {
    const Build& build = library.Facts();
    const std::string what = library.Name(std::string(where) + ": ");
    EXPECT_TRUE(SameBits(readings.ead, build.grams)) << what << "EAD(0)";
    // EA counts in tenths of a gram, the unit that NEA(0) names, while EAD and PEAD give grams.
    EXPECT_EQ(readings.ea, build.decigrams) << what << "EA(0)";
    EXPECT_TRUE(SameBits(readings.pead, build.grams)) << what << "PEAD(0)";
    // Channel 1 does not exist, yet PEAD must return the same address for it: the cell belongs to
    // the library, not to a channel. The value checked above was copied earlier, so this call
    // cannot disturb it.
    EXPECT_EQ(readings.pead_cell, library.pead(1)) << what << "PEAD keeps its cell";
}

// Adds nothing to its base. The class name becomes the suite name, which is what the script's
// filter selects.
class BothBalancesAttached : public BothBuildsLoaded<Library> {};

TEST_F(BothBalancesAttached, ExportsAreFoundByNameAndOrdinalAndNothingElse) {
    for (const Library* library : Libraries()) {
        const Module& module = library->LoadedModule();
        // GetModuleHandleA adds no reference to the DLL, so the handle must not be freed.
        const HMODULE handle = ::GetModuleHandleA(library->Facts().file);
        EXPECT_NE(handle, nullptr) << library->Name("the loaded DLL is known by its file name");
        for (const ExportListEntry& entry : kExportList) {
            const std::string what = library->Name(std::string(entry.name) + ", ordinal " +
                                                   std::to_string(entry.ordinal));
            void* by_name = module.FindExport(entry.name);
            EXPECT_NE(by_name, nullptr) << what << ": found by name";
            EXPECT_EQ(module.FindExport(entry.ordinal), by_name) << what << ": by ordinal";
            // Asks Windows itself as well, so the result does not rest on Module's lookup alone.
            // MAKEINTRESOURCEA passes the ordinal in place of a name pointer.
            EXPECT_EQ(
                reinterpret_cast<void*>(::GetProcAddress(handle, MAKEINTRESOURCEA(entry.ordinal))),
                by_name)
                << what << ": in the DLL's export table";
        }
        // The loop above follows kExportList, so it would accept a renumbering made in both the
        // list and the DLL. The first and last ordinals are written out here to pin them.
        EXPECT_EQ(module.FindExport(1), module.FindExport("DLLFUNCTIONDIRECTORY"))
            << library->Name("ordinal 1 is DLLFUNCTIONDIRECTORY");
        EXPECT_EQ(module.FindExport(18), module.FindExport("WEP"))
            << library->Name("ordinal 18 is WEP");
        // The neighbours on either side of the range 1 to 18, and the largest 16-bit ordinal.
        for (const uint16_t ordinal : {uint16_t{0}, uint16_t{19}, uint16_t{0xFFFF}}) {
            EXPECT_EQ(module.FindExport(ordinal), nullptr)
                << library->Name("no export at ordinal " + std::to_string(ordinal));
        }
        // Lower case, the decorated forms of 64-bit and 32-bit Windows, and the internal
        // names are not exported.
        for (const char* name : {"ea", "_EA", "EA@2", "EA@4", "_EA@4", "DllMain",
                                 "LibraryInitialisation", "ReadMass"}) {
            EXPECT_EQ(module.FindExport(name), nullptr)
                << library->Name(std::string("no export named ") + name);
        }
    }
}

TEST_F(BothBalancesAttached, DirectoryListsTheExportsUnderTheirDescriptors) {
    for (const Library* library : Libraries()) {
        DirectoryEntry* directory = library->directory(0);
        EXPECT_EQ(library->directory(1), directory)
            << library->Name("every call returns the same directory");
        // Without a directory the entries below cannot be read, so this build is left with a
        // failure and the loop goes on to the other.
        if (directory == nullptr) {
            ADD_FAILURE() << library->Name("the directory exists");
            continue;
        }
        for (std::size_t i = 0; i < kListings.size(); ++i) {
            const Listing& listing = kListings.at(i);
            const std::string what = library->Name("directory entry " + std::to_string(i + 1));
            EXPECT_TRUE(TextIs(directory[i].descriptor, listing.descriptor))
                << what << ": descriptor";
            EXPECT_EQ(reinterpret_cast<void*>(directory[i].function),
                      library->LoadedModule().FindExport(listing.export_name))
                << what << ": function " << listing.export_name;
        }
        // kListings.size() is the index of the directory's last entry, just past the listed ones.
        // Both of its fields must be null to mark the end.
        const DirectoryEntry& last = directory[kListings.size()];
        EXPECT_TRUE(last.descriptor == nullptr && last.function == nullptr)
            << library->Name("the last directory entry is null");
    }
}

TEST_F(BothBalancesAttached, TextsNameTheBuildAndTheUnits) {
    for (const Library* library : Libraries()) {
        EXPECT_TRUE(TextIs(library->titre(), library->Facts().title)) << library->Name("TITRE");
        EXPECT_TRUE(TextIs(library->detail(), library->Facts().detail)) << library->Name("DETAIL");
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the c of "cigrammes" would be read as part of \xE9.
        EXPECT_TRUE(TextIs(library->nea(0),
                           "d\xE9"
                           "cigrammes"))
            << library->Name("NEA(0)");
        EXPECT_TRUE(TextIs(library->nead(0), "grammes")) << library->Name("NEAD(0)");
        EXPECT_TRUE(TextIs(library->nea(1), "")) << library->Name("NEA(1)");
        EXPECT_TRUE(TextIs(library->nead(-1), "")) << library->Name("NEAD(-1)");
        EXPECT_TRUE(TextIs(library->nsa(0), "")) << library->Name("NSA(0)");
        EXPECT_TRUE(TextIs(library->nsad(0), "")) << library->Name("NSAD(0)");
        EXPECT_TRUE(TextIs(library->neb(0), "")) << library->Name("NEB(0)");
        EXPECT_TRUE(TextIs(library->nsb(0), "")) << library->Name("NSB(0)");
    }
}

// The functions of channels that do not exist answer at once, in every result type.
TEST_F(BothBalancesAttached, ChannelsThatDoNotExistAnswerTheMarker) {
    // Channel 0 is real for EA and EAD, so those are asked for 1 and -1. The SA, SAD, EB, SB and
    // PSAD functions must give the marker for channel 0 already.
    for (const Library* library : Libraries()) {
        EXPECT_EQ(library->ea(1), PESECOM_NO_CHANNEL) << library->Name("EA(1)");
        EXPECT_EQ(library->ea(-1), PESECOM_NO_CHANNEL) << library->Name("EA(-1)");
        EXPECT_TRUE(SameBits(library->ead(1), PESECOM_NO_CHANNEL)) << library->Name("EAD(1)");
        EXPECT_EQ(library->sa(0, 5), PESECOM_NO_CHANNEL) << library->Name("SA(0, 5)");
        EXPECT_TRUE(SameBits(library->sad(0, 1.5), PESECOM_NO_CHANNEL))
            << library->Name("SAD(0, 1.5)");
        EXPECT_EQ(library->eb(0), PESECOM_NO_CHANNEL) << library->Name("EB(0)");
        EXPECT_EQ(library->sb(0, 1), PESECOM_NO_CHANNEL) << library->Name("SB(0, 1)");
        double value = 2.5;
        double* cell = library->psad(0, &value);
        // The cell must hold the marker and not the 2.5 passed in.
        EXPECT_TRUE(cell != nullptr && *cell == PESECOM_NO_CHANNEL)
            << library->Name("PSAD(0, &2.5)");
        // Another channel and a null value pointer must still give back the same cell.
        EXPECT_EQ(library->psad(3, nullptr), cell) << library->Name("PSAD keeps its cell");
    }
}

// The library opened its port at load: a second open is refused, or, where the platform
// lets it through, the line runs at the library's speed.
TEST_F(BothBalancesAttached, EachHoldsItsPortAtTheLibrarySpeed) {
    for (const Library* library : Libraries()) {
        const LineView view = ViewLine(library->Facts().port);
        EXPECT_TRUE((!view.opened && view.open_error == ERROR_ACCESS_DENIED) ||
                    (view.opened && view.baud_rate == kLibrarySpeed))
            << library->Name("holds its port at its speed (opened ") << view.opened << ", error "
            << view.open_error << ", baud " << view.baud_rate << ")";
    }
}

TEST_F(BothBalancesAttached, EachReadsItsBalanceFromTheMainThread) {
    for (const Library* library : Libraries()) {
        ExpectReadings(*library, Read(*library), "main thread");
    }
}

TEST_F(BothBalancesAttached, EachReadsItsBalanceFromAThreadThatComputesIn53Bits) {
    for (const Library* library : Libraries()) {
        Readings readings;
        // The lambda fills readings by reference on the other thread, and the checks run here
        // afterwards. If the helper reports failure they are skipped, as readings may still hold
        // its initial zeros.
        if (ExpectInThreadOf53Bits(library->Facts(),
                                   [&readings, library] { readings = Read(*library); })) {
            ExpectReadings(*library, readings, "53-bit thread");
        }
    }
}

// The two builds release their ports in different ways. COM1 is checked after WEP while
// pesecom1.dll is still loaded, so unloading cannot be what freed it; pesecom2.dll gets no WEP
// call, so its port must be freed by the unload.
TEST_F(BothBalancesAttached, WepAndFreeLibraryReleaseThePorts) {
    EXPECT_EQ(pesecom1_->wep(0), 1) << "pesecom1.dll: WEP(0)";
    ExpectPortReleased(kPesecom1, "WEP");
    EXPECT_EQ(pesecom1_->wep(1), 1) << "pesecom1.dll: WEP(1) after WEP(0)";
    pesecom1_->Free();
    pesecom2_->Free();
    ExpectPortReleased(kPesecom2, "FreeLibrary");
}

// A new load opens the port again.
TEST_F(BothBalancesAttached, ALoadAfterFreeLibraryReadsAgain) {
    // The first load has to go before the second: Windows only adds a reference to a DLL that is
    // already loaded, and its start-up code would not run again.
    pesecom1_->Free();
    Library again(kPesecom1);
    ASSERT_TRUE(again.Ready()) << "pesecom1.dll loads again after FreeLibrary";
    ExpectReadings(again, Read(again), "after a reload");
}

// Both builds loaded with PESECOM_TRACE naming one file, which each appends to.
class TracedBalances : public BothBuildsLoaded<Library> {
  protected:
    void SetUp() override {
        std::array<char, MAX_PATH + 1> folder{};
        ASSERT_NE(::GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()), 0U);
        std::array<char, MAX_PATH + 1> file{};
        // With 0 as its number, GetTempFileNameA picks an unused name and creates the file, so the
        // builds start from an empty one.
        ASSERT_NE(::GetTempFileNameA(folder.data(), "trc", 0, file.data()), 0U);
        trace_path_ = file.data();
        ASSERT_TRUE(::SetEnvironmentVariableA("PESECOM_TRACE", trace_path_.c_str()));
        // Comes last because the base loads the DLLs, and the variable must be set by then.
        BothBuildsLoaded::SetUp();
    }
    // Clears the variable so that DLLs loaded by a later test do not trace. GoogleTest also runs
    // this when an ASSERT stops SetUp.
    void TearDown() override {
        ::SetEnvironmentVariableA("PESECOM_TRACE", nullptr);
        ::DeleteFileA(trace_path_.c_str());
    }

    [[nodiscard]] std::vector<std::string> TraceLines() const {
        // Binary mode keeps the bytes as written; text mode would turn a carriage return and line
        // feed into a line feed alone.
        std::ifstream file(trace_path_, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        std::vector<std::string> lines;
        std::size_t start = 0;
        // For "a\nb\n" the feeds are found at 1 and 3, giving "a" and "b", and start ends at 4,
        // the size. For "a\nb" start stops at 2 of 3, and the check below reports the unfinished
        // line.
        for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(start, text.size()) << "the trace ends with a whole line";
        return lines;
    }

    std::string trace_path_;
};

std::vector<std::string> FieldsOf(const std::string& line) {
    // Starting with one empty field makes n tabs give n + 1 fields. Empty fields are kept, so
    // "a\t\tb" gives three and later columns do not shift.
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Each load writes the header, each reading its record: the port, the command, the reply
// as it came, its end at the line feed and the mass in its shortest round-trip form.
TEST_F(TracedBalances, EachBuildRecordsItsReadingInTheTraceFile) {
    for (const Library* library : Libraries()) {
        EXPECT_TRUE(SameBits(library->ead(0), library->Facts().grams))
            << library->Name("EAD(0), traced");
    }
    // The file is read only after both DLLs are unloaded, so neither can still be adding to it.
    pesecom1_->Free();
    pesecom2_->Free();

    const std::vector<std::string> lines = TraceLines();
    // Two headers and one record for each of the two readings. This is an ASSERT because the lines
    // are indexed below.
    ASSERT_EQ(lines.size(), 4U);
    // The header has eleven columns and a record ten, because the first names the format. Field 0
    // of a record is therefore the time, and field i stands under header column i + 1.
    const std::string header =
        "pesecom-trace 1\ttime\tport\tsent\twrite_result\treceived\treceived_count"
        "\treply_length\tend\tduration\tvalue";
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1], header);
    // 2195.6688130000002 is not a slip for the 2195.668813 that the balance sends. It is the
    // shortest text for the double the library computes, which is not the one nearest to the sent
    // figure.
    const struct {
        const char* port;
        const char* value;
    } expected[] = {{"COM1", "2195.6688130000002"}, {"COM2", "12.35"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<std::string> fields = FieldsOf(lines[2 + i]);
        ASSERT_EQ(fields.size(), 10U) << lines[2 + i];
        // The time differs from run to run, so only its length and its closing Z are checked.
        EXPECT_EQ(fields[0].size(), 27U) << fields[0];
        EXPECT_EQ(fields[0].back(), 'Z') << fields[0];
        EXPECT_EQ(fields[1], expected[i].port);
        EXPECT_EQ(fields[2], "o");
        EXPECT_EQ(fields[3], "1");
        // The doubled backslashes stand for escapes written out in the trace: the reply's own line
        // feed appears as two characters and cannot break the record into two lines.
        EXPECT_TRUE(fields[4].starts_with("+") && fields[4].ends_with(" g\\r\\n")) << fields[4];
        EXPECT_EQ(fields[7], "line-feed");
        EXPECT_TRUE(fields[8].starts_with("0.")) << fields[8];
        EXPECT_EQ(fields[9], expected[i].value);
    }
}

TEST(Com2Absent, LoadsAndEndsEachReadingAtTheTimeOut) {
    // Loaded without the fixture, since this suite needs only the build that uses COM2.
    Library library(kPesecom2);
    ASSERT_TRUE(library.Ready()) << "pesecom2.dll loads although COM2 does not open "
                                 << library.LoadedModule().Error();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SameBits(library.ead(0), PESECOM_SHORT_REPLY_GRAMS))
        << "pesecom2.dll: EAD(0) without a port";
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound fails a reading that gives up at once for want of a port, with one clock
    // tick of tolerance; the upper bound fails one that goes on past its time-out.
    EXPECT_TRUE(waited >= kReplyTimeOut - kClockTick && waited < kReplyTimeOutLate)
        << "pesecom2.dll: the reading ends at the time-out";
    // WEP must report 1 even when there is no open port to close.
    EXPECT_EQ(library.wep(0), 1) << "pesecom2.dll: WEP(0) after a failed open";
}

}  // namespace
}  // namespace pesecom::test
