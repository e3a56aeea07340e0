/*
 * Replaces the C library's malloc, calloc, realloc, free and aligned allocation entry points. Each
 * replacement forwards to the library's own function after calling count. count acts only on a
 * thread whose thread_local armed flag is set, which ScopedAllocationTrap does. It raises a shared
 * atomic counter and records the backtrace of the first operation since the last clear. The
 * test-facing functions read the counter, format that stack and reset both.
 */
#include "realtime/AllocationTrap.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <execinfo.h>
#include <malloc.h>

// The C library's own allocator behind its public names: the replacements below forward to it.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Kept per thread, so heap use on another thread is never counted while this one is armed.
thread_local bool armed = false;
std::atomic<long> operations { 0 };

constexpr int maxFrames = 48;
void* firstStack[maxFrames];
std::atomic<int> firstStackDepth { 0 };

void count() noexcept
{
    if (! armed)
        return;
    // Disarmed while the stack is taken: unwinding may allocate the first time it runs.
    armed = false;
    // Only the operation that takes the count from 0 to 1 stores a stack, so later ones never
    // overwrite it.
    if (operations.fetch_add (1) == 0)
        firstStackDepth.store (backtrace (firstStack, maxFrames));
    armed = true;
}

// The unwinder loads on its first use and allocates then; that must happen before any thread arms.
[[maybe_unused]] const int unwinderLoaded = [] {
    void* frame[1];
    return backtrace (frame, 1);
}();
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    count();
    return __libc_malloc (size);
}

void* calloc (size_t count_, size_t size)
{
    count();
    return __libc_calloc (count_, size);
}

void* realloc (void* pointer, size_t size)
{
    count();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    // free(nullptr) does nothing, so it is not counted.
    if (pointer != nullptr)
        count();
    __libc_free (pointer);
}

void* memalign (size_t alignment, size_t size)
{
    count();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    count();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    // The alignment must be a power of two of at least pointer size. Any other returns EINVAL
    // before count runs, so a rejected call leaves the count unchanged.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count();
    void* pointer = __libc_memalign (alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}
}

namespace quorler::test
{

ScopedAllocationTrap::ScopedAllocationTrap() noexcept
{
    armed = true;
}

ScopedAllocationTrap::~ScopedAllocationTrap()
{
    armed = false;
}

long trappedHeapOperations() noexcept
{
    return operations.load();
}

std::string firstTrappedStack()
{
    const int depth = firstStackDepth.load();
    if (depth == 0)
        return {};
    std::string text;
    // backtrace_symbols returns one malloc'd block, released by the free below; if it fails, every
    // frame is written as "?".
    char** frames = backtrace_symbols (firstStack, depth);
    for (int i = 0; i < depth; ++i)
        (text += frames != nullptr ? frames[i] : "?") += "\n";
    free (frames);
    return text;
}

void clearAllocationTrap() noexcept
{
    // Resets both the count and the depth, so the next counted operation records a fresh stack.
    operations.store (0);
    firstStackDepth.store (0);
}

} // namespace quorler::test
