// SPDX-License-Identifier: Apache-2.0
// Mutexes and condition variables, against the real thread library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/assertion.h"
#include "veksdl/veksdl_mutex.h"

namespace {

using Clock = std::chrono::steady_clock;

// The count is cut down to whole milliseconds, so 1499.9 ms reads as 1499. The steady clock keeps
// changes of the wall time out of the result.
long long millis_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

TEST(Mutex, LocksUnlocksAndPassesResultsThrough)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(SDL_LockMutex(mutex), 0);
    // Probes the pthread mutex underneath from the thread that already holds it. EBUSY shows both
    // that the lock was really taken and that the mutex is not recursive, since a recursive one
    // would let its owner in again.
    EXPECT_EQ(pthread_mutex_trylock(&mutex->id), EBUSY);
    EXPECT_EQ(SDL_UnlockMutex(mutex), 0);
    // A successful trylock takes the mutex, so the unlock after it is needed before the destroy.
    EXPECT_EQ(pthread_mutex_trylock(&mutex->id), 0);
    EXPECT_EQ(SDL_UnlockMutex(mutex), 0);
    SDL_DestroyMutex(mutex);
}

TEST(Mutex, DestroyThroughPointerNullsItAndIgnoresNull)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_DestroyMutexP(&mutex);
    EXPECT_EQ(mutex, nullptr);
    // The pointer is null by now, so a repeated destroy must do nothing. The call with nullptr
    // below is a different case: there is no pointer to clear at all.
    SDL_DestroyMutexP(&mutex);
    EXPECT_EQ(mutex, nullptr);
    SDL_DestroyMutexP(nullptr);
    SDL_DestroyMutex(nullptr);

    SDL_cond *cond = SDL_CreateCond();
    ASSERT_NE(cond, nullptr);
    SDL_DestroyCondP(&cond);
    EXPECT_EQ(cond, nullptr);
    SDL_DestroyCondP(&cond);
    SDL_DestroyCondP(nullptr);
    SDL_DestroyCond(nullptr);
}

TEST(Mutex, SerialisesIncrementsFromManyThreads)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                SDL_LockMutex(mutex);
                // A plain long on purpose: only the mutex keeps two threads from reading the same
                // value and losing an increment. 8 threads times 10000 rounds must give exactly
                // 80000.
                ++counter;
                SDL_UnlockMutex(mutex);
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(counter, 80000);
    SDL_DestroyMutex(mutex);
}

TEST(CondWaitTimeout, ZeroTimesOutPromptly)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    SDL_LockMutex(mutex);
    EXPECT_EQ(SDL_CondWaitTimeout(cond, mutex, 0), 1);
    // The mutex is held again on return.
    EXPECT_EQ(pthread_mutex_trylock(&mutex->id), EBUSY);
    SDL_UnlockMutex(mutex);
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}

TEST(CondWaitTimeout, RunsOutAfterTheGivenTime)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    SDL_LockMutex(mutex);
    const auto start = Clock::now();
    int result;
    do {
        // Every retry waits the full 1500 ms again, so an early wake-up can lengthen the total but
        // never shorten it.
        result = SDL_CondWaitTimeout(cond, mutex, 1500);
    } while (result == 0);  // a spurious wake-up is allowed to pass through
    const long long waited = millis_since(start);
    SDL_UnlockMutex(mutex);
    EXPECT_EQ(result, 1);
    // One millisecond of slack below, and a wide bound above so that a busy machine does not fail
    // the test.
    EXPECT_GE(waited, 1499);
    EXPECT_LT(waited, 30000);
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}

TEST(CondWaitTimeout, WokenBySignalReturnsZero)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    bool ready = false;
    // The sleep makes it likely that the main thread is already waiting, but the result does not
    // depend on it: ready is set under the mutex.
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SDL_LockMutex(mutex);
        ready = true;
        EXPECT_EQ(SDL_CondSignal(cond), 0);
        SDL_UnlockMutex(mutex);
    });
    SDL_LockMutex(mutex);
    int result = 0;
    // If ready was set before the lock was taken, the loop is skipped and result stays 0. A lost
    // signal ends it with a non-zero result after a minute instead of hanging.
    while (!ready && result == 0)
        result = SDL_CondWaitTimeout(cond, mutex, 60000);
    SDL_UnlockMutex(mutex);
    // Joined only after the unlock, because the signaller needs the mutex to finish.
    signaller.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ready);
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}

TEST(CondWait, BroadcastWakesEveryWaiter)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    bool go = false;
    int waiting = 0;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 4; ++t)
        waiters.emplace_back([&] {
            SDL_LockMutex(mutex);
            // Counted under the mutex, which is given up only inside the wait. Whoever holds the
            // mutex and reads 4 therefore knows that no waiter can still miss the broadcast.
            ++waiting;
            while (!go)
                EXPECT_EQ(SDL_CondWait(cond, mutex), 0);
            SDL_UnlockMutex(mutex);
            // Outside the mutex, hence the atomic.
            ++woken;
        });
    for (;;) {
        SDL_LockMutex(mutex);
        // Kept in a local so that the loop can be left after the unlock without reading waiting
        // again.
        const bool all = waiting == 4;
        if (all) {
            go = true;
            EXPECT_EQ(SDL_CondBroadcast(cond), 0);
        }
        SDL_UnlockMutex(mutex);
        if (all)
            break;
        std::this_thread::yield();
    }
    // A waiter that was not woken would block its join here.
    for (auto &th : waiters)
        th.join();
    EXPECT_EQ(woken.load(), 4);
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}

using MutexDeathTest = ::testing::Test;

TEST(MutexDeathTest, NullHandlesAreProgrammingErrors)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    // Each statement dies in a child process, so the mutex and the condition variable here stay
    // usable for the next checks and the final destroys.
    EXPECT_DEATH(SDL_LockMutex(nullptr), vektest::assertion_in("SDL_LockMutex", "mutex"));
    EXPECT_DEATH(SDL_UnlockMutex(nullptr), vektest::assertion_in("SDL_UnlockMutex", "mutex"));
    EXPECT_DEATH(SDL_CondSignal(nullptr), vektest::assertion_in("SDL_CondSignal", "cond"));
    EXPECT_DEATH(SDL_CondBroadcast(nullptr), vektest::assertion_in("SDL_CondBroadcast", "cond"));
    // Only one argument is null in each call, so the expected assertion shows which one was
    // checked.
    EXPECT_DEATH(SDL_CondWait(nullptr, mutex), vektest::assertion_in("SDL_CondWait", "cond"));
    EXPECT_DEATH(SDL_CondWait(cond, nullptr), vektest::assertion_in("SDL_CondWait", "mutex"));
    EXPECT_DEATH(SDL_CondWaitTimeout(cond, nullptr, 10), vektest::assertion_in("SDL_CondWaitTimeout", "mutex"));
    EXPECT_DEATH(SDL_CondWaitTimeout(nullptr, mutex, 10), vektest::assertion_in("SDL_CondWaitTimeout", "cond"));
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}
