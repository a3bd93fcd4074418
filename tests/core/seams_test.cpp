// SPDX-License-Identifier: Apache-2.0
// Core cases that need control over the clock, the scheduler or pthread
// results; the seams are interposed entry points of the test binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/interpose.h"
#include "support/log_capture.h"
#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_thread.h"
#include "veksdl/veksdl_timer.h"

namespace {

// Checks the profiler, the two rate samplers, timed waits, object creation and thread priorities
// with the clock and the pthread results chosen by the test. The fixture starts a fake clock at
// 1000000 ms and gives the real one back in TearDown; at() counts from that base, advance() from
// the current reading. The meter suites are aliases of this one fixture. The plain tests work on
// process-wide seams, so one that switches a seam on also switches it off.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        interpose::set_fake_clock_ms(1000000);
        interpose::use_fake_clock(true);
    }
    void TearDown() override { interpose::use_fake_clock(false); }
    void at(uint64_t ms) { interpose::set_fake_clock_ms(1000000 + ms); }
    void advance(uint64_t ms) { interpose::advance_fake_clock_ms(ms); }
};

}  // namespace

using Profiler = FakeClock;

TEST_F(Profiler, ResetTurnsNegativeIntoThreeAndKeepsZero)
{
    SDL_Profiler profiler;
    SDL_ProfilerReset(&profiler, -1);
    EXPECT_EQ(profiler.max_sample, 3);
    SDL_ProfilerReset(&profiler, 7);
    EXPECT_EQ(profiler.max_sample, 7);

    // Zero is kept, unlike -1: End still returns the 25 ms, but no total, count or average takes
    // it in.
    SDL_ProfilerReset(&profiler, 0);
    EXPECT_EQ(profiler.max_sample, 0);
    SDL_ProfilerBegin(&profiler);
    advance(25);
    EXPECT_EQ(SDL_ProfilerEnd(&profiler), 25);
    EXPECT_EQ(profiler.total_counter, 0);
    EXPECT_EQ(profiler.total_elapsed, 0);
    EXPECT_EQ(profiler.sample_counter, 0);
    EXPECT_EQ(profiler.average_elapsed, 0);
}

TEST_F(Profiler, MovingAverageSubtractsThePreviousAverage)
{
    SDL_Profiler profiler;
    SDL_ProfilerReset(&profiler, 3);
    const int durations[] = {10, 20, 30, 40};
    for (int i = 0; i < 3; ++i) {
        SDL_ProfilerBegin(&profiler);
        advance(durations[i]);
        EXPECT_EQ(SDL_ProfilerEnd(&profiler), durations[i]);
    }
    EXPECT_EQ(profiler.sample_elapsed, 60);
    EXPECT_EQ(profiler.average_elapsed, 20);
    EXPECT_FLOAT_EQ(profiler.sample_per_seconds, 50.0f);

    // Once three samples are held, the old average leaves the sum, not the oldest sample: 60 - 20
    // + 40 = 80. The average is then 80 / 3, cut to 26, and the rate 3 * 1000 / 80 = 37.5; the
    // totals still cover all four runs.
    SDL_ProfilerBegin(&profiler);
    advance(40);
    EXPECT_EQ(SDL_ProfilerEnd(&profiler), 40);
    EXPECT_EQ(profiler.sample_elapsed, 80);
    EXPECT_EQ(profiler.sample_counter, 3);
    EXPECT_EQ(profiler.average_elapsed, 26);
    EXPECT_FLOAT_EQ(profiler.sample_per_seconds, 37.5f);
    EXPECT_EQ(profiler.total_elapsed, 100);
    EXPECT_EQ(profiler.total_counter, 4);
}

using SpeedSampler = FakeClock;

TEST_F(SpeedSampler, CountsEventsPerSecondOverTheNewestNineTicks)
{
    SDL_SpeedSampler sampler;
    SDL_SpeedSamplerReset(&sampler);
    EXPECT_EQ(sampler.capacity, 10);
    EXPECT_EQ(SDL_SpeedSamplerAdd(&sampler, 0, nullptr), 0.0f);
    // Gaps are counted, not ticks: two ticks 100 ms apart hold one gap, so the rate is 1000 / 100
    // = 10, where counting ticks would give 20.
    advance(100);
    EXPECT_FLOAT_EQ(SDL_SpeedSamplerAdd(&sampler, 0, nullptr), 10.0f);
    for (int i = 0; i < 30; ++i) {
        advance(100);
        EXPECT_FLOAT_EQ(SDL_SpeedSamplerAdd(&sampler, 0, nullptr), 10.0f) << "call " << i;
        EXPECT_LE(sampler.count, 9);
    }
    EXPECT_EQ(sampler.count, 9);
}

TEST_F(SpeedSampler, EventsWithinOneMillisecondGiveInfinity)
{
    SDL_SpeedSampler sampler;
    SDL_SpeedSamplerReset(&sampler);
    SDL_SpeedSamplerAdd(&sampler, 0, nullptr);
    // One gap over 0 ms: the float division has to give positive infinity, not NaN or a trap.
    const float rate = SDL_SpeedSamplerAdd(&sampler, 0, nullptr);
    EXPECT_TRUE(std::isinf(rate) && rate > 0);
}

TEST_F(SpeedSampler, LogsAtMostOnceASecondUnderItsTag)
{
    LogCapture capture;
    SDL_SpeedSampler tagged, untagged;
    SDL_SpeedSamplerReset(&tagged);
    SDL_SpeedSamplerReset(&untagged);
    for (int i = 0; i < 50; ++i) {  // 5 seconds at 10 events per second
        advance(100);
        SDL_SpeedSamplerAdd(&tagged, 1, "fps");
        SDL_SpeedSamplerAdd(&untagged, 1, nullptr);
        SDL_SpeedSamplerAdd(&untagged, 0, "quiet");
    }
    // Fifty steps of 100 ms make 5 seconds; four or five lines both fit, depending on when the
    // first one is due.
    const int tagged_lines = capture.count("fps: ");
    EXPECT_GE(tagged_lines, 4);
    EXPECT_LE(tagged_lines, 5);
    EXPECT_GE(capture.count("N/A: "), 4);
    EXPECT_EQ(capture.count("quiet"), 0);
    // Each tagged line must show the full rate, so the first call, whose rate is still 0, may not
    // have logged.
    EXPECT_EQ(capture.count_exact("fps: 10.00\n"), tagged_lines) << capture.dump();
}

TEST_F(SpeedSampler, ARecordThatWasNeverResetIsIgnoredSafely)
{
    // A zeroed record has capacity 0, and 1000 is not the 10 that a reset stores either; both are
    // answered with a rate of 0.
    SDL_SpeedSampler sampler = {};
    EXPECT_EQ(SDL_SpeedSamplerAdd(&sampler, 0, nullptr), 0.0f);
    sampler.capacity = 1000;
    EXPECT_EQ(SDL_SpeedSamplerAdd(&sampler, 0, nullptr), 0.0f);
}

using SpeedSampler2 = FakeClock;

TEST_F(SpeedSampler2, FollowsTheSlidingRange)
{
    SDL_SpeedSampler2 sampler;
    at(0);
    SDL_SpeedSampler2Reset(&sampler, 1000);
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&sampler), 0);
    at(250);
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, 500), 2000);
    at(1000);
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, 500), 1000);
    // The sum is now 1100 over 1500 ms, more than the range, so it is scaled back to 1000 ms: 1100
    // * 1000 / 1500 = 733.
    at(1500);
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, 100), 733);
    EXPECT_EQ(sampler.last_profile_duration, 1000);
    // The query stretches the stored 733 over 1000 + 100 ms and scales again: 733 * 1000 / 1100 =
    // 666.
    at(1600);
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&sampler), 666);
    EXPECT_EQ(sampler.last_profile_quantity, 733);  // the query changes nothing
    // 1500 ms without an event is longer than the range, so the old quantity is dropped and the
    // 300 counts over a full 1000 ms.
    at(3000);
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, 300), 300);
    at(5000);
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&sampler), 0);
}

TEST_F(SpeedSampler2, NegativeQuantityChangesNothing)
{
    SDL_SpeedSampler2 sampler;
    SDL_SpeedSampler2Reset(&sampler, 1000);
    advance(100);
    SDL_SpeedSampler2Add(&sampler, 50);
    const SDL_SpeedSampler2 before = sampler;
    // The clock moves on before the refused call, so an updated tick would also show in the byte
    // comparison.
    advance(100);
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, -1), 0);
    EXPECT_EQ(memcmp(&before, &sampler, sizeof(sampler)), 0);
}

TEST_F(SpeedSampler2, ARangeOfZeroNeverDivides)
{
    SDL_SpeedSampler2 sampler;
    SDL_SpeedSampler2Reset(&sampler, 0);
    advance(10);
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, 10), 0);
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&sampler), 0);
}

// Ranges and quantities near the top of int: the products of the scaling
// leave 64 bits, the results do not, and they stay exact.
TEST_F(SpeedSampler2, LargeRangesAndQuantitiesKeepExactResults)
{
    // a * b / c exactly in 64 bits (no 128-bit type on 32-bit targets): with
    // a = q * c + r, it is q * b + r * b / c, and r * b < c * b fits.
    const auto mul_div = [](uint64_t a, uint64_t b, uint64_t c) { return (int64_t)(a / c * b + a % c * b / c); };
    const int64_t range = INT32_MAX;
    const int quantity = INT32_MAX;
    SDL_SpeedSampler2 sampler;
    at(0);
    SDL_SpeedSampler2Reset(&sampler, (int)range);
    at(range - 1);
    // The clock stands still, so the five sums share one duration of range - 1 and only the
    // quantity grows, past int from the second call on.
    for (int64_t added = 1; added <= 5; ++added)  // within one millisecond
        EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, quantity), mul_div(added * quantity, 1000, range - 1));

    // Six quantities over nearly twice the range, scaled to one range.
    at(2 * (range - 1));
    // The plain product 6 * INT32_MAX * range is about 1.5 times 2 to the 64th and would wrap. The
    // quotient is 6442450944, so the stored quantity must be wider than int.
    const int64_t scaled = mul_div(6 * (int64_t)quantity, range, 2 * (range - 1));
    EXPECT_EQ(SDL_SpeedSampler2Add(&sampler, quantity), mul_div(scaled, 1000, range));
    EXPECT_EQ(sampler.last_profile_quantity, scaled);
    EXPECT_EQ(sampler.last_profile_duration, range);

    at(2 * (range - 1) + 5);
    // Two divisions that each cut the fraction, first from range + 5 down to range, then to a rate
    // per second; joining them could round differently.
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&sampler), mul_div(mul_div(scaled, range, range + 5), 1000, range));
}

TEST(TimedWait, DeadlineCarryAtExactlyOneSecond)
{
    // 1000 us now plus 999 ms puts the nanoseconds at exactly one second.
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    // pthread_cond_timedwait refuses a tv_nsec of 1000000000 with EINVAL, so the sum has to become
    // one more second and 0 ns.
    interpose::force_gettimeofday_usec(true, 1000);
    SDL_LockMutex(mutex);
    int result;
    // Nothing signals this condition, so a 0 can only be a spurious wake-up and the wait is tried
    // again.
    do {
        result = SDL_CondWaitTimeout(cond, mutex, 999);
    } while (result == 0);
    SDL_UnlockMutex(mutex);
    interpose::force_gettimeofday_usec(false);
    EXPECT_EQ(result, 1);
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}

TEST(TimedWait, InterruptedWaitResumesAgainstTheSameDeadline)
{
    SDL_mutex *mutex = SDL_CreateMutex();
    SDL_cond *cond = SDL_CreateCond();
    interpose::fail_timedwait_with_eintr(3);
    SDL_LockMutex(mutex);
    const Uint64 start = SDL_GetTickHR();
    const int result = SDL_CondWaitTimeout(cond, mutex, 200);
    const Uint64 waited = SDL_GetTickHR() - start;
    SDL_UnlockMutex(mutex);
    interpose::fail_timedwait_with_eintr(0);
    EXPECT_EQ(result, 1);
    // A wait that took an interruption for its end would return far sooner; the 1 ms of slack
    // covers ticks cut to whole milliseconds.
    EXPECT_GE(waited, 199u);
    SDL_DestroyCond(cond);
    SDL_DestroyMutex(mutex);
}

TEST(Create, RefusedInitialisationGivesNull)
{
    interpose::fail_mutex_init(1);
    EXPECT_EQ(SDL_CreateMutex(), nullptr);
    interpose::fail_cond_init(1);
    EXPECT_EQ(SDL_CreateCond(), nullptr);
    // Each refusal was armed for one call, so this creation has to succeed again.
    SDL_mutex *mutex = SDL_CreateMutex();
    EXPECT_NE(mutex, nullptr);
    SDL_DestroyMutex(mutex);
}

TEST(Priority, ChosenWithinThePolicyRange)
{
    struct Case {
        int min, max;
        int priority;
        int expected;
    };
    // Normal is min + (max - min) / 2 in whole numbers. The negative ranges tell it from (min +
    // max) / 2: for -20..19 it gives -20 + 19 = -1 instead of 0, for -3..0 it gives -3 + 1 = -2
    // instead of -1. The unknown level 7 is treated as normal.
    const Case cases[] = {
        {1, 99, SDL_THREAD_PRIORITY_NORMAL, 50}, {1, 99, SDL_THREAD_PRIORITY_LOW, 1},
        {1, 99, SDL_THREAD_PRIORITY_HIGH, 99},   {1, 99, 7, 50},
        {0, 0, SDL_THREAD_PRIORITY_NORMAL, 0},   {0, 0, SDL_THREAD_PRIORITY_HIGH, 0},
        {-20, 19, SDL_THREAD_PRIORITY_NORMAL, -1}, {-3, 0, SDL_THREAD_PRIORITY_NORMAL, -2},
    };
    for (const Case &c : cases) {
        interpose::fake_sched_range(true, c.min, c.max);
        EXPECT_EQ(SDL_SetThreadPriority((SDL_ThreadPriority)c.priority), 0);
        EXPECT_EQ(interpose::last_applied_priority(), c.expected)
            << c.min << ".." << c.max << " priority " << c.priority;
    }
    interpose::fake_sched_range(false);
}

TEST(Priority, SchedulerRefusalsAreLoggedAndReported)
{
    LogCapture capture;
    interpose::fail_getschedparam(true);
    EXPECT_EQ(SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH), -1);
    interpose::fail_getschedparam(false);
    interpose::fail_setschedparam(true);
    EXPECT_EQ(SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH), -1);
    interpose::fail_setschedparam(false);
    // One line per call: when reading the parameters fails, the call ends there and does not go on
    // to set them.
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"pthread_getschedparam() failed", "pthread_setschedparam() failed"}));
}
