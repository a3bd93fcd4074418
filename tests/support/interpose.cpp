// SPDX-License-Identifier: Apache-2.0
#include "support/interpose.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "support/interpose_util.h"

using interpose::real;
using interpose::take_one;

namespace {

// Replaces a handful of clock, condition variable, mutex and scheduling calls in the test process
// with wrappers steered by the atomics below. The setters in the interpose namespace arm the
// switches and counters. A wrapper that needs the real function looks it up on first use, keeps
// the pointer in a function-local static and forwards to it. The state is atomic because a wrapper
// may be entered on one thread while a test changes it on another. It belongs to the whole
// process, so what a test arms stays armed until it is switched off or its count runs out.
std::atomic<bool> g_fake_clock{false};
std::atomic<uint64_t> g_fake_now_ms{0};
std::atomic<int> g_eintr_waits{0};
std::atomic<bool> g_force_usec{false};
std::atomic<long> g_forced_usec{0};
std::atomic<bool> g_fake_sched{false};
std::atomic<int> g_sched_min{0};
std::atomic<int> g_sched_max{0};
std::atomic<int> g_last_priority{-1000};
std::atomic<bool> g_fail_get{false};
std::atomic<bool> g_fail_set{false};
std::atomic<int> g_fail_mutex_init{0};
std::atomic<int> g_fail_cond_init{0};

}  // namespace

namespace interpose {

// Leaves the stored time alone, so a time set beforehand is the first one read once the switch is
// on.
void use_fake_clock(bool on) { g_fake_clock = on; }
void set_fake_clock_ms(uint64_t ms) { g_fake_now_ms = ms; }
void advance_fake_clock_ms(uint64_t ms) { g_fake_now_ms += ms; }
void fail_timedwait_with_eintr(int n) { g_eintr_waits = n; }
void force_gettimeofday_usec(bool on, long usec)
{
    // The value goes in before the switch, so a thread that finds the switch newly on reads this
    // value and not an earlier one.
    g_forced_usec = usec;
    g_force_usec = on;
}
void fake_sched_range(bool on, int min, int max)
{
    g_sched_min = min;
    g_sched_max = max;
    // Marks that no priority has been applied since the range was armed; it can be told from a
    // real one as long as the range leaves -1000 out.
    g_last_priority = -1000;
    g_fake_sched = on;
}
int last_applied_priority() { return g_last_priority; }
void fail_getschedparam(bool on) { g_fail_get = on; }
void fail_setschedparam(bool on) { g_fail_set = on; }
void fail_mutex_init(int n) { g_fail_mutex_init = n; }
void fail_cond_init(int n) { g_fail_cond_init = n; }

}  // namespace interpose

extern "C" {

int clock_gettime(clockid_t clock, struct timespec *ts) VEK_LIBC_NOEXCEPT
{
    // Other clocks, CLOCK_REALTIME among them, still read the real time.
    if (g_fake_clock && clock == CLOCK_MONOTONIC) {
        const uint64_t ms = g_fake_now_ms;
        // 1234 ms becomes 1 s and 234000000 ns, which keeps tv_nsec below one second.
        ts->tv_sec = (time_t)(ms / 1000);
        ts->tv_nsec = (long)(ms % 1000) * 1000000L;
        return 0;
    }
    static auto fn =
        real<int (*)(clockid_t, struct timespec *)>(interpose::time_entry("clock_gettime", "__clock_gettime64"));
    return fn(clock, ts);
}

int gettimeofday(struct timeval *tv, void *tz) VEK_LIBC_NOEXCEPT
{
    static auto fn =
        real<int (*)(struct timeval *, void *)>(interpose::time_entry("gettimeofday", "__gettimeofday_time64"));
    const int result = fn(tv, tz);
    if (g_force_usec)
        tv->tv_usec = g_forced_usec;
    return result;
}

int pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex, const struct timespec *abstime)
{
    // Returns before the mutex is touched, so the caller holds it throughout, whereas a real wait
    // releases it for a while.
    if (take_one(g_eintr_waits))
        return EINTR;
    // Bound to the same symbol version the library gets.
    static auto fn = interpose::real_versioned<int (*)(pthread_cond_t *, pthread_mutex_t *, const struct timespec *)>(
        interpose::time_entry("pthread_cond_timedwait", "__pthread_cond_timedwait_time64"), "GLIBC_2.3.2");
    return fn(cond, mutex, abstime);
}

int sched_get_priority_min(int policy) VEK_LIBC_NOEXCEPT
{
    if (g_fake_sched)
        return g_sched_min;
    static auto fn = real<int (*)(int)>("sched_get_priority_min");
    return fn(policy);
}

int sched_get_priority_max(int policy) VEK_LIBC_NOEXCEPT
{
    if (g_fake_sched)
        return g_sched_max;
    static auto fn = real<int (*)(int)>("sched_get_priority_max");
    return fn(policy);
}

int pthread_getschedparam(pthread_t thread, int *policy, struct sched_param *param) VEK_LIBC_NOEXCEPT
{
    // Tested before the fake range, so with both armed the call fails.
    if (g_fail_get)
        return EPERM;
    if (g_fake_sched) {
        *policy = SCHED_OTHER;
        param->sched_priority = 0;
        return 0;
    }
    static auto fn = real<int (*)(pthread_t, int *, struct sched_param *)>("pthread_getschedparam");
    return fn(thread, policy, param);
}

int pthread_setschedparam(pthread_t thread, int policy, const struct sched_param *param) VEK_LIBC_NOEXCEPT
{
    if (g_fail_set)
        return EPERM;
    if (g_fake_sched) {
        // Recorded without changing the thread; a call refused above leaves the earlier record in
        // place.
        g_last_priority = param->sched_priority;
        return 0;
    }
    static auto fn = real<int (*)(pthread_t, int, const struct sched_param *)>("pthread_setschedparam");
    return fn(thread, policy, param);
}

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) VEK_LIBC_NOEXCEPT
{
    if (take_one(g_fail_mutex_init))
        return ENOMEM;
    static auto fn = real<int (*)(pthread_mutex_t *, const pthread_mutexattr_t *)>("pthread_mutex_init");
    return fn(mutex, attr);
}

int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) VEK_LIBC_NOEXCEPT
{
    if (take_one(g_fail_cond_init))
        return ENOMEM;
    // Names the same version as the timed wait above, so one condition variable is set up and
    // waited on by matching code.
    static auto fn = interpose::real_versioned<int (*)(pthread_cond_t *, const pthread_condattr_t *)>(
        "pthread_cond_init", "GLIBC_2.3.2");
    return fn(cond, attr);
}

}  // extern "C"
