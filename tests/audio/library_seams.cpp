// SPDX-License-Identifier: Apache-2.0
#include "audio/library_seams.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cstdint>

#include "support/interpose_util.h"

namespace {

// Address range of the library's loaded segments, found when a seam is armed.
std::atomic<uintptr_t> g_lo{0};
// Zero here also means that the range has not been found yet. With both bounds zero from_library
// rejects every address, so nothing fails.
std::atomic<uintptr_t> g_hi{0};

struct Countdown {
    std::atomic<int> left{0};  // 0: disarmed; n: the nth library call fails
};

Countdown g_alloc, g_thread, g_mutex, g_cond;

// The walk over the loaded objects ends at the first nonzero return, so the first match supplies
// the range.
int find_library(struct dl_phdr_info *info, size_t, void *)
{
    if (!info->dlpi_name || !strstr(info->dlpi_name, "libveksdl.so"))
        return 0;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        // p_vaddr is relative to the load base, which dlpi_addr holds.
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        lo = start < lo ? start : lo;
        // The end is exclusive and uses the size in memory, so zero-filled data counts too. With
        // base 0x1000, segments at 0 of 0x500 bytes and at 0x2000 of 0x300 give 0x1000 to 0x3300.
        hi = start + ph.p_memsz > hi ? start + ph.p_memsz : hi;
    }
    g_lo = lo;
    g_hi = hi;
    return 1;
}

// The range is looked up before the count is set, so the first counted call can be recognised. If
// the library is not loaded yet, g_hi stays zero and the next arm looks again.
void arm(Countdown &countdown, int nth)
{
    if (!g_hi)
        dl_iterate_phdr(find_library, nullptr);
    countdown.left = nth;
}

bool from_library(void *caller)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    return at >= g_lo.load(std::memory_order_relaxed) && at < g_hi.load(std::memory_order_relaxed);
}

// True when this library call is the armed one.
bool should_fail(Countdown &countdown, void *caller)
{
    // Calls from elsewhere return here without using up the count.
    if (countdown.left.load(std::memory_order_relaxed) <= 0 || !from_library(caller))
        return false;
    // fetch_sub returns the old value: armed with 2, the first call sees 2 and passes, the second
    // sees 1 and fails. Of two racing threads just one sees 1; the other leaves a negative count,
    // which reads as disarmed.
    return countdown.left.fetch_sub(1) == 1;
}

}  // namespace

namespace library_seams {

void fail_allocation(int nth) { arm(g_alloc, nth); }
void fail_thread_create(int nth) { arm(g_thread, nth); }
void fail_mutex_init(int nth) { arm(g_mutex, nth); }
void fail_cond_init(int nth) { arm(g_cond, nth); }
void disarm()
{
    g_alloc.left = 0;
    g_thread.left = 0;
    g_mutex.left = 0;
    g_cond.left = 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// malloc and calloc below are compiled out in this case, so an armed allocation count would have
// no call to use it up.
bool allocation_seams_available() { return false; }
#else
bool allocation_seams_available() { return true; }
#endif

}  // namespace library_seams

extern "C" {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#ifdef __GLIBC__
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
// This entry point needs no symbol look-up; one that allocates would come back into the malloc
// below.
static void *libc_malloc(size_t size) { return __libc_malloc(size); }
static void *libc_calloc(size_t n, size_t size) { return __libc_calloc(n, size); }
#else
// musl exports no __libc_ entry points: the next definition is its own.
static void *libc_malloc(size_t size)
{
    static auto real = interpose::real<void *(*)(size_t)>("malloc");
    return real(size);
}
static void *libc_calloc(size_t n, size_t size)
{
    static auto real = interpose::real<void *(*)(size_t, size_t)>("calloc");
    return real(n, size);
}
#endif

// The return address has to be taken in this function, where it names malloc's direct caller. An
// allocation made for the library inside another shared object, as by strdup, is not counted.
void *malloc(size_t size)
{
    if (should_fail(g_alloc, __builtin_return_address(0)))
        return nullptr;
    return libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    if (should_fail(g_alloc, __builtin_return_address(0)))
        return nullptr;
    return libc_calloc(n, size);
}
#endif

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    static auto real = interpose::real<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>(
        "pthread_create");
    if (should_fail(g_thread, __builtin_return_address(0)))
        return EAGAIN;
    return real(thread, attr, start, arg);
}

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) VEK_LIBC_NOEXCEPT
{
    static auto real = interpose::real<int (*)(pthread_mutex_t *, const pthread_mutexattr_t *)>("pthread_mutex_init");
    if (should_fail(g_mutex, __builtin_return_address(0)))
        return ENOMEM;
    return real(mutex, attr);
}

int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) VEK_LIBC_NOEXCEPT
{
    // On some architectures glibc also exports an older pthread_cond_init with another layout of
    // the condition variable. Naming the version keeps the initialisation in step with the waits
    // and signals.
    static auto real =
        interpose::real_versioned<int (*)(pthread_cond_t *, const pthread_condattr_t *)>("pthread_cond_init",
                                                                                   "GLIBC_2.3.2");
    if (should_fail(g_cond, __builtin_return_address(0)))
        return ENOMEM;
    return real(cond, attr);
}

}  // extern "C"
