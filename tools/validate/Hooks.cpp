/*
 * Puts its own malloc, free and lock functions in front of libc's, adding to per-thread counters
 * before the call goes on. arm() zeroes the calling thread's counters and raises its flag, the
 * wrappers count while it is up, and disarm() lowers it and returns the totals, so both belong on
 * the same thread. Under an address or thread sanitizer no wrapper is built, and disarm() answers
 * zeros.
 */
#include "Hooks.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace hooks {
bool available() { return false; }
void arm() {}
Counts disarm() { return {}; }
}  // namespace hooks

#else

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdlib>

extern "C" {
// glibc's direct names need no lookup: finding malloc through dlsym could allocate and so come
// back into the wrapper.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Static TLS of the executable: safe to touch inside malloc.
__thread int t_armed = 0;
__thread std::size_t t_allocations = 0;
__thread std::size_t t_frees = 0;
__thread std::size_t t_locks = 0;

inline void countAllocation()
{
    if (t_armed) ++t_allocations;
}
inline void countLock()
{
    if (t_armed) ++t_locks;
}

// RTLD_NEXT searches after the object holding this code; a default lookup could return the wrapper
// itself and recurse without end.
template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace hooks {
bool available() { return true; }
void arm()
{
    // The flag does not nest: arming again before disarm() drops what was counted so far.
    t_allocations = t_frees = t_locks = 0;
    t_armed = 1;
}
Counts disarm()
{
    t_armed = 0;
    return {t_allocations, t_frees, t_locks};
}
}  // namespace hooks

extern "C" {

void* malloc(std::size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    // Counts as one allocation whatever p and size are, and never as a free.
    countAllocation();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    if (p != nullptr && t_armed) ++t_frees;
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    countAllocation();
    // Counted even when refused here. An alignment of 24 fails, since 24 & 23 is 16; 32 passes,
    // since 32 & 31 is 0.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

// Each lock call counted, then passed to the next definition (libc's).
#define NTS_COUNTED_LOCK(name, type)                                                               \
    int name(type* lock)                                                                           \
    {                                                                                              \
        static decltype(&name) real = nullptr;                                                     \
        if (real == nullptr) real = next<decltype(&name)>(#name);                                  \
        countLock();                                                                               \
        return real(lock);                                                                         \
    }

// Counts calls, not acquisitions: a trylock that finds the mutex held still adds one.
NTS_COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t)
NTS_COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t)
NTS_COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
NTS_COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
NTS_COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t)
NTS_COUNTED_LOCK(sem_wait, sem_t)

int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
{
    static decltype(&pthread_mutex_timedlock) real = nullptr;
    if (real == nullptr) real = next<decltype(&pthread_mutex_timedlock)>("pthread_mutex_timedlock");
    countLock();
    return real(m, t);
}

}  // extern "C"

#endif
