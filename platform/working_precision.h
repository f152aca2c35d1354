// The working precision: a 64-bit significand, round to nearest with ties to even,
// exceptions masked. On x86 this is the x87 80-bit extended format, reached through
// long double once the x87 control word is set explicitly.
#pragma once

#include <cstdint>

#if !(defined(__x86_64__) || defined(__i386__))
#error "the working precision needs the x87 extended format on this target"
#endif

namespace pesecom {

using Extended = long double;

// For its lifetime the calling thread computes in the working precision; the caller's
// control word comes back afterwards. The flags are cleared on entry and on exit, so an
// exceptional intermediate result never leaks a pending exception to the caller.
class WorkingPrecisionScope {
public:
    WorkingPrecisionScope() {
        asm volatile("fnstcw %0" : "=m"(saved_control_word_));
        const uint16_t working = (saved_control_word_ & kKeptBits) | kWorkingBits;
        asm volatile("fnclex\n\tfldcw %0" : : "m"(working) : "memory");
    }
    ~WorkingPrecisionScope() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_control_word_) : "memory"); }

    WorkingPrecisionScope(const WorkingPrecisionScope&) = delete;
    WorkingPrecisionScope& operator=(const WorkingPrecisionScope&) = delete;

private:
    // Exception masks (bits 0-5) all set, precision control (8-9) 64-bit,
    // rounding control (10-11) to nearest; the reserved bits are kept as found.
    static constexpr uint16_t kWorkingBits = 0x033F;
    static constexpr uint16_t kKeptBits = 0xF0C0;
    uint16_t saved_control_word_ = 0;
};

// The compiler does not know that the control word governs x87 arithmetic, so it may
// move a computation across the scope's boundaries. Passing a value through memory
// pins it: an input is read after this point, an output is complete before it.
template <typename T>
inline void PinValue(T& value) {
    asm volatile("" : "+m"(value));
}

// Round to a signed 32-bit integer under the current rounding mode (fistp). With the
// invalid-operation exception masked, a value outside the range, or a NaN, gives the
// x87 integer indefinite, INT32_MIN.
inline int32_t RoundToInt32(Extended value) {
    int32_t result = 0;
    asm volatile("fistpl %0" : "=m"(result) : "t"(value) : "st");
    return result;
}

}  // namespace pesecom
