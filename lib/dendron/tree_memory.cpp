// Slabs for the tree's objects up to 4 KiB (nodes, short lists, the texts of a paragraph):
// one free list per size class of 8 bytes, and the current slab cut from its start. Each
// thread cuts objects from slabs of its own and takes back the ones it frees without a lock.
// An object freed on another thread is handed to its slab's owner under the owner's lock,
// and taken back at the owner's next allocation.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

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
// Texts and lists up to this size come from the slabs too: most of a prose tree's bytes are
// texts of a few hundred bytes, which malloc would spread over pages faulted in 4 KiB apiece.
constexpr std::size_t kLargest = 4096;
constexpr std::size_t kClasses = kLargest / kGrain;
constexpr std::size_t kMaskWords = kClasses / 64;
// A slab is aligned to its size, and is one huge page where the system offers them on
// request: a large tree then costs one page fault and one translation entry every 2 MiB
// rather than every 4 KiB.
constexpr std::size_t kSlabBytes = 2 * 1024 * 1024;
constexpr std::size_t kSlabHeader = 16;  // the slab's header, keeping 16-byte room
// Lists from this size on are asked to be backed by huge pages.
constexpr std::size_t kHugeList = 2 * kSlabBytes;

struct FreeBlock {
    FreeBlock* next;
};

// Which size classes have a list: resetting or taking back lists visits only those, so that
// the many classes cost nothing where few are used.
struct ClassMask {
    std::uint64_t words[kMaskWords] = {};

    void set(std::size_t cls) { words[cls / 64] |= std::uint64_t{1} << (cls % 64); }
    // Calls `f` with each class set, and clears them all.
    template <typename F>
    void drain(F f) {
        for (std::size_t w = 0; w < kMaskWords; ++w) {
            while (words[w]) {
                const auto bit = static_cast<std::size_t>(std::countr_zero(words[w]));
                words[w] &= words[w] - 1;
                f(w * 64 + bit);
            }
        }
    }
};
struct Pool;
struct Slab {
    Slab* next;   // the previous slab of the same pool
    Pool* owner;  // the pool its objects go back to
};
static_assert(sizeof(Slab) <= kSlabHeader);

struct Pool {
    FreeBlock* free[kClasses] = {};
    ClassMask listed;  // the classes whose free list may hold blocks
    char* bump = nullptr;  // the unused rest of the newest slab
    char* end = nullptr;
    Slab* slabs = nullptr;  // newest first
    std::size_t live = 0;   // objects handed out and not yet taken back

    // Objects freed on other threads, waiting for the owner to take them back. A pool whose
    // thread has ended, or that no thread owns, is used only under the lock.
    std::mutex mutex;
    std::atomic<bool> returned{false};
    FreeBlock* returned_free[kClasses] = {};
    ClassMask returned_listed;
    std::size_t returned_count = 0;
    bool orphaned = false;
};

// Pools whose threads have ended, for new threads to take over: never more pools than threads
// that ran at once. Never destroyed, like every pool: a tree held by a static object may be
// freed after every other static.
struct Registry {
    std::mutex mutex;
    std::vector<Pool*> orphans;
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}
// The pool of a thread whose own pool has already ended (thread-exit destructors).
Pool& shared_pool() {
    static Pool* p = [] {
        Pool* pool = new Pool;
        pool->orphaned = true;
        return pool;
    }();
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

// A slab's memory, mapped and aligned to its own size.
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

void new_slab(Pool& p) {
    char* m = map_slab();
    Slab* slab = reinterpret_cast<Slab*>(m);
    slab->next = p.slabs;
    slab->owner = &p;
    p.slabs = slab;
    p.bump = m + kSlabHeader;
    p.end = m + kSlabBytes;
    poison(p.bump, static_cast<std::size_t>(p.end - p.bump));
}

void free_slab(Slab* slab) {
    unpoison(slab, kSlabBytes);
#ifdef OVREN_TREE_ASAN
    __lsan_unregister_root_region(slab, kSlabBytes);
#endif
    ::munmap(slab, kSlabBytes);
}

// Nothing lives in the slabs any more: every slab but the newest goes back to the system and
// the newest is cut from its start again, so that a loop building and dropping small trees
// keeps reusing one slab. A pool no thread owns gives back the newest too.
void reset(Pool& p) {
    p.listed.drain([&](std::size_t cls) { p.free[cls] = nullptr; });
    if (!p.slabs) return;
    Slab* rest = p.slabs->next;
    p.slabs->next = nullptr;
    while (rest) {
        Slab* next = rest->next;
        free_slab(rest);
        rest = next;
    }
    if (p.orphaned) {
        free_slab(p.slabs);
        p.slabs = nullptr;
        p.bump = p.end = nullptr;
        return;
    }
    char* start = reinterpret_cast<char*>(p.slabs);
    p.bump = start + kSlabHeader;
    p.end = start + kSlabBytes;
    poison(p.bump, static_cast<std::size_t>(p.end - p.bump));
}

std::size_t size_class(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGrain; }

void* take(Pool& p, std::size_t cls, std::size_t size) {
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

void give(Pool& p, void* ptr, std::size_t cls, std::size_t size) {
    FreeBlock* f = static_cast<FreeBlock*>(ptr);
    f->next = p.free[cls];
    p.free[cls] = f;
    p.listed.set(cls);
    poison(reinterpret_cast<char*>(ptr) + kGrain, size - kGrain);
    if (--p.live == 0) reset(p);
}

// The objects other threads freed, back on the pool's own free lists (under the lock).
void take_back(Pool& p) {
    p.returned_listed.drain([&](std::size_t cls) {
        while (FreeBlock* f = p.returned_free[cls]) {
            p.returned_free[cls] = f->next;
            f->next = p.free[cls];
            p.free[cls] = f;
        }
        p.listed.set(cls);
    });
    p.live -= p.returned_count;
    p.returned_count = 0;
    p.returned.store(false, std::memory_order_relaxed);
    if (p.live == 0) reset(p);
}

thread_local Pool* tls_pool = nullptr;
thread_local bool tls_ended = false;

// At its thread's end, a pool is left to the lock and to the next thread that starts. The
// main thread ends with the process, which takes the slabs back all at once: its pool is left
// as it is, and what is freed after is only listed under the lock.
struct PoolOwner {
    ~PoolOwner() {
        Pool* p = tls_pool;
        tls_pool = nullptr;
        tls_ended = true;
        if (::gettid() == ::getpid()) return;
        {
            std::lock_guard lock(p->mutex);
            p->orphaned = true;
            take_back(*p);  // gives back every slab when nothing lives
        }
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.orphans.push_back(p);
    }
};

// This thread's pool; none once the thread's end has let it go.
Pool* own_pool() {
    if (tls_pool || tls_ended) return tls_pool;
    Pool* p = nullptr;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (!r.orphans.empty()) {
            p = r.orphans.back();
            r.orphans.pop_back();
        }
    }
    if (p) {
        std::lock_guard lock(p->mutex);
        p->orphaned = false;
    } else {
        p = new Pool;
    }
    tls_pool = p;
    thread_local PoolOwner owner;
    (void)owner;
    return p;
}

// A list of many megabytes (the inlines of one long paragraph) is mapped on its own by the
// allocator; its whole huge pages are asked for as such, since a fault for every 4 KiB of a
// list that is written from end to end costs far more than one every 2 MiB.
void* allocate_large(std::size_t bytes) {
    void* p = ::operator new(bytes);
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugeList) {
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (start + kSlabBytes - 1) & ~(std::uintptr_t{kSlabBytes} - 1);
        const std::uintptr_t last = (start + bytes) & ~(std::uintptr_t{kSlabBytes} - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return p;
}

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes > kLargest) return allocate_large(bytes);
    const std::size_t cls = size_class(bytes);
    const std::size_t size = (cls + 1) * kGrain;
    Pool* p = own_pool();
    if (!p) {
        Pool& shared = shared_pool();
        std::lock_guard lock(shared.mutex);
        return take(shared, cls, size);
    }
    if (p->returned.load(std::memory_order_acquire)) {
        std::lock_guard lock(p->mutex);
        take_back(*p);
    }
    return take(*p, cls, size);
}

void deallocate(void* ptr, std::size_t bytes) noexcept {
    if (!ptr) return;
    if (bytes > kLargest) {
        ::operator delete(ptr);
        return;
    }
    const std::size_t cls = size_class(bytes);
    const std::size_t size = (cls + 1) * kGrain;
    const auto slab = reinterpret_cast<std::uintptr_t>(ptr) & ~(std::uintptr_t{kSlabBytes} - 1);
    Pool& owner = *reinterpret_cast<const Slab*>(slab)->owner;
    if (&owner == tls_pool) return give(owner, ptr, cls, size);
    std::lock_guard lock(owner.mutex);
    if (owner.orphaned) return give(owner, ptr, cls, size);
    FreeBlock* f = static_cast<FreeBlock*>(ptr);
    f->next = owner.returned_free[cls];
    owner.returned_free[cls] = f;
    owner.returned_listed.set(cls);
    poison(reinterpret_cast<char*>(ptr) + kGrain, size - kGrain);
    ++owner.returned_count;
    owner.returned.store(true, std::memory_order_release);
}

}  // namespace ovren::tree_memory
