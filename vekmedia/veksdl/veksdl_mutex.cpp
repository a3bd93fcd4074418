// SPDX-License-Identifier: Apache-2.0
/* Mutexes and condition variables over pthreads. Results of the thread
 * library pass through unchanged, except for the timed wait. */
#include "veksdl/veksdl_mutex.h"

#include <assert.h>
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include "veksdl/veksdl_misc.h"

namespace {

// Wraps heap-allocated pthread mutexes and condition variables in handles. A create function
// returns either a fully initialised handle or null, and its destroy function undoes the pthread
// set-up before freeing the memory. Lock, signal and wait calls go straight to pthreads on the
// handle's id. The timed wait instead turns its relative milliseconds into an absolute deadline
// and maps the outcome to 0, 1 or -1.
constexpr long kNanosPerSecond = 1000000000L;

/* Absolute wall-clock deadline ms from now; the nanoseconds stay below two
 * seconds, so one carry suffices. */
struct timespec deadline_after_ms(uint32_t ms)
{
    struct timeval now;
    gettimeofday(&now, nullptr);

    struct timespec abstime;
    abstime.tv_sec = now.tv_sec + ms / 1000;
    // At most (999999 + 999000) * 1000 = 1998999000, which fits in 32 unsigned bits. With ms =
    // 1500 and tv_usec = 700000 this gives 1200000000, so the carry leaves 200000000 and adds a
    // second.
    uint32_t nsec = ((uint32_t)now.tv_usec + (ms % 1000) * 1000) * 1000;
    if (nsec >= (uint32_t)kNanosPerSecond) {
        abstime.tv_sec += 1;
        nsec -= (uint32_t)kNanosPerSecond;
    }
    abstime.tv_nsec = (long)nsec;
    return abstime;
}

}  // namespace

extern "C" {

SDL_mutex *SDL_CreateMutex(void)
{
    SDL_mutex *mutex = (SDL_mutex *)mallocz(sizeof(SDL_mutex));
    if (!mutex)
        return nullptr;
    // On failure there is no mutex to destroy, so only the memory is freed.
    if (pthread_mutex_init(&mutex->id, nullptr) != 0) {
        free(mutex);
        return nullptr;
    }
    return mutex;
}

void SDL_DestroyMutex(SDL_mutex *mutex)
{
    if (!mutex)
        return;
    pthread_mutex_destroy(&mutex->id);
    free(mutex);
}

void SDL_DestroyMutexP(SDL_mutex **mutex)
{
    if (!mutex)
        return;
    // A null *mutex is harmless here, as SDL_DestroyMutex returns at once.
    SDL_DestroyMutex(*mutex);
    *mutex = nullptr;
}

int SDL_LockMutex(SDL_mutex *mutex)
{
    assert(mutex);
    return pthread_mutex_lock(&mutex->id);
}

int SDL_UnlockMutex(SDL_mutex *mutex)
{
    assert(mutex);
    return pthread_mutex_unlock(&mutex->id);
}

SDL_cond *SDL_CreateCond(void)
{
    SDL_cond *cond = (SDL_cond *)mallocz(sizeof(SDL_cond));
    if (!cond)
        return nullptr;
    // Default attributes make timed waits use the realtime clock, which gettimeofday also reads;
    // change both together.
    if (pthread_cond_init(&cond->id, nullptr) != 0) {
        free(cond);
        return nullptr;
    }
    return cond;
}

void SDL_DestroyCond(SDL_cond *cond)
{
    if (!cond)
        return;
    pthread_cond_destroy(&cond->id);
    free(cond);
}

void SDL_DestroyCondP(SDL_cond **cond)
{
    if (!cond)
        return;
    SDL_DestroyCond(*cond);
    *cond = nullptr;
}

int SDL_CondSignal(SDL_cond *cond)
{
    assert(cond);
    return pthread_cond_signal(&cond->id);
}

int SDL_CondBroadcast(SDL_cond *cond)
{
    assert(cond);
    return pthread_cond_broadcast(&cond->id);
}

int SDL_CondWait(SDL_cond *cond, SDL_mutex *mutex)
{
    assert(cond);
    assert(mutex);
    return pthread_cond_wait(&cond->id, &mutex->id);
}

/* The deadline is computed once; an interrupted wait resumes against it. */
int SDL_CondWaitTimeout(SDL_cond *cond, SDL_mutex *mutex, uint32_t ms)
{
    assert(cond);
    assert(mutex);

    const struct timespec abstime = deadline_after_ms(ms);
    for (;;) {
        switch (pthread_cond_timedwait(&cond->id, &mutex->id, &abstime)) {
        case 0:
            return 0;
        case EINTR:
            // Continues the for loop, not the switch, with abstime unchanged, so retries never
            // lengthen the wait.
            continue;
        case ETIMEDOUT:
            return 1;
        default:
            return -1;
        }
    }
}

}  // extern "C"
