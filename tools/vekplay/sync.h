/* SPDX-License-Identifier: Apache-2.0 */
// Owners for the library's locks, conditions and threads, so the player's
// threads are made of the same primitives a player core on the device uses.
#pragma once

#include <stdint.h>

#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_thread.h"

namespace vekplay {

class Mutex {
public:
    Mutex() : mutex_(SDL_CreateMutex()) {}
    ~Mutex() { SDL_DestroyMutexP(&mutex_); }
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    bool valid() const { return mutex_ != nullptr; }
    SDL_mutex *get() const { return mutex_; }

private:
    SDL_mutex *mutex_;
};

class Guard {
public:
    explicit Guard(const Mutex &mutex) : mutex_(mutex.get()) { SDL_LockMutex(mutex_); }
    ~Guard() { SDL_UnlockMutex(mutex_); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    SDL_mutex *mutex_;
};

class Cond {
public:
    Cond() : cond_(SDL_CreateCond()) {}
    ~Cond() { SDL_DestroyCondP(&cond_); }
    Cond(const Cond &) = delete;
    Cond &operator=(const Cond &) = delete;

    bool valid() const { return cond_ != nullptr; }
    void signal() { SDL_CondSignal(cond_); }
    void broadcast() { SDL_CondBroadcast(cond_); }
    // With mutex held; true when woken, false when ms ran out (or on error).
    bool wait_ms(const Mutex &mutex, uint32_t ms) { return SDL_CondWaitTimeout(cond_, mutex.get(), ms) == 0; }

private:
    SDL_cond *cond_;
};

// A joinable thread running fn(data); joined by join() or the destructor.
class Thread {
public:
    Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    bool start(int (*fn)(void *), void *data, const char *name)
    {
        running_ = SDL_CreateThreadEx(&thread_, fn, data, name) != nullptr;
        return running_;
    }
    void join()
    {
        if (running_)
            SDL_WaitThread(&thread_, nullptr);
        running_ = false;
    }

private:
    SDL_Thread thread_{};
    bool running_ = false;
};

}  // namespace vekplay
