/* SPDX-License-Identifier: Apache-2.0 */
/* C++ only: holds an SDL_mutex for one scope, so every return unlocks. The
 * two-argument form takes the lock only when `take` is true, for code that
 * runs the same body with or without it. */
#ifndef VEKSDL_MUTEX_INTERNAL_H
#define VEKSDL_MUTEX_INTERNAL_H

#include "veksdl/veksdl_mutex.h"

class SDL_MutexGuard {
public:
    explicit SDL_MutexGuard(SDL_mutex *mutex) : SDL_MutexGuard(mutex, true) {}
    SDL_MutexGuard(SDL_mutex *mutex, bool take) : mutex_(mutex), held_(take)
    {
        if (held_)
            SDL_LockMutex(mutex_);
    }
    ~SDL_MutexGuard()
    {
        if (held_)
            SDL_UnlockMutex(mutex_);
    }
    SDL_MutexGuard(const SDL_MutexGuard &) = delete;
    SDL_MutexGuard &operator=(const SDL_MutexGuard &) = delete;

private:
    SDL_mutex *mutex_;
    const bool held_;
};

#endif
