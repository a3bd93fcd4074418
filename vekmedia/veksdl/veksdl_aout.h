/* The abstract audio output. The wrappers check their pointers and forward
 * to the slots, or answer with a fixed default; none of them locks. */
#ifndef VEKSDL_AOUT_H
#define VEKSDL_AOUT_H

#include "veksdl/veksdl_audio.h"
#include "veksdl/veksdl_class.h"
#include "veksdl/veksdl_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Aout_Opaque SDL_Aout_Opaque;
typedef struct SDL_Aout SDL_Aout;

struct SDL_Aout {
    SDL_mutex *mutex;
    double minimal_latency_seconds;

    SDL_Class *opaque_class;
    SDL_Aout_Opaque *opaque;
    void (*free_l)(SDL_Aout *aout);
    int (*open_audio)(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained);
    void (*pause_audio)(SDL_Aout *aout, int pause_on);
    void (*flush_audio)(SDL_Aout *aout);
    void (*set_volume)(SDL_Aout *aout, float left_volume, float right_volume);
    void (*close_audio)(SDL_Aout *aout);

    double (*func_get_latency_seconds)(SDL_Aout *aout);
    void (*func_set_default_latency_seconds)(SDL_Aout *aout, double latency);
    void (*func_set_playback_rate)(SDL_Aout *aout, float playbackRate);
    void (*func_set_playback_volume)(SDL_Aout *aout, float volume);
    int (*func_get_audio_persecond_callbacks)(SDL_Aout *aout);
    int (*func_get_audio_session_id)(SDL_Aout *aout);
};

int SDL_AoutOpenAudio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained);
void SDL_AoutPauseAudio(SDL_Aout *aout, int pause_on);
void SDL_AoutFlushAudio(SDL_Aout *aout);
void SDL_AoutSetStereoVolume(SDL_Aout *aout, float left_volume, float right_volume);
void SDL_AoutCloseAudio(SDL_Aout *aout);
void SDL_AoutFree(SDL_Aout *aout);
void SDL_AoutFreeP(SDL_Aout **paout);

double SDL_AoutGetLatencySeconds(SDL_Aout *aout);
void SDL_AoutSetDefaultLatencySeconds(SDL_Aout *aout, double latency);
void SDL_AoutSetPlaybackRate(SDL_Aout *aout, float playbackRate);
void SDL_AoutSetPlaybackVolume(SDL_Aout *aout, float volume);
int SDL_AoutGetAudioSessionId(SDL_Aout *aout);
int SDL_AoutGetAudioPerSecondCallBacks(SDL_Aout *aout);

#ifdef __cplusplus
}
#endif

#endif
