// SPDX-License-Identifier: Apache-2.0
// The tick and the sleep against the real clock. The profiler and the rate
// meters are driven by a fake clock in the seams tests.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "veksdl/veksdl_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long millis_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::atomic<int> g_signals{0};

void count_signal(int)
{
    g_signals++;
}

}  // namespace

TEST(Tick, FollowsTheMonotonicClockInMilliseconds)
{
    // The real span encloses both ticks, so a pause of this thread between
    // the two clock reads cannot make the tick run ahead of it.
    const auto start = Clock::now();
    const Uint64 t0 = SDL_GetTickHR();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Uint64 t1 = SDL_GetTickHR();
    const long long real = millis_since(start);
    EXPECT_GE(t1, t0 + 49);
    EXPECT_LE((long long)(t1 - t0), real + 2);
}

TEST(Delay, ZeroReturnsPromptly)
{
    const auto start = Clock::now();
    SDL_Delay(0);
    EXPECT_LT(millis_since(start), 1000);
}

TEST(Delay, SleepsTheWholeTimeThroughSignalInterruptions)
{
    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep really is interrupted
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    const auto start = Clock::now();
    SDL_Delay(2500);
    const long long slept = millis_since(start);
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(slept, 2499);
    EXPECT_LT(slept, 30000);
    EXPECT_GE(g_signals.load(), 2);
}

// The profiler and the samplers take a null record as nothing to measure.
TEST(Meters, NullRecordsGiveZeroAndChangeNothing)
{
    SDL_ProfilerReset(nullptr, 3);
    SDL_ProfilerBegin(nullptr);
    EXPECT_EQ(SDL_ProfilerEnd(nullptr), 0);
    SDL_SpeedSamplerReset(nullptr);
    EXPECT_EQ(SDL_SpeedSamplerAdd(nullptr, 1, "tag"), 0.0f);
    SDL_SpeedSampler2Reset(nullptr, 1000);
    EXPECT_EQ(SDL_SpeedSampler2Add(nullptr, 10), 0);
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(nullptr), 0);
}
