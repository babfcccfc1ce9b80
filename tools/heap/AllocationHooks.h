#pragma once

// Linking AllocationHooks.cpp into a program replaces its global allocation
// functions (operator new/delete in all forms, malloc, calloc, realloc, free,
// aligned_alloc, posix_memalign) with glibc's own, reporting each call to the
// two observers below, which the program itself defines. Linux only.
namespace AllocationHooks
{
    void allocated (void* block) noexcept;  // after every allocation; block may be null
    void releasing (void* block) noexcept;  // before every release; block may be null
} // namespace AllocationHooks
