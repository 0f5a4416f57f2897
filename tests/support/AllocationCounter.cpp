#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

// JUCE's HeapBlock (and so AudioBuffer) and C libraries allocate with malloc, not new: on glibc
// the C allocator is wrapped too, and new is counted through it. Sanitizers own malloc, so there
// only new is counted.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
constexpr bool countedByMalloc = true;
#else
constexpr bool countedByMalloc = false;
#endif

void countOneFromNew()
{
    if (counting && ! countedByMalloc)
        ++allocations;
}

void* allocate (std::size_t size)
{
    countOneFromNew();

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countOneFromNew();

    const auto align = static_cast<std::size_t> (alignment);
    if (auto* p = std::aligned_alloc (align, ((size + align - 1) / align) * align))
        return p;

    throw std::bad_alloc();
}
} // namespace

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p)
{
    __libc_free (p);
}
}
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace sorbel::test
{
ScopedAllocationCount::ScopedAllocationCount() : startCount (allocations)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = false;
}

std::size_t ScopedAllocationCount::count() const
{
    return allocations - startCount;
}
} // namespace sorbel::test
