/* SPDX-License-Identifier: Apache-2.0 */
/* Another SDL-style library, as a player might link beside ours: it exports
 * the 17 names that an SDL2 shares with our interface, over records of its
 * own. None of its functions does the work; each one counts the call, keeps
 * its name and answers as a failure would, so a call of ours that binds here
 * shows up at once. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define OTHER_EXPORT __attribute__((visibility("default")))

static int g_calls;
static char g_first_call[64];

static void count(const char *name)
{
    if (__atomic_fetch_add(&g_calls, 1, __ATOMIC_RELAXED) == 0)
        snprintf(g_first_call, sizeof(g_first_call), "%s", name);
}

OTHER_EXPORT int other_sdl_calls(void)
{
    return __atomic_load_n(&g_calls, __ATOMIC_RELAXED);
}

OTHER_EXPORT const char *other_sdl_first_call(void)
{
    return g_first_call;
}

/* Its own records: nothing of ours fits them. */
typedef struct OtherMutex OtherMutex;
typedef struct OtherCond OtherCond;
typedef struct OtherThread OtherThread;

OTHER_EXPORT OtherMutex *SDL_CreateMutex(void) { count(__func__); return NULL; }
OTHER_EXPORT void SDL_DestroyMutex(OtherMutex *mutex) { (void)mutex; count(__func__); }
OTHER_EXPORT int SDL_LockMutex(OtherMutex *mutex) { (void)mutex; count(__func__); return -1; }
OTHER_EXPORT int SDL_UnlockMutex(OtherMutex *mutex) { (void)mutex; count(__func__); return -1; }
OTHER_EXPORT OtherCond *SDL_CreateCond(void) { count(__func__); return NULL; }
OTHER_EXPORT void SDL_DestroyCond(OtherCond *cond) { (void)cond; count(__func__); }
OTHER_EXPORT int SDL_CondSignal(OtherCond *cond) { (void)cond; count(__func__); return -1; }
OTHER_EXPORT int SDL_CondBroadcast(OtherCond *cond) { (void)cond; count(__func__); return -1; }
OTHER_EXPORT int SDL_CondWait(OtherCond *cond, OtherMutex *mutex)
{
    (void)cond;
    (void)mutex;
    count(__func__);
    return -1;
}
OTHER_EXPORT int SDL_CondWaitTimeout(OtherCond *cond, OtherMutex *mutex, uint32_t ms)
{
    (void)cond;
    (void)mutex;
    (void)ms;
    count(__func__);
    return -1;
}
OTHER_EXPORT int SDL_SetThreadPriority(int priority) { (void)priority; count(__func__); return -1; }
OTHER_EXPORT void SDL_WaitThread(OtherThread *thread, int *status)
{
    (void)thread;
    count(__func__);
    if (status)
        *status = -1;
}
OTHER_EXPORT void SDL_DetachThread(OtherThread *thread) { (void)thread; count(__func__); }
OTHER_EXPORT void SDL_Delay(uint32_t ms) { (void)ms; count(__func__); }
OTHER_EXPORT char *SDL_getenv(const char *name) { (void)name; count(__func__); return NULL; }
OTHER_EXPORT void SDL_MixAudio(uint8_t *dst, const uint8_t *src, uint32_t len, int volume)
{
    (void)dst;
    (void)src;
    (void)len;
    (void)volume;
    count(__func__);
}

/* Not counted: the test asks it to see which library the process reaches
 * first under the shared names. */
OTHER_EXPORT const char *SDL_GetError(void) { return "the other library"; }
