// SPDX-License-Identifier: Apache-2.0
/* Tick, sleep, profiler and rate meters. Constant work per call, nothing
 * allocated; each record is the caller's and used by one thread at a time. */
#include "veksdl/veksdl_timer.h"

#include <string.h>
#include <time.h>

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

constexpr int kSpeedSamplerCapacity = 10;
constexpr int kDefaultProfilerSamples = 3;
constexpr Uint64 kSamplerLogIntervalMillis = 1000;
constexpr int64_t kMillisPerSecond = 1000;

/* |a - b| of two ticks as a signed value; a distance that does not fit comes
 * out negative, which the callers treat as "start over". */
int64_t tick_distance(Uint64 a, int64_t b)
{
    const uint64_t diff = a - (uint64_t)b;
    const uint64_t magnitude = (int64_t)diff < 0 ? 0 - diff : diff;
    return (int64_t)magnitude;
}

/* a + b for quantities that are never negative, held at INT64_MAX rather
 * than wrapping. */
int64_t add_quantity(int64_t a, int64_t b)
{
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

/* a x b / c, truncating, for a >= 0, b >= 0 and c > 0 (a below 0 counts as
 * 0), without the 64-bit product: a = q x c + r gives q x b + r x b / c. A
 * result beyond the 64-bit range is held at INT64_MAX. Within the samplers'
 * contract c and b stay below 2^32, so r x b fits and the result is exact;
 * only past it does the remainder term go through double precision. */
int64_t mul_div(int64_t a, int64_t b, int64_t c)
{
    if (a <= 0 || b <= 0)
        return 0;
    const uint64_t q = (uint64_t)a / (uint64_t)c;
    const uint64_t r = (uint64_t)a % (uint64_t)c;
    uint64_t whole, rest;
    if (__builtin_mul_overflow(q, (uint64_t)b, &whole) || whole > (uint64_t)INT64_MAX)
        return INT64_MAX;
    if (__builtin_mul_overflow(r, (uint64_t)b, &rest))
        rest = (uint64_t)((double)r / (double)c * (double)b);
    else
        rest /= (uint64_t)c;
    return add_quantity((int64_t)whole, (int64_t)rest);
}

/* Scales quantity over duration down to quantity over range. */
void scale_to_range(int64_t *quantity, int64_t *duration, int64_t range)
{
    if (*duration > range) {
        *quantity = mul_div(*quantity, range, *duration);
        *duration = range;
    }
}

int64_t per_second(int64_t quantity, int64_t duration)
{
    return mul_div(quantity, kMillisPerSecond, duration);
}

}  // namespace

extern "C" {

Uint64 SDL_GetTickHR(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (Uint64)now.tv_sec * 1000 + (Uint64)now.tv_nsec / 1000000;
}

/* An interrupted sleep resumes with the time that was left. */
void SDL_Delay(Uint32 ms)
{
    struct timespec tv = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    struct timespec elapsed;
    do {
        elapsed = tv;
    } while (nanosleep(&elapsed, &tv) != 0);
}

/* The profiler and the samplers ignore a null record: 0 from the functions
 * with a result, nothing from the others. */
void SDL_ProfilerReset(SDL_Profiler *profiler, int max_sample)
{
    if (!profiler)
        return;
    memset(profiler, 0, sizeof(*profiler));
    profiler->max_sample = max_sample < 0 ? kDefaultProfilerSamples : max_sample;
}

void SDL_ProfilerBegin(SDL_Profiler *profiler)
{
    if (!profiler)
        return;
    profiler->begin_time = (int64_t)SDL_GetTickHR();
}

/* The window keeps no samples: the previous average stands in for the
 * measurement that leaves it. */
int64_t SDL_ProfilerEnd(SDL_Profiler *profiler)
{
    if (!profiler)
        return 0;
    const int64_t delta = (int64_t)(SDL_GetTickHR() - (Uint64)profiler->begin_time);
    if (profiler->max_sample > 0) {
        profiler->total_elapsed += delta;
        profiler->total_counter += 1;

        profiler->sample_elapsed += delta;
        profiler->sample_counter += 1;
        if (profiler->sample_counter > profiler->max_sample) {
            profiler->sample_elapsed -= profiler->average_elapsed;
            profiler->sample_counter -= 1;
        }
        if (profiler->sample_counter > 0)
            profiler->average_elapsed = profiler->sample_elapsed / profiler->sample_counter;
        if (profiler->sample_elapsed > 0)
            profiler->sample_per_seconds =
                (float)profiler->sample_counter * 1000.0f / (float)profiler->sample_elapsed;
    }
    return delta;
}

void SDL_SpeedSamplerReset(SDL_SpeedSampler *sampler)
{
    if (!sampler)
        return;
    memset(sampler, 0, sizeof(*sampler));
    sampler->capacity = kSpeedSamplerCapacity;
}

float SDL_SpeedSamplerAdd(SDL_SpeedSampler *sampler, int enable_log, const char *log_tag)
{
    /* A record that was never reset would index outside the ring. */
    if (!sampler || sampler->capacity <= 0 || sampler->capacity > kSpeedSamplerCapacity)
        return 0.0f;

    const Uint64 current = SDL_GetTickHR();
    sampler->samples[sampler->next_index] = current;
    sampler->next_index = (sampler->next_index + 1) % sampler->capacity;
    if (sampler->count + 1 >= sampler->capacity)
        sampler->first_index = (sampler->first_index + 1) % sampler->capacity;
    else
        sampler->count += 1;

    if (sampler->count < 2)
        return 0.0f;

    const Uint64 span = current - sampler->samples[sampler->first_index];
    const float samples_per_second = (float)(sampler->count - 1) * 1000.0f / (float)span;

    if (enable_log && (current > sampler->last_log_time + kSamplerLogIntervalMillis ||
                       current < sampler->last_log_time)) {
        sampler->last_log_time = current;
        ALOGE("%s: %.2f\n", log_tag ? log_tag : "N/A", (double)samples_per_second);
    }
    return samples_per_second;
}

void SDL_SpeedSampler2Reset(SDL_SpeedSampler2 *sampler, int sample_range)
{
    if (!sampler)
        return;
    memset(sampler, 0, sizeof(*sampler));
    sampler->sample_range = sample_range;
    sampler->last_profile_tick = (int64_t)SDL_GetTickHR();
}

int64_t SDL_SpeedSampler2Add(SDL_SpeedSampler2 *sampler, int quantity)
{
    /* A range of 0 or less would divide by zero below. */
    if (!sampler || quantity < 0 || sampler->sample_range <= 0)
        return 0;

    const Uint64 now = SDL_GetTickHR();
    const int64_t elapsed = tick_distance(now, sampler->last_profile_tick);
    if (elapsed < 0 || elapsed >= sampler->sample_range) {
        sampler->last_profile_tick = (int64_t)now;
        sampler->last_profile_duration = sampler->sample_range;
        sampler->last_profile_quantity = quantity;
        sampler->last_profile_speed = per_second(quantity, sampler->sample_range);
        return sampler->last_profile_speed;
    }

    int64_t new_quantity = add_quantity(sampler->last_profile_quantity, quantity);
    int64_t new_duration = sampler->last_profile_duration + elapsed;
    scale_to_range(&new_quantity, &new_duration, sampler->sample_range);

    sampler->last_profile_tick = (int64_t)now;
    sampler->last_profile_duration = new_duration;
    sampler->last_profile_quantity = new_quantity;
    if (new_duration > 0)
        sampler->last_profile_speed = per_second(new_quantity, new_duration);
    return sampler->last_profile_speed;
}

/* The speed as it stands now: time since the last add counts as empty. */
int64_t SDL_SpeedSampler2GetSpeed(SDL_SpeedSampler2 *sampler)
{
    if (!sampler || sampler->sample_range <= 0)
        return 0;
    const int64_t elapsed = tick_distance(SDL_GetTickHR(), sampler->last_profile_tick);
    if (elapsed < 0 || elapsed >= sampler->sample_range)
        return 0;

    int64_t new_quantity = sampler->last_profile_quantity;
    int64_t new_duration = sampler->last_profile_duration + elapsed;
    scale_to_range(&new_quantity, &new_duration, sampler->sample_range);
    if (new_duration <= 0)
        return 0;
    return per_second(new_quantity, new_duration);
}

}  // extern "C"
