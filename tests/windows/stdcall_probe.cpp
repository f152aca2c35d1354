#include "tests/windows/stdcall_probe.h"

#include <cstddef>

#if !defined(__i386__)
#error "the probe calls 32-bit x86 code"
#endif

namespace pesecom::test {
namespace {

// The offsets the assembly below writes at.
static_assert(offsetof(ProbedCall, stack_before) == 0);
static_assert(offsetof(ProbedCall, stack_after) == 4);
static_assert(offsetof(ProbedCall, status_before) == 8);
static_assert(offsetof(ProbedCall, status_after) == 12);
static_assert(offsetof(ProbedCall, eax) == 16);
static_assert(offsetof(ProbedCall, st0) == 24);

}  // namespace
}  // namespace pesecom::test

// A cdecl function of our own, named for the assembler as it stands.
extern "C" void ProbeWords(const void* function, const uint32_t* words, uint32_t count,
                           uint32_t pops_double,
                           pesecom::test::ProbedCall* call) __asm__("pesecom_probe_words");

// The stack pointer before the arguments stays in esi, which every function preserves;
// the record's address in ebx, likewise.
__asm__(R"(
    .text
    .globl pesecom_probe_words
pesecom_probe_words:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 24(%ebp), %ebx
    movl 8(%ebp), %edi
    movl 12(%ebp), %edx
    movl 16(%ebp), %ecx
    fnstsw %ax
    movzwl %ax, %eax
    movl %eax, 8(%ebx)
    movl %esp, %esi
    movl %esi, 0(%ebx)
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:
    call *%edi
    movl %esp, 4(%ebx)
    movl %esi, %esp
    movl %eax, 16(%ebx)
    fnstsw %ax
    movzwl %ax, %eax
    movl %eax, 12(%ebx)
    cmpl $0, 20(%ebp)
    je 3f
    fstpl 24(%ebx)
3:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace pesecom::test {

ProbedCall Probe(const void* function, std::span<const uint32_t> words, ResultKind result) {
    ProbedCall call;
    const auto count = static_cast<uint32_t>(words.size());
    ProbeWords(function, words.data(), count, result == ResultKind::Double ? 1 : 0, &call);
    call.pushed_bytes = count * 4;
    return call;
}

}  // namespace pesecom::test
