// A host that ends while another of its threads is in the middle of a reading. The
// system stops that thread wherever it is before the DLL sees the process detach; the
// process must still end at once, and the port be put back as the DLL found it. The
// test script attaches a balance that never answers to COM2.
//
//   exit_during_reading_test        loads pesecom2.dll, reads on a thread, and ends
//   exit_during_reading_test check  the port is free again, at the speed set before
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/module.h"
#include "tests/windows/checks.h"
#include "tests/windows/serial_line.h"

namespace pesecom::test {
namespace {

// A speed the library never uses, so that the line shows whether it was put back.
constexpr DWORD kSpeedBeforeLoad = 9600;

DWORD WINAPI ReadForever(LPVOID ead) {
    for (;;) {
        reinterpret_cast<double (*)(int16_t)>(ead)(0);
    }
}

int EndDuringAReading() {
    Checks checks;
    checks.That(SetLine("COM2", kSpeedBeforeLoad), "COM2 takes a speed before the load");
    // Left loaded: the process ends with the library in it.
    static Module pesecom2("pesecom2.dll");
    void* ead = pesecom2.FindExport("EAD");
    if (!checks.That(ead != nullptr, "pesecom2.dll loads with EAD " + pesecom2.Error())) {
        return checks.Finish();
    }
    const HANDLE reader = ::CreateThread(nullptr, 0, &ReadForever, ead, 0, nullptr);
    checks.That(reader != nullptr, "a reading thread starts");
    // Well inside the reading's 3 s.
    ::Sleep(500);
    return checks.Finish();
}

int CheckPortPutBack() {
    Checks checks;
    const LineView view = ViewLine("COM2");
    checks.That(view.opened, "COM2 is free after the process ended (error " +
                                 std::to_string(view.open_error) + ")");
    checks.EqualInt(view.baud_rate, kSpeedBeforeLoad, "COM2 has its speed from before the load");
    return checks.Finish();
}

}  // namespace
}  // namespace pesecom::test

int main(int argc, char** argv) {
    const std::string_view scenario = argc > 1 ? argv[1] : "";
    if (scenario.empty()) {
        return pesecom::test::EndDuringAReading();
    }
    if (scenario == "check") {
        return pesecom::test::CheckPortPutBack();
    }
    std::fprintf(stderr, "usage: exit_during_reading_test [check]\n");
    return 2;
}
