// A longer run than the test suite's of the comparison between SoftExtended and the x87
// unit: random filtered texts of 1 to 254 digits, decoded by the same conversion code in
// both, spread over threads. Exits with 1 if any bit differs.
//
//   decoder_differential [texts] [threads] [seed]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/decoding_comparison.h"
#include "tests/support/filtered_text_generator.h"

namespace {

constexpr int kShownDifferences = 10;

uint64_t Argument(int argc, char** argv, int index, uint64_t fallback) {
    return index < argc ? std::strtoull(argv[index], nullptr, 0) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t texts = Argument(argc, argv, 1, 100000000);
    const uint64_t threads = std::max<uint64_t>(
        1, Argument(argc, argv, 2, std::max(1U, std::thread::hardware_concurrency())));
    const uint64_t seed = Argument(argc, argv, 3, 1);

    std::atomic<uint64_t> differing{0};
    std::mutex output;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (uint64_t t = 0; t < threads; ++t) {
        const uint64_t count = texts / threads + (t < texts % threads ? 1 : 0);
        workers.emplace_back([&, t, count] {
            pesecom::test::FilteredTextGenerator generator(seed * 1000003 + t, 254);
            for (uint64_t i = 0; i < count; ++i) {
                const std::string difference = pesecom::test::CompareDecodings(generator.Next());
                if (!difference.empty() && differing.fetch_add(1) < kShownDifferences) {
                    const std::lock_guard<std::mutex> lock(output);
                    std::printf("%s\n", difference.c_str());
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("%llu texts on %llu threads in %.1f s: %llu differ\n",
                static_cast<unsigned long long>(texts), static_cast<unsigned long long>(threads),
                elapsed.count(), static_cast<unsigned long long>(differing.load()));
    return differing.load() == 0 ? 0 : 1;
}
