/* Mutexes and condition variables: thin handles over the POSIX primitives.
 * The creator owns a handle and destroys it after every user has finished. */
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

SDL_mutex *SDL_CreateMutex(void);
void SDL_DestroyMutex(SDL_mutex *mutex);
void SDL_DestroyMutexP(SDL_mutex **mutex);
int SDL_LockMutex(SDL_mutex *mutex);
int SDL_UnlockMutex(SDL_mutex *mutex);

SDL_cond *SDL_CreateCond(void);
void SDL_DestroyCond(SDL_cond *cond);
void SDL_DestroyCondP(SDL_cond **cond);
int SDL_CondSignal(SDL_cond *cond);
int SDL_CondBroadcast(SDL_cond *cond);
int SDL_CondWait(SDL_cond *cond, SDL_mutex *mutex);
/* 0 when woken, 1 when ms ran out, -1 on any other failure. */
int SDL_CondWaitTimeout(SDL_cond *cond, SDL_mutex *mutex, uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
