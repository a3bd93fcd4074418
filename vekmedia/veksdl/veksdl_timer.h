/* Millisecond tick, sleep, a profiler and two rate meters over caller-owned
 * records. A record is used by one thread at a time and reset before use; a
 * null record is ignored (the functions with a result give 0). */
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

void SDL_Delay(Uint32 ms);
Uint64 SDL_GetTickHR(void);

void SDL_ProfilerReset(SDL_Profiler *profiler, int max_sample);
void SDL_ProfilerBegin(SDL_Profiler *profiler);
int64_t SDL_ProfilerEnd(SDL_Profiler *profiler);

void SDL_SpeedSamplerReset(SDL_SpeedSampler *sampler);
float SDL_SpeedSamplerAdd(SDL_SpeedSampler *sampler, int enable_log, const char *log_tag);

void SDL_SpeedSampler2Reset(SDL_SpeedSampler2 *sampler, int sample_range);
int64_t SDL_SpeedSampler2Add(SDL_SpeedSampler2 *sampler, int quantity);
int64_t SDL_SpeedSampler2GetSpeed(SDL_SpeedSampler2 *sampler);

#ifdef __cplusplus
}
#endif

#endif
