/* Named worker threads in caller-provided records. */
#ifndef VEKSDL_THREAD_H
#define VEKSDL_THREAD_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum SDL_ThreadPriority {
    SDL_THREAD_PRIORITY_LOW = 0,
    SDL_THREAD_PRIORITY_NORMAL = 1,
    SDL_THREAD_PRIORITY_HIGH = 2
} SDL_ThreadPriority;

/* Owned by the caller; must stay valid until joined, or until a detached
 * thread has finished. retval is meaningful only after the join. */
typedef struct SDL_Thread {
    pthread_t id;
    int (*func)(void *);
    void *data;
    char name[32];
    int retval;
} SDL_Thread;

/* thread on success; null when the thread cannot be made, and for a null
 * thread or fn. */
SDL_Thread *SDL_CreateThreadEx(SDL_Thread *thread, int (*fn)(void *), void *data, const char *name);
/* Acts on the calling thread; 0 on success, -1 on failure. */
int SDL_SetThreadPriority(SDL_ThreadPriority priority);
void SDL_WaitThread(SDL_Thread *thread, int *status);
void SDL_DetachThread(SDL_Thread *thread);

#ifdef __cplusplus
}
#endif

#endif
