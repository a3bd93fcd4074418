/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Mutexes and condition variables: thin handles over the POSIX primitives.
 *
 * Every function may be called from any thread. The creator owns a handle
 * and destroys it after every user has finished; destroying one in use is
 * outside the contract. A null handle given to a lock, unlock, signal or
 * wait function is a programming error and ends the process (assertion). */
#ifndef VEKSDL_MUTEX_H
#define VEKSDL_MUTEX_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An ordinary, non-recursive mutex. */
typedef struct SDL_mutex {
    pthread_mutex_t id;
} SDL_mutex;

/* Timed waits measure their deadline on the wall clock. */
typedef struct SDL_cond {
    pthread_cond_t id;
} SDL_cond;

/** A new ordinary (non-recursive) mutex, owned by the caller; null when
 * memory runs out or the thread library refuses it.
 * @return the mutex, or null on failure */
SDL_mutex *SDL_CreateMutex(void);
/** Destroys and frees mutex, which nobody may hold or use any more; null is ignored.
 * @param mutex the mutex to destroy, or null */
void SDL_DestroyMutex(SDL_mutex *mutex);
/** SDL_DestroyMutex(*mutex), then *mutex = null; a null mutex (or *mutex) is ignored.
 * @param mutex address of the pointer to the mutex; set to null */
void SDL_DestroyMutexP(SDL_mutex **mutex);
/** Locks mutex, waiting as long as it takes. Relocking a mutex the thread
 * already holds is outside the contract.
 * @param mutex the mutex to lock; null is a programming error (the process ends)
 * @return 0, or the thread library's error number (positive, never -1). */
int SDL_LockMutex(SDL_mutex *mutex);
/** Unlocks mutex, which the calling thread holds.
 * @param mutex the mutex to unlock, held by the calling thread; null is a programming error (the
 *              process ends)
 * @return 0, or the thread library's error number (positive, never -1). */
int SDL_UnlockMutex(SDL_mutex *mutex);

/** A new condition variable, owned by the caller; null when memory runs out
 * or the thread library refuses it.
 * @return the condition variable, or null on failure */
SDL_cond *SDL_CreateCond(void);
/** Destroys and frees cond, on which nobody may wait any more; null is ignored.
 * @param cond the condition variable to destroy, or null */
void SDL_DestroyCond(SDL_cond *cond);
/** SDL_DestroyCond(*cond), then *cond = null; a null cond (or *cond) is ignored.
 * @param cond address of the pointer to the condition variable; set to null */
void SDL_DestroyCondP(SDL_cond **cond);
/** Wakes one waiter of cond, if any.
 * @param cond the condition variable; null is a programming error (the process ends)
 * @return 0, or the thread library's error number. */
int SDL_CondSignal(SDL_cond *cond);
/** Wakes every waiter of cond.
 * @param cond the condition variable; null is a programming error (the process ends)
 * @return 0, or the thread library's error number. */
int SDL_CondBroadcast(SDL_cond *cond);
/** Waits on cond; the caller holds mutex, which is released during the wait
 * and held again on return. Wake-ups may be spurious: re-check the predicate.
 * @param cond the condition variable to wait on; null is a programming error (the process ends)
 * @param mutex the mutex the caller holds; null is a programming error (the process ends)
 * @return 0, or the thread library's error number. */
int SDL_CondWait(SDL_cond *cond, SDL_mutex *mutex);
/** As SDL_CondWait, for at most ms milliseconds, measured against one
 * wall-clock deadline (an interrupted wait resumes against it). The caller
 * holds mutex, and holds it again on return in every case.
 * @param cond the condition variable to wait on; null is a programming error (the process ends)
 * @param mutex the mutex the caller holds; null is a programming error (the process ends)
 * @param ms the longest wait, in milliseconds
 * @return 0 when woken (possibly spuriously), 1 when ms ran out (at once for
 *         ms = 0), -1 on any other failure. */
int SDL_CondWaitTimeout(SDL_cond *cond, SDL_mutex *mutex, uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
