// A host's worker thread as Windows starts one, its x87 precision at 53 bits. The thread
// sets that precision explicitly all the same, whatever the system gave it, and shows
// that it computes in it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/working_precision.h"
#include "tests/support/x87_state.h"
#include "tests/windows/simulated_balances.h"

namespace pesecom::test {

inline constexpr uint16_t kPrecision53Bits = 0x027F;

struct ThreadIn53Bits {
    bool ran = false;
    uint16_t control_word_at_start = 0;
    // 124 in 53 bits (the product rounds onto the tie, then to even); 123 in 64.
    int32_t product_of_12_35_by_10 = 0;
    uint16_t control_word_after = 0;
};

namespace thread_in_53_bits_detail {

struct Run {
    const std::function<void()>* work;
    ThreadIn53Bits result;
};

inline DWORD WINAPI Entry(LPVOID context) {
    auto& run = *static_cast<Run*>(context);
    run.result.control_word_at_start = test::X87ControlWord();
    test::LoadX87ControlWord(kPrecision53Bits);
    Extended product = 12.35;
    PinValue(product);
    product = product * 10;
    run.result.product_of_12_35_by_10 = RoundToInt32(product);
    (*run.work)();
    run.result.control_word_after = test::X87ControlWord();
    return 0;
}

}  // namespace thread_in_53_bits_detail

// Runs work on such a thread and waits for it to end.
inline ThreadIn53Bits RunInThreadOf53Bits(const std::function<void()>& work) {
    thread_in_53_bits_detail::Run run{&work, {}};
    const HANDLE thread =
        ::CreateThread(nullptr, 0, &thread_in_53_bits_detail::Entry, &run, 0, nullptr);
    if (thread == nullptr) {
        return run.result;
    }
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    run.result.ran = true;
    return run.result;
}

// Runs work on such a thread for the build, and expects the thread to have started, to
// have computed in 53 bits and to have its control word back at the end; prints the
// control word it started with. False when no thread started.
inline bool ExpectInThreadOf53Bits(const Build& build, const std::function<void()>& work) {
    const ThreadIn53Bits thread = RunInThreadOf53Bits(work);
    if (!thread.ran) {
        ADD_FAILURE() << build.file << ": a thread starts";
        return false;
    }
    std::printf("%s: a new thread's x87 control word was 0x%04X\n", build.file,
                thread.control_word_at_start);
    EXPECT_EQ(thread.product_of_12_35_by_10, 124)
        << build.file << ": the thread computes in 53 bits";
    EXPECT_EQ(thread.control_word_after, kPrecision53Bits)
        << build.file << ": the thread's control word comes back";
    return true;
}

}  // namespace pesecom::test
