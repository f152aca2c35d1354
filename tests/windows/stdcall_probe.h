// A call into a 32-bit x86 function with the arguments as the words a caller pushes,
// recording what the call did to the stack pointer and to the x87 register stack. A
// compiler's own call cannot show this: it trusts the prototype.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pesecom::test {

struct ProbedCall {
    uint32_t stack_before = 0;   // the stack pointer before the arguments were pushed
    uint32_t stack_after = 0;    // the stack pointer once the function returned
    uint32_t status_before = 0;  // the x87 status word before the call
    uint32_t status_after = 0;   // and after it, before anything was popped
    uint32_t eax = 0;            // an integer or address result
    uint32_t pushed_bytes = 0;
    double st0 = 0.0;  // a double result, popped off the x87 stack
};

enum class ResultKind : uint8_t { Integer, Double };

// Pushes words[0] last, so that it is the first argument, calls function and puts the
// stack pointer back as it was, whatever the function removed. For a double result it
// pops ST(0) into st0.
ProbedCall Probe(const void* function, std::span<const uint32_t> words, ResultKind result);

// The x87 register stack's top (bits 11-13 of the status word): a value pushed onto the
// stack lowers it by one, modulo 8.
constexpr uint32_t StackTop(uint32_t status_word) {
    return (status_word >> 11) & 7;
}

// The bytes the function removed from the stack: all it was given when the stack pointer
// came back where it was before the arguments.
constexpr int64_t RemovedBytes(const ProbedCall& call) {
    return int64_t{call.pushed_bytes} - (int64_t{call.stack_before} - call.stack_after);
}

}  // namespace pesecom::test
