/* C++ only: holds an SDL_mutex for one scope, so every return unlocks. */
#ifndef VEKSDL_MUTEX_INTERNAL_H
#define VEKSDL_MUTEX_INTERNAL_H

#include "veksdl/veksdl_mutex.h"

class SDL_MutexGuard {
public:
    explicit SDL_MutexGuard(SDL_mutex *mutex) : mutex_(mutex) { SDL_LockMutex(mutex_); }
    ~SDL_MutexGuard() { SDL_UnlockMutex(mutex_); }
    SDL_MutexGuard(const SDL_MutexGuard &) = delete;
    SDL_MutexGuard &operator=(const SDL_MutexGuard &) = delete;

private:
    SDL_mutex *mutex_;
};

#endif
