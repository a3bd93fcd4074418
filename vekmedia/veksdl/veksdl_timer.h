/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Millisecond tick, sleep, a profiler and two rate meters over caller-owned
 * records. SDL_GetTickHR and SDL_Delay may be called from any thread. A
 * record is the caller's, used by one thread at a time (nothing here locks)
 * and reset before use; a null record is ignored (the functions with a
 * result give 0). Nothing here reports a failure. */
#ifndef VEKSDL_TIMER_H
#define VEKSDL_TIMER_H

#include <stdint.h>

#include "veksdl/veksdl_stdinc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Profiler {
    int64_t total_elapsed;
    int total_counter;
    int64_t sample_elapsed;
    int sample_counter;
    float sample_per_seconds;
    int64_t average_elapsed;
    int64_t begin_time;
    int max_sample;
} SDL_Profiler;

typedef struct SDL_SpeedSampler {
    Uint64 samples[10];
    int capacity;
    int count;
    int first_index;
    int next_index;
    Uint64 last_log_time;
} SDL_SpeedSampler;

typedef struct SDL_SpeedSampler2 {
    int64_t sample_range;
    int64_t last_profile_tick;
    int64_t last_profile_duration;
    int64_t last_profile_quantity;
    int64_t last_profile_speed;
} SDL_SpeedSampler2;

/** Sleeps the calling thread for ms milliseconds; an interrupted sleep goes
 * on with the time that was left.
 * @param ms how long to sleep, in milliseconds */
void SDL_Delay(Uint32 ms);
/** Milliseconds on a monotonic clock; only differences mean anything.
 * @return the tick, in milliseconds */
Uint64 SDL_GetTickHR(void);

/** Clears the profiler; it averages over the last max_sample measurements
 * (a negative value gives 3; 0 keeps no statistics, SDL_ProfilerEnd then
 * only measures).
 * @param profiler the record; null is ignored
 * @param max_sample how many measurements the average covers */
void SDL_ProfilerReset(SDL_Profiler *profiler, int max_sample);
/** Starts a measurement: notes the current tick.
 * @param profiler the record; null is ignored */
void SDL_ProfilerBegin(SDL_Profiler *profiler);
/** Ends a measurement and updates the totals, the running average
 * (average_elapsed, ms) and the rate (sample_per_seconds, per second).
 * @param profiler the record; null is ignored (the result is then 0)
 * @return milliseconds since the last SDL_ProfilerBegin. */
int64_t SDL_ProfilerEnd(SDL_Profiler *profiler);

/** Clears the sampler: a window of the newest 9 events.
 * @param sampler the record; null is ignored */
void SDL_SpeedSamplerReset(SDL_SpeedSampler *sampler);
/** Counts one event now. With enable_log non-zero it logs the rate as
 * "log_tag: rate" (null log_tag: "N/A"), at most about once a second.
 * @param sampler the record; null is ignored (the result is then 0)
 * @param enable_log non-zero to log the rate
 * @param log_tag the name in the log line, or null
 * @return events per second over the window; 0 until two events are in it;
 *         positive infinity when they all fell within one millisecond. */
float SDL_SpeedSamplerAdd(SDL_SpeedSampler *sampler, int enable_log, const char *log_tag);

/** Clears the sampler and starts it now; sample_range is the window in
 * milliseconds and must be greater than 0.
 * @param sampler the record; null is ignored
 * @param sample_range the window, in milliseconds (greater than 0) */
void SDL_SpeedSampler2Reset(SDL_SpeedSampler2 *sampler, int sample_range);
/** Adds quantity (for example bytes) at the current time; a negative
 * quantity changes nothing and gives 0. After a pause longer than the
 * window the quantity is spread over one whole window.
 * @param sampler the record; null is ignored (the result is then 0)
 * @param quantity what was counted now, 0 or more
 * @return quantity per second over the window. */
int64_t SDL_SpeedSampler2Add(SDL_SpeedSampler2 *sampler, int quantity);
/** The rate as it stands now, counting the time since the last add as time
 * without quantity; changes nothing.
 * @param sampler the record; null is ignored (the result is then 0)
 * @return quantity per second; 0 once the last add is a whole window ago. */
int64_t SDL_SpeedSampler2GetSpeed(SDL_SpeedSampler2 *sampler);

#ifdef __cplusplus
}
#endif

#endif
