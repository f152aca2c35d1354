// The two DLLs as a Windows acquisition host sees them: loaded by file name from the
// program's folder, their exports found by name and by ordinal, the function directory,
// the texts, and readings of the simulated balances that the test script attaches to
// COM1 and COM2, from the main thread and from a thread that computes in 53 bits.
//
//   library_host_test             both balances attached
//   library_host_test com2-absent COM2 names a device that does not exist
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "export_list.h"
#include "host/exports.h"
#include "platform/module.h"
#include "platform/working_precision.h"
#include "tests/support/x87_state.h"
#include "tests/windows/checks.h"
#include "tests/windows/serial_line.h"

namespace pesecom::test {
namespace {

struct Build {
    const char* file;
    const char* port;
    const char* title;
    const char* detail;
    // What the script's balance on the port shows, as the library reads it.
    double grams;
    int16_t decigrams;
};

// COM1's balance shows 2195.668813: the digits are rounded to 64 bits and the quotient
// again to 53, which lands one unit above the double nearest to the text.
const Build kPesecom1{"pesecom1.dll",
                      "COM1",
                      "Sartorius PT600 en Com1:",
                      "DLL pour Sartorius PT600 en com1:, par Lorvanne, le 26 mars 95",
                      2195.6688130000002,
                      21957};
// COM2's shows 12.35, whose double lies just below it: ten times it stays below 123.5
// with a 64-bit significand, but rounds onto the tie, and then to 124, with 53 bits.
const Build kPesecom2{"pesecom2.dll",
                      "COM2",
                      "Sartorius PT600 en Com2:",
                      "DLL pour Sartorius PT600 en com2:, par Lorvanne, le 26 mars 95",
                      12.35,
                      123};

// A line speed the library never uses, set before a load, so that the line shows
// whether the library's close put it back.
constexpr DWORD kSpeedBeforeLoad = 9600;
constexpr DWORD kLibrarySpeed = 1200;
constexpr uint16_t kPrecision53Bits = 0x027F;

struct Listing {
    std::string_view descriptor;
    std::string_view export_name;
};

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

// One loaded build and its exports, found by name.
class Library {
  public:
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

    [[nodiscard]] bool Ready() const { return module_.Loaded() && all_found_; }
    [[nodiscard]] const Module& module() const { return module_; }
    [[nodiscard]] const Build& build() const { return build_; }
    [[nodiscard]] std::string Name(std::string_view what) const {
        return std::string(build_.file) + ": " + std::string(what);
    }
    void Free() { module_.Free(); }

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
    template <typename Function>
    void Find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(module_.FindExport(name));
        all_found_ = all_found_ && function != nullptr;
    }

    const Build& build_;
    Module module_;
    bool all_found_ = true;
};

void CheckExports(Checks& checks, const Library& library) {
    const Module& module = library.module();
    const HMODULE handle = ::GetModuleHandleA(library.build().file);
    checks.That(handle != nullptr, library.Name("the loaded DLL is known by its file name"));
    for (const ExportListEntry& entry : kExportList) {
        const std::string what =
            library.Name(std::string(entry.name) + ", ordinal " + std::to_string(entry.ordinal));
        void* by_name = module.FindExport(entry.name);
        checks.That(by_name != nullptr, what + ": found by name");
        checks.EqualAddress(module.FindExport(entry.ordinal), by_name, what + ": by ordinal");
        checks.EqualAddress(
            reinterpret_cast<void*>(::GetProcAddress(handle, MAKEINTRESOURCEA(entry.ordinal))),
            by_name, what + ": in the DLL's export table");
    }
    checks.EqualAddress(module.FindExport(1), module.FindExport("DLLFUNCTIONDIRECTORY"),
                        library.Name("ordinal 1 is DLLFUNCTIONDIRECTORY"));
    checks.EqualAddress(module.FindExport(18), module.FindExport("WEP"),
                        library.Name("ordinal 18 is WEP"));
    for (const uint16_t ordinal : {uint16_t{0}, uint16_t{19}, uint16_t{0xFFFF}}) {
        checks.EqualAddress(module.FindExport(ordinal), nullptr,
                            library.Name("no export at ordinal " + std::to_string(ordinal)));
    }
    // Lower case, decorated forms and the internal names are not exported.
    for (const char* name : {"ea", "_EA", "EA@2", "DllMain", "LibraryInitialisation", "ReadMass"}) {
        checks.EqualAddress(module.FindExport(name), nullptr,
                            library.Name(std::string("no export named ") + name));
    }
}

void CheckDirectory(Checks& checks, const Library& library) {
    DirectoryEntry* directory = library.directory(0);
    checks.EqualAddress(library.directory(1), directory,
                        library.Name("every call returns the same directory"));
    if (!checks.That(directory != nullptr, library.Name("the directory exists"))) {
        return;
    }
    for (std::size_t i = 0; i < kListings.size(); ++i) {
        const Listing& listing = kListings.at(i);
        const std::string what = library.Name("directory entry " + std::to_string(i + 1));
        checks.EqualText(directory[i].descriptor, listing.descriptor, what + ": descriptor");
        checks.EqualAddress(reinterpret_cast<void*>(directory[i].function),
                            library.module().FindExport(listing.export_name),
                            what + ": function " + std::string(listing.export_name));
    }
    const DirectoryEntry& last = directory[kListings.size()];
    checks.That(last.descriptor == nullptr && last.function == nullptr,
                library.Name("the last directory entry is null"));
}

void CheckTexts(Checks& checks, const Library& library) {
    checks.EqualText(library.titre(), library.build().title, library.Name("TITRE"));
    checks.EqualText(library.detail(), library.build().detail, library.Name("DETAIL"));
    checks.EqualText(library.nea(0),
                     "d\xE9"
                     "cigrammes",
                     library.Name("NEA(0)"));
    checks.EqualText(library.nead(0), "grammes", library.Name("NEAD(0)"));
    checks.EqualText(library.nea(1), "", library.Name("NEA(1)"));
    checks.EqualText(library.nead(-1), "", library.Name("NEAD(-1)"));
    checks.EqualText(library.nsa(0), "", library.Name("NSA(0)"));
    checks.EqualText(library.nsad(0), "", library.Name("NSAD(0)"));
    checks.EqualText(library.neb(0), "", library.Name("NEB(0)"));
    checks.EqualText(library.nsb(0), "", library.Name("NSB(0)"));
}

// The functions of channels that do not exist answer at once, in every result type.
void CheckChannelsThatDoNotExist(Checks& checks, const Library& library) {
    checks.EqualInt(library.ea(1), PESECOM_NO_CHANNEL, library.Name("EA(1)"));
    checks.EqualInt(library.ea(-1), PESECOM_NO_CHANNEL, library.Name("EA(-1)"));
    checks.SameBits(library.ead(1), PESECOM_NO_CHANNEL, library.Name("EAD(1)"));
    checks.EqualInt(library.sa(0, 5), PESECOM_NO_CHANNEL, library.Name("SA(0, 5)"));
    checks.SameBits(library.sad(0, 1.5), PESECOM_NO_CHANNEL, library.Name("SAD(0, 1.5)"));
    checks.EqualInt(library.eb(0), PESECOM_NO_CHANNEL, library.Name("EB(0)"));
    checks.EqualInt(library.sb(0, 1), PESECOM_NO_CHANNEL, library.Name("SB(0, 1)"));
    double value = 2.5;
    double* cell = library.psad(0, &value);
    checks.That(cell != nullptr && *cell == PESECOM_NO_CHANNEL, library.Name("PSAD(0, &2.5)"));
    checks.EqualAddress(library.psad(3, nullptr), cell, library.Name("PSAD keeps its cell"));
}

struct Readings {
    double ead = 0.0;
    int16_t ea = 0;
    double pead = 0.0;
    const double* pead_cell = nullptr;
};

Readings Read(const Library& library) {
    Readings readings;
    readings.ead = library.ead(0);
    readings.ea = library.ea(0);
    const double* cell = library.pead(0);
    readings.pead_cell = cell;
    readings.pead = cell != nullptr ? *cell : 0.0;
    return readings;
}

void CheckReadings(Checks& checks, const Library& library, const Readings& readings,
                   std::string_view where) {
    const Build& build = library.build();
    const std::string what = library.Name(std::string(where) + ": ");
    checks.SameBits(readings.ead, build.grams, what + "EAD(0)");
    checks.EqualInt(readings.ea, build.decigrams, what + "EA(0)");
    checks.SameBits(readings.pead, build.grams, what + "PEAD(0)");
    checks.EqualAddress(readings.pead_cell, library.pead(1), what + "PEAD keeps its cell");
}

struct ThreadReadings {
    const Library* library = nullptr;
    uint16_t control_word_at_start = 0;
    int32_t product_of_12_35_by_10 = 0;
    Readings readings;
    uint16_t control_word_after = 0;
};

// A thread as the system starts it: on 64-bit Windows its x87 precision is 53 bits. It
// sets that precision explicitly all the same, whatever the system gave it.
DWORD WINAPI ReadIn53Bits(LPVOID context) {
    auto& state = *static_cast<ThreadReadings*>(context);
    state.control_word_at_start = testing::X87ControlWord();
    testing::LoadX87ControlWord(kPrecision53Bits);
    Extended product = 12.35;
    PinValue(product);
    product = product * 10;
    state.product_of_12_35_by_10 = RoundToInt32(product);
    state.readings = Read(*state.library);
    state.control_word_after = testing::X87ControlWord();
    return 0;
}

void CheckReadingsIn53Bits(Checks& checks, const Library& library) {
    ThreadReadings state;
    state.library = &library;
    const HANDLE thread = ::CreateThread(nullptr, 0, &ReadIn53Bits, &state, 0, nullptr);
    if (!checks.That(thread != nullptr, library.Name("a thread starts"))) {
        return;
    }
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    std::printf("%s: a new thread's x87 control word was 0x%04X\n", library.build().file,
                state.control_word_at_start);
    checks.EqualInt(state.product_of_12_35_by_10, 124,
                    library.Name("the thread computes in 53 bits"));
    CheckReadings(checks, library, state.readings, "53-bit thread");
    checks.EqualInt(state.control_word_after, kPrecision53Bits,
                    library.Name("the thread's control word comes back"));
}

// The library opened its port at load: a second open is refused, or, where the platform
// lets it through, the line runs at the library's speed.
void CheckPortHeld(Checks& checks, const Library& library) {
    const LineView view = ViewLine(library.build().port);
    checks.That((!view.opened && view.open_error == ERROR_ACCESS_DENIED) ||
                    (view.opened && view.baud_rate == kLibrarySpeed),
                library.Name("holds its port at its speed (opened " + std::to_string(view.opened) +
                             ", error " + std::to_string(view.open_error) + ", baud " +
                             std::to_string(view.baud_rate) + ")"));
}

// The port is free again, with the speed it had before the load.
void CheckPortReleased(Checks& checks, const Build& build, std::string_view how) {
    const LineView view = ViewLine(build.port);
    checks.That(view.opened, std::string(build.file) + ": " + std::string(how) +
                                 " releases the port (error " + std::to_string(view.open_error) +
                                 ")");
    checks.EqualInt(view.baud_rate, kSpeedBeforeLoad,
                    std::string(build.file) + ": " + std::string(how) + " restores the line");
}

void CheckLoadedBuild(Checks& checks, const Library& library) {
    CheckExports(checks, library);
    CheckDirectory(checks, library);
    CheckTexts(checks, library);
    CheckChannelsThatDoNotExist(checks, library);
    CheckPortHeld(checks, library);
    CheckReadings(checks, library, Read(library), "main thread");
    CheckReadingsIn53Bits(checks, library);
}

int BothBalancesAttached() {
    Checks checks;
    for (const Build* build : {&kPesecom1, &kPesecom2}) {
        checks.That(SetLine(build->port, kSpeedBeforeLoad),
                    std::string(build->port) + " takes the speed set before the load");
    }
    {
        // Side by side, each with its own port.
        Library pesecom1(kPesecom1);
        Library pesecom2(kPesecom2);
        for (const Library* library : {&pesecom1, &pesecom2}) {
            if (checks.That(library->Ready(), library->Name("loads with all its exports ") +
                                                  library->module().Error())) {
                CheckLoadedBuild(checks, *library);
            }
        }
        if (pesecom1.Ready()) {
            checks.EqualInt(pesecom1.wep(0), 1, "pesecom1.dll: WEP(0)");
            CheckPortReleased(checks, kPesecom1, "WEP");
            checks.EqualInt(pesecom1.wep(1), 1, "pesecom1.dll: WEP(1) after WEP(0)");
        }
        pesecom1.Free();
        pesecom2.Free();
        CheckPortReleased(checks, kPesecom2, "FreeLibrary");
    }
    // A new load opens the port again.
    Library again(kPesecom1);
    if (checks.That(again.Ready(), "pesecom1.dll loads again after FreeLibrary")) {
        CheckReadings(checks, again, Read(again), "after a reload");
    }
    return checks.Finish();
}

int Com2Absent() {
    Checks checks;
    Library library(kPesecom2);
    if (checks.That(library.Ready(),
                    "pesecom2.dll loads although COM2 does not open " + library.module().Error())) {
        const auto start = std::chrono::steady_clock::now();
        checks.SameBits(library.ead(0), PESECOM_SHORT_REPLY_GRAMS,
                        "pesecom2.dll: EAD(0) without a port");
        const auto waited = std::chrono::steady_clock::now() - start;
        checks.That(waited >= std::chrono::milliseconds(2990) && waited < std::chrono::seconds(10),
                    "pesecom2.dll: the reading ends at the 3 s time-out");
        checks.EqualInt(library.wep(0), 1, "pesecom2.dll: WEP(0) after a failed open");
    }
    return checks.Finish();
}

}  // namespace
}  // namespace pesecom::test

int main(int argc, char** argv) {
    const std::string_view scenario = argc > 1 ? argv[1] : "";
    if (scenario.empty()) {
        return pesecom::test::BothBalancesAttached();
    }
    if (scenario == "com2-absent") {
        return pesecom::test::Com2Absent();
    }
    std::fprintf(stderr, "usage: library_host_test [com2-absent]\n");
    return 2;
}
