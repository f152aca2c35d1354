// Leaks one block on purpose. Its test passes only when LeakSanitizer reports the
// block, which shows that the leak check the other tests rely on runs in this build.
#include <new>

// The leak the analyzer finds here is the point of the program.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
int main() {
    void* leaked = ::operator new(32);
    // Hands the address to an empty asm statement, so the compiler cannot drop the
    // allocation as unused; nothing keeps the address afterwards.
    asm volatile("" : : "r"(leaked));
    return 0;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
