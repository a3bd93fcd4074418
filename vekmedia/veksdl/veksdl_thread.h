/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Named worker threads in caller-provided records. The library allocates
 * nothing for a thread: the record is the caller's. */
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

/** Owned by the caller; must stay valid, and must not be reused, until the
 * thread is joined, or until a detached thread has finished. retval is
 * meaningful only after the join. */
typedef struct SDL_Thread {
    pthread_t id;
    int (*func)(void *);
    void *data;
    char name[32];
    int retval;
} SDL_Thread;

/** Starts a joinable thread that names itself name and runs fn(data).
 *
 * Call it from the thread that will join or detach the new one (normally
 * its creator). thread is the caller's storage and is filled here; name is
 * copied, cut to its first 30 characters (null: no name). The system name
 * is set from the thread itself; a name the system refuses leaves the
 * default one. Exactly one SDL_WaitThread or SDL_DetachThread must follow.
 * @param thread the caller's record, filled here
 * @param fn the function the thread runs
 * @param data passed to fn
 * @param name the thread's name (copied, cut to 30 characters), or null
 * @return thread, or null when the thread could not be created (nothing is
 *         logged, nothing runs), and for a null thread or fn. */
SDL_Thread *SDL_CreateThreadEx(SDL_Thread *thread, int (*fn)(void *), void *data, const char *name);
/** Sets the calling thread's priority within the range of its current
 * scheduling policy (the policy is not changed): LOW the minimum, HIGH the
 * maximum, NORMAL and any other value the middle.
 * @param priority LOW, NORMAL or HIGH
 * @return 0 on success, -1 when the system refuses (logged; the old
 *         priority stays). */
int SDL_SetThreadPriority(SDL_ThreadPriority priority);
/** Waits for the thread to end and, when status is not null, stores the
 * result of its function there. A null thread is a programming error (the
 * process ends). Afterwards the record may be reused.
 * @param thread the thread to wait for; null is a programming error (the process ends)
 * @param status receives fn's result, or null */
void SDL_WaitThread(SDL_Thread *thread, int *status);
/** Lets the thread be reclaimed by the system when it ends; its record must
 * stay valid until then. A null thread is a programming error (the process
 * ends).
 * @param thread the thread to detach; null is a programming error (the process ends) */
void SDL_DetachThread(SDL_Thread *thread);

#ifdef __cplusplus
}
#endif

#endif
