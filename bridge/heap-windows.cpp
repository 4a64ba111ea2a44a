// The two allocation functions the library's one heap block goes through, for the
// Windows DLLs, which are linked without the C++ runtime: the non-throwing array new
// that context.cpp calls, and the array delete that releases the block. Both go straight
// to the C runtime's heap (msvcrt.dll), which any thread may use.
#include <cstdlib>
#include <new>

// Null when the heap has no room, as the non-throwing form promises. A zero-size request
// still gives a valid pointer distinct from every other, as the language requires, but
// malloc(0) may give null: ask for one byte instead.
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

// free(nullptr) does nothing, as delete[] of null must. The sized form is the one a
// compiler may choose for the same expression; both release the same way.
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
