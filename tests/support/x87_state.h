// The x87 unit's control and status words, for tests that set a caller's mode and check
// what the library leaves behind. x86 only.
#pragma once

#include <cstdint>

namespace pesecom::test {

// Exception flags (bits 0-5), stack fault and the error summary.
inline constexpr uint16_t kX87StatusFlags = 0x00FF;
// 64-bit precision, round to nearest, all exceptions masked: the Linux default.
inline constexpr uint16_t kX87DefaultControlWord = 0x037F;

inline uint16_t X87ControlWord() {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void LoadX87ControlWord(uint16_t word) {
    asm volatile("fldcw %0" : : "m"(word) : "memory");
}

inline uint16_t X87StatusWord() {
    uint16_t word = 0;
    asm volatile("fnstsw %0" : "=m"(word));
    return word;
}

}  // namespace pesecom::test
