// One reading through the library against a simulated balance that paces its reply at
// the real line rate, as a ratio to the time the characters need on the line.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/balance_sim_process.h"

namespace {

// 1200 baud, 7 data bits, odd parity, 1 stop bit: 10 bits a character.
constexpr double kSecondsPerCharacter = 10.0 / 1200.0;
constexpr int kCommandCharacters = 1;
constexpr int kReplyCharacters = 16;  // "+     123.45 g\r\n"
constexpr int kReadings = 8;

}  // namespace

int main() {
    pesecom::test::BalanceSimProcess balance({"--mass", "123.45", "--paced"});
    setenv("PESECOM_COM1", balance.device_path().c_str(), 1);
    void* library = dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "reading_bench: %s\n", dlerror());
        return 1;
    }
    auto* ead = reinterpret_cast<double (*)(int16_t)>(dlsym(library, "EAD"));

    ead(0);  // settles the line before timing
    const auto start = std::chrono::steady_clock::now();
    int wrong = 0;
    for (int i = 0; i < kReadings; ++i) {
        wrong += ead(0) == 123.45 ? 0 : 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    dlclose(library);

    const double per_reading = elapsed.count() / kReadings;
    const double reply_time = kReplyCharacters * kSecondsPerCharacter;
    const double line_time = (kCommandCharacters + kReplyCharacters) * kSecondsPerCharacter;
    std::printf("reading through pesecom1, reply paced at 1200 baud 7O1 (%d readings)\n",
                kReadings);
    std::printf("  per reading:              %8.2f ms\n", per_reading * 1e3);
    std::printf("  reply on the line:        %8.2f ms  ratio %.3f\n", reply_time * 1e3,
                per_reading / reply_time);
    std::printf("  command and reply:        %8.2f ms  ratio %.3f\n", line_time * 1e3,
                per_reading / line_time);
    if (wrong != 0) {
        std::fprintf(stderr, "reading_bench: %d readings gave a wrong mass\n", wrong);
        return 1;
    }
    return 0;
}
