#pragma once

#include <string>

// Counts heap operations (allocations, reallocations and frees) made on one thread while it is armed.
// The C library's allocator is replaced for the whole executable, so operator new and delete in every
// form, the framework's heap blocks and plain malloc calls all pass through the count.
namespace quorler::test
{

// Arms the calling thread for the lifetime of the object.
class ScopedAllocationTrap
{
public:
    ScopedAllocationTrap() noexcept;
    ~ScopedAllocationTrap();
    ScopedAllocationTrap (const ScopedAllocationTrap&) = delete;
    ScopedAllocationTrap& operator= (const ScopedAllocationTrap&) = delete;
};

// Heap operations counted on armed threads since the last clear.
long trappedHeapOperations() noexcept;

// The call stack of the first counted operation since the last clear, one frame a line (the
// executable's frames as offsets that `addr2line -f -C -e <test binary>` resolves), empty when none.
std::string firstTrappedStack();

void clearAllocationTrap() noexcept;

} // namespace quorler::test
