// SPDX-License-Identifier: Apache-2.0
/* Named POSIX threads in caller-owned records. */
#include "veksdl/veksdl_thread.h"

#include <assert.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

/* One less than the field: names keep at most 30 characters. */
constexpr size_t kThreadNameCopySize = 31;

void copy_thread_name(char *dst, const char *src)
{
    size_t len = src ? strnlen(src, kThreadNameCopySize - 1) : 0;
    if (len)
        memcpy(dst, src, len);
    dst[len] = '\0';
}

int priority_for(SDL_ThreadPriority priority, int policy)
{
    const int min = sched_get_priority_min(policy);
    const int max = sched_get_priority_max(policy);
    switch (priority) {
    case SDL_THREAD_PRIORITY_LOW:
        return min;
    case SDL_THREAD_PRIORITY_HIGH:
        return max;
    default:
        return min + (max - min) / 2;
    }
}

}  // namespace

/* Start routine, on the new thread. */
static void *SDL_RunThread(void *data)
{
    SDL_Thread *thread = (SDL_Thread *)data;
    ALOGE("SDL_RunThread: [%d] %s\n", (int)gettid(), thread->name);
    /* A name the system refuses (too long) leaves the default one. */
    pthread_setname_np(pthread_self(), thread->name);
    thread->retval = thread->func(thread->data);
    return nullptr;
}

extern "C" {

/* Without a record or a body there is no thread to start: a failed
 * creation, like a refused pthread_create. */
SDL_Thread *SDL_CreateThreadEx(SDL_Thread *thread, int (*fn)(void *), void *data, const char *name)
{
    if (!thread || !fn)
        return nullptr;
    thread->func = fn;
    thread->data = data;
    copy_thread_name(thread->name, name);
    if (pthread_create(&thread->id, nullptr, SDL_RunThread, thread) != 0)
        return nullptr;
    return thread;
}

/* Acts on the calling thread; the policy is never changed. */
int SDL_SetThreadPriority(SDL_ThreadPriority priority)
{
    struct sched_param param;
    int policy;
    pthread_t thread = pthread_self();

    if (pthread_getschedparam(thread, &policy, &param) != 0) {
        ALOGE("pthread_getschedparam() failed");
        return -1;
    }
    param.sched_priority = priority_for(priority, policy);
    if (pthread_setschedparam(thread, policy, &param) != 0) {
        ALOGE("pthread_setschedparam() failed");
        return -1;
    }
    return 0;
}

void SDL_WaitThread(SDL_Thread *thread, int *status)
{
    assert(thread);
    pthread_join(thread->id, nullptr);
    if (status)
        *status = thread->retval;
}

void SDL_DetachThread(SDL_Thread *thread)
{
    assert(thread);
    pthread_detach(thread->id);
}

}  // extern "C"
