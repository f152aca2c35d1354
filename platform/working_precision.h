// The working precision: a 64-bit significand, round to nearest with ties to even,
// exceptions masked. On x86 this is the x87 80-bit extended format, reached through
// long double once the x87 control word is set explicitly. Elsewhere long double is
// another format, and SoftExtended computes the same roundings in integers.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/soft_extended.h"

#if defined(__x86_64__) || defined(__i386__)
#define PESECOM_X87_WORKING_PRECISION 1
#else
#define PESECOM_X87_WORKING_PRECISION 0
#endif

namespace pesecom {

#if PESECOM_X87_WORKING_PRECISION

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 extended format");

using Extended = long double;

// Clears the x87 exception flags. Clearing set flags is slow, so it is done only when one
// is set; reading the status word is cheap.
inline void ClearPendingFlags() {
    // The exception flags (bits 0-5), the stack fault and the error summary; the busy bit
    // follows the error summary.
    constexpr uint16_t kFlagBits = 0x00FF;
    uint16_t status = 0;
    asm volatile("fnstsw %0" : "=a"(status) : : "memory");
    if ((status & kFlagBits) != 0) {
        asm volatile("fnclex" : : : "memory");
    }
}

// For its lifetime the calling thread computes in the working precision; the caller's
// control word comes back afterwards. The flags are cleared on entry and on exit, so an
// exceptional intermediate result never leaks a pending exception to the caller.
//
// Loading the control word and clearing the flags are slow, clearing set flags slowest of
// all, so each is done only when it changes something: the usual caller already runs in
// the working mode, and its flags are usually clear.
class WorkingPrecisionScope {
  public:
    WorkingPrecisionScope() {
        asm volatile("fnstcw %0" : "=m"(saved_control_word_) : : "memory");
        const uint16_t working = (saved_control_word_ & kKeptBits) | kWorkingBits;
        // Cleared before the load: a pending flag that the caller's word leaves unmasked
        // would trap at the next waiting instruction.
        ClearPendingFlags();
        if (working != saved_control_word_) {
            asm volatile("fldcw %0" : : "m"(working) : "memory");
            loaded_working_word_ = true;
        }
    }
    ~WorkingPrecisionScope() {
        // Cleared before the caller's word unmasks anything.
        ClearPendingFlags();
        if (loaded_working_word_) {
            asm volatile("fldcw %0" : : "m"(saved_control_word_) : "memory");
        }
    }

    WorkingPrecisionScope(const WorkingPrecisionScope&) = delete;
    WorkingPrecisionScope& operator=(const WorkingPrecisionScope&) = delete;

  private:
    // Exception masks (bits 0-5) all set, precision control (8-9) 64-bit,
    // rounding control (10-11) to nearest; the reserved bits are kept as found.
    static constexpr uint16_t kWorkingBits = 0x033F;
    static constexpr uint16_t kKeptBits = 0xF0C0;

    uint16_t saved_control_word_ = 0;
    bool loaded_working_word_ = false;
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

#else

using Extended = SoftExtended;

// SoftExtended raises no floating-point flag, so there is none to clear.
inline void ClearPendingFlags() {}

// SoftExtended depends on no floating-point mode, so there is nothing to set or restore.
// The constructor and destructor are the class's own so that a scope is a used variable.
class WorkingPrecisionScope {
  public:
    WorkingPrecisionScope() {}
    ~WorkingPrecisionScope() {}

    WorkingPrecisionScope(const WorkingPrecisionScope&) = delete;
    WorkingPrecisionScope& operator=(const WorkingPrecisionScope&) = delete;
};

// No computation depends on a mode here, so none needs pinning.
template <typename T>
inline void PinValue(T& /*value*/) {}

#endif

}  // namespace pesecom
