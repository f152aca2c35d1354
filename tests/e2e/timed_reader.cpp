// Reads the balance through a build of the library again and again, and prints how long
// each reading took by the monotonic clock:
//
//     timed_reader LIBRARY PAUSE_MS
//
// pauses PAUSE_MS before each reading and prints a line "<grams> <microseconds>" after
// it, until its output goes away or it is killed. Tests run it under a wall clock of
// their own making (libfaketime, with the monotonic clock left real) and step that clock
// under its readings.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: timed_reader LIBRARY PAUSE_MS\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "timed_reader: %s\n", dlerror());
        return 1;
    }
    auto* ead = reinterpret_cast<double (*)(int16_t)>(dlsym(library, "EAD"));
    if (ead == nullptr) {
        std::fprintf(stderr, "timed_reader: no EAD in %s\n", argv[1]);
        return 1;
    }
    const std::chrono::milliseconds pause(std::strtol(argv[2], nullptr, 10));
    for (;;) {
        std::this_thread::sleep_for(pause);
        const auto start = std::chrono::steady_clock::now();
        const double grams = ead(0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        if (std::printf("%.17g %lld\n", grams, static_cast<long long>(took.count())) < 0 ||
            std::fflush(stdout) != 0) {
            return 0;
        }
    }
}
