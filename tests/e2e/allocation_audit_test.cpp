// A reading allocates nothing. This executable counts every heap allocation of the
// process: it replaces the global operator new and interposes the C allocation
// functions, which the loaded library's calls, and the C and C++ run times' own, resolve
// to. pesecom1 then reads replies that a test-owned pseudo-terminal has queued.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "tests/support/scratch_directory.h"
#include "tools/common/pseudo_terminal.h"

namespace {

std::atomic<uint64_t> AllocationCount{0};

void CountAllocation() {
    AllocationCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// glibc's own allocator under its exported internal names, which interposing the
// public names leaves reachable. The names are glibc's, hence reserved ones.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

void* malloc(size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    CountAllocation();
    return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    CountAllocation();
    *block = __libc_memalign(alignment, size);
    return *block == nullptr ? ENOMEM : 0;
}
void free(void* block) {
    __libc_free(block);
}
}

void* operator new(std::size_t size) {
    CountAllocation();
    void* block = __libc_malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    __libc_free(block);
}
void operator delete[](void* block) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
    __libc_free(block);
}

namespace pesecom {
namespace {

uint64_t AllocationsSoFar() {
    return AllocationCount.load(std::memory_order_relaxed);
}

TEST(AllocationAudit, TheCounterSeesAllocationsOfThisProgramAndOfSharedObjects) {
    const uint64_t before = AllocationsSoFar();
    // Called by name: the compiler may leave out a new-expression, not this call.
    ::operator delete(::operator new(8));
    EXPECT_EQ(AllocationsSoFar() - before, 1U);
    // strdup allocates inside the C library, as a loaded library's own calls would.
    free(strdup("x"));
    EXPECT_EQ(AllocationsSoFar() - before, 2U);
}

void ExpectReadingsAllocateNothing() {
    PseudoTerminal line;
    ASSERT_TRUE(line.Opened()) << line.Error();
    setenv("PESECOM_COM1", line.DevicePath().c_str(), 1);
    void* library = dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* ead = reinterpret_cast<double (*)(int16_t)>(dlsym(library, "EAD"));
    auto* ea = reinterpret_cast<int16_t (*)(int16_t)>(dlsym(library, "EA"));
    ASSERT_NE(ead, nullptr);
    ASSERT_NE(ea, nullptr);

    // A reading decoded, one that does not decode, one cut short by its line feed, and
    // one with a NUL inside; the input is never flushed, so queued replies are read in
    // turn. The first reading warms up what the C library sets up once (the time zone).
    const std::string decoded = "+     123.45 g\r\n";
    const std::string undecodable = "N     +   123.4 g\r\n";
    const std::string cut_short = "+ 1\r\n";
    const std::string with_nul("-  \0     12.5 g\r\n", 17);
    ASSERT_TRUE(
        line.WriteToMaster(decoded + decoded + undecodable + cut_short + with_nul + decoded));
    EXPECT_EQ(ead(0), 123.45);

    std::array<double, 4> grams{};
    const uint64_t before = AllocationsSoFar();
    for (double& reading : grams) {
        reading = ead(0);
    }
    const int16_t decigrams = ea(0);
    const uint64_t allocations = AllocationsSoFar() - before;

    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(std::bit_cast<uint64_t>(grams[0]), std::bit_cast<uint64_t>(123.45));
    EXPECT_EQ(std::bit_cast<uint64_t>(grams[1]), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(grams[2], 777.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(grams[3]), std::bit_cast<uint64_t>(-12.5));
    EXPECT_EQ(decigrams, 1235);

    dlclose(library);
    unsetenv("PESECOM_COM1");
}

TEST(AllocationAudit, ReadingsAllocateNothing) {
    ExpectReadingsAllocateNothing();
}

// A traced reading formats and writes its record in the library's own buffer.
TEST(AllocationAudit, TracedReadingsAllocateNothing) {
    const ScratchDirectory scratch;
    const std::filesystem::path trace = scratch.Path() / "trace.tsv";
    setenv("PESECOM_TRACE", trace.c_str(), 1);
    ExpectReadingsAllocateNothing();
    unsetenv("PESECOM_TRACE");
    // The header and one record a reading.
    std::ifstream file(trace);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(file), {}, '\n'), 7);
}

}  // namespace
}  // namespace pesecom
