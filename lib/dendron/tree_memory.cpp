// Slabs for the tree's small objects: one free list per size class of 8 bytes, and the
// current slab cut from its start. All threads share the slabs under one lock.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "dendron/box.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define OVREN_TREE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVREN_TREE_ASAN 1
#endif
#endif
#ifdef OVREN_TREE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace ovren::tree_memory {
namespace {

constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargest = 256;
constexpr std::size_t kClasses = kLargest / kGrain;
// A slab is one huge page where the system offers them on request: a large tree then costs
// one page fault and one translation entry every 2 MiB rather than every 4 KiB.
constexpr std::size_t kSlabBytes = 2 * 1024 * 1024;
constexpr std::size_t kSlabHeader = 16;  // the link to the previous slab, keeping 16-byte room

struct FreeBlock {
    FreeBlock* next;
};
struct Slab {
    Slab* next;
};

struct Pool {
    std::mutex mutex;
    FreeBlock* free[kClasses] = {};
    char* bump = nullptr;  // the unused rest of the newest slab
    char* end = nullptr;
    Slab* slabs = nullptr;  // newest first
    std::size_t live = 0;   // small objects handed out and not yet returned
};

// Never destroyed: a tree held by a static object may be freed after every other static.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Under AddressSanitizer a free block and the unused part of a slab read as poisoned, so a
// node used after it was freed is still reported. The first word of a free block holds the
// free list's link and stays readable.
void poison(void* p, std::size_t n) {
#ifdef OVREN_TREE_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}
void unpoison(void* p, std::size_t n) {
#ifdef OVREN_TREE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

// A slab's memory, aligned to its own size so that it can be backed by one huge page.
char* map_slab() {
    const std::size_t span = 2 * kSlabBytes;
    void* m = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<char*>(m);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::size_t head = (kSlabBytes - address % kSlabBytes) % kSlabBytes;
    if (head) ::munmap(base, head);
    ::munmap(base + head + kSlabBytes, span - head - kSlabBytes);
    char* slab = base + head;
#ifdef MADV_HUGEPAGE
    ::madvise(slab, kSlabBytes, MADV_HUGEPAGE);
#endif
#ifdef OVREN_TREE_ASAN
    // The leak checker looks for live pointers in the heap, not in mapped memory: the nodes
    // here hold the only pointers to their larger parts.
    __lsan_register_root_region(slab, kSlabBytes);
#endif
    return slab;
}

void unmap_slab(void* slab) {
#ifdef OVREN_TREE_ASAN
    __lsan_unregister_root_region(slab, kSlabBytes);
#endif
    ::munmap(slab, kSlabBytes);
}

void new_slab(Pool& p) {
    char* m = map_slab();
    Slab* slab = reinterpret_cast<Slab*>(m);
    slab->next = p.slabs;
    p.slabs = slab;
    p.bump = m + kSlabHeader;
    p.end = m + kSlabBytes;
    poison(p.bump, static_cast<std::size_t>(p.end - p.bump));
}

// Nothing lives in the slabs any more: every slab but the newest goes back to the system and
// the newest is cut from its start again, so that a loop building and dropping small trees
// keeps reusing one slab.
void reset(Pool& p) {
    for (FreeBlock*& head : p.free) head = nullptr;
    if (!p.slabs) return;
    Slab* rest = p.slabs->next;
    p.slabs->next = nullptr;
    while (rest) {
        Slab* next = rest->next;
        unpoison(rest, kSlabBytes);
        unmap_slab(rest);
        rest = next;
    }
    char* start = reinterpret_cast<char*>(p.slabs);
    p.bump = start + kSlabHeader;
    p.end = start + kSlabBytes;
    poison(p.bump, static_cast<std::size_t>(p.end - p.bump));
}

std::size_t size_class(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGrain; }

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes > kLargest) return ::operator new(bytes);
    const std::size_t cls = size_class(bytes);
    const std::size_t size = (cls + 1) * kGrain;
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    void* out;
    if (FreeBlock* f = p.free[cls]) {
        unpoison(f, size);
        p.free[cls] = f->next;
        out = f;
    } else {
        if (static_cast<std::size_t>(p.end - p.bump) < size) new_slab(p);
        out = p.bump;
        p.bump += size;
        unpoison(out, size);
    }
    ++p.live;
    return out;
}

void deallocate(void* ptr, std::size_t bytes) noexcept {
    if (!ptr) return;
    if (bytes > kLargest) {
        ::operator delete(ptr);
        return;
    }
    const std::size_t cls = size_class(bytes);
    const std::size_t size = (cls + 1) * kGrain;
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    FreeBlock* f = static_cast<FreeBlock*>(ptr);
    f->next = p.free[cls];
    p.free[cls] = f;
    poison(reinterpret_cast<char*>(ptr) + kGrain, size - kGrain);
    if (--p.live == 0) reset(p);
}

}  // namespace ovren::tree_memory
