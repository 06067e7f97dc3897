#include "heap_meter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OMBRIX_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OMBRIX_SANITIZER_ALLOCATOR 1
#endif

namespace {

std::atomic<qint64> held{0};
std::atomic<qint64> highest{0};

void added(std::size_t bytes)
{
    const qint64 now = held.fetch_add(qint64(bytes), std::memory_order_relaxed) + qint64(bytes);
    qint64 seen = highest.load(std::memory_order_relaxed);
    while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void removed(std::size_t bytes)
{
    held.fetch_sub(qint64(bytes), std::memory_order_relaxed);
}

} // namespace

#ifdef OMBRIX_SANITIZER_ALLOCATOR

// The sanitizers' allocator interface, declared here because only clang ships
// its header; GCC's runtimes define the same functions.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                              void (*freeHook)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *pointer);
}

namespace {

void onMalloc(const volatile void *, std::size_t size)
{
    added(size);
}

void onFree(const volatile void *pointer)
{
    if (pointer)
        removed(__sanitizer_get_allocated_size(pointer));
}

// Before main, while there is one thread, as the interface asks.
[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

} // namespace

#else

// glibc lets a program replace its allocator, and calls the replacement from
// inside the C library too, so every block is seen. These count the usable
// size of each block around glibc's own allocator; the test binary exports
// them (ENABLE_EXPORTS) so that libraries loaded later find them as well.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *pointer);
}

namespace {
void *counted(void *pointer)
{
    if (pointer)
        added(malloc_usable_size(pointer));
    return pointer;
}
} // namespace

extern "C" {

void *malloc(std::size_t size) noexcept
{
    return counted(__libc_malloc(size));
}

void *calloc(std::size_t count, std::size_t size) noexcept
{
    return counted(__libc_calloc(count, size));
}

void *realloc(void *pointer, std::size_t size) noexcept
{
    const std::size_t before = pointer ? malloc_usable_size(pointer) : 0;
    void *moved = __libc_realloc(pointer, size);
    if (moved || size == 0)
        removed(before); // realloc(p, 0) frees p
    return counted(moved);
}

void free(void *pointer) noexcept
{
    if (pointer)
        removed(malloc_usable_size(pointer));
    __libc_free(pointer);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept
{
    return counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void **result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *pointer = counted(__libc_memalign(alignment, size));
    if (!pointer)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void *valloc(std::size_t size) noexcept
{
    return counted(__libc_memalign(std::size_t(sysconf(_SC_PAGESIZE)), size));
}

void *pvalloc(std::size_t size) noexcept
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    return counted(__libc_memalign(page, (size + page - 1) / page * page));
}
}

#endif

namespace ombrix::test::heap_meter {

qint64 current()
{
    return held.load(std::memory_order_relaxed);
}

qint64 peak()
{
    return highest.load(std::memory_order_relaxed);
}

void resetPeak()
{
    highest.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace ombrix::test::heap_meter
