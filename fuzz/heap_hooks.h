#pragma once

// Heap accounting for the targets that bound what one input may allocate. Under
// AddressSanitizer (the libFuzzer build, or the test suite's sanitized build)
// the allocator reports every block; replayed by the plain build there is no
// such allocator, nothing is counted and the bounds hold trivially.
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRIX_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OMBRIX_HEAP_HOOKS 1
#endif

#ifdef OMBRIX_HEAP_HOOKS
// Declared here rather than through <sanitizer/allocator_interface.h>, which
// only clang ships: GCC's sanitizer runtimes define the same functions.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                              void (*freeHook)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *pointer);
}
#endif

namespace ombrix::fuzzcheck {

using MallocHook = void (*)(const volatile void *, std::size_t);
using FreeHook = void (*)(const volatile void *);

inline void installHeapHooks([[maybe_unused]] MallocHook onMalloc, [[maybe_unused]] FreeHook onFree)
{
#ifdef OMBRIX_HEAP_HOOKS
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
}

inline std::size_t allocatedSize([[maybe_unused]] const volatile void *pointer)
{
#ifdef OMBRIX_HEAP_HOOKS
    return __sanitizer_get_allocated_size(pointer);
#else
    return 0;
#endif
}

} // namespace ombrix::fuzzcheck
