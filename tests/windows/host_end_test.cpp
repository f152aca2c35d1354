// A host that ends with pesecom2.dll still loaded, as most do, and never frees it: the
// DLL sees the end of the process, and the port is put back as the DLL found it and
// released. The test script attaches a balance that never answers to COM2; this program
// runs the host as a child process of its own.
//
//   host_end_test          the test
//   host_end_test host     the host it starts
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tests/windows/simulated_balances.h"

namespace pesecom::test {
namespace {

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

TEST(HostEnd, AHostThatEndsWithTheDllLoadedLeavesThePortAsItFoundIt) {
    ASSERT_TRUE(SetLine("COM2", kSpeedBeforeLoad)) << "COM2 takes a speed before the load";
    const std::optional<DWORD> exit_code = RunHost();
    ASSERT_TRUE(exit_code.has_value()) << "a host that ends with the DLL loaded ends";
    EXPECT_EQ(*exit_code, 0U) << "the host's exit code";
    ExpectPortReleased(kPesecom2, "a host's end with the DLL loaded");
}

}  // namespace
}  // namespace pesecom::test

// Started with "host", the program is the host that the test runs; otherwise the test.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "host") {
        return pesecom::test::EndAsAHost();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
