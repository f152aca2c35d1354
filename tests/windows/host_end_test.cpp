// A host that ends with pesecom2.dll still loaded, as most do, and never frees it: the
// DLL sees the end of the process, and the port is put back as the DLL found it and
// released. The test script attaches a balance that never answers to COM2; this program
// runs the host as a child process of its own.
//
//   host_end_test
#include <windows.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tests/windows/checks.h"
#include "tests/windows/serial_line.h"

namespace pesecom::test {
namespace {

// A speed the library never uses, so that the line shows whether it was put back.
constexpr DWORD kSpeedBeforeLoad = 9600;
// How long the ending host may take.
constexpr DWORD kEndLimit = 20000;

// The child: loads the DLL and ends with it loaded. The handle is dropped on purpose, so
// that nothing frees the DLL before the process ends.
int EndAsAHost() {
    const HMODULE pesecom2 = ::LoadLibraryA("pesecom2.dll");
    return pesecom2 != nullptr && ::GetProcAddress(pesecom2, "EAD") != nullptr ? 0 : 3;
}

// Runs this program as the host; gives its exit code, or nothing when it did not end in
// time.
std::optional<DWORD> RunHost() {
    std::array<char, MAX_PATH> program{};
    ::GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()));
    std::string command = std::string("\"") + program.data() + "\" host";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (::CreateProcessA(program.data(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &startup, &process) == FALSE) {
        return std::nullopt;
    }
    ::CloseHandle(process.hThread);
    std::optional<DWORD> exit_code;
    if (::WaitForSingleObject(process.hProcess, kEndLimit) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        exit_code = code;
    } else {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hProcess);
    return exit_code;
}

void CheckHostEnding(Checks& checks) {
    checks.That(SetLine("COM2", kSpeedBeforeLoad), "COM2 takes a speed before the load");
    const std::optional<DWORD> exit_code = RunHost();
    if (!checks.That(exit_code.has_value(), "a host that ends with the DLL loaded ends")) {
        return;
    }
    checks.EqualInt(*exit_code, 0, "the host's exit code");
    const LineView view = ViewLine("COM2");
    checks.That(view.opened,
                "COM2 is free after the host (error " + std::to_string(view.open_error) + ")");
    checks.EqualInt(view.baud_rate, kSpeedBeforeLoad, "COM2 has its speed from before the load");
}

}  // namespace
}  // namespace pesecom::test

int main(int argc, char** argv) {
    const std::string_view scenario = argc > 1 ? argv[1] : "";
    if (scenario == "host") {
        return pesecom::test::EndAsAHost();
    }
    if (!scenario.empty()) {
        std::fprintf(stderr, "usage: host_end_test\n");
        return 2;
    }
    pesecom::test::Checks checks;
    pesecom::test::CheckHostEnding(checks);
    return checks.Finish();
}
