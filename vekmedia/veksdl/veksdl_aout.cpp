// SPDX-License-Identifier: Apache-2.0
/* The exported audio-output wrappers: check the pointers, forward to the
 * slot, or answer with the fixed default of an empty slot. No locking: each
 * implementation guards its own state. */
#include "veksdl/veksdl_aout.h"

#include <stdlib.h>

namespace {

// Turns calls on an abstract output into calls through its function pointers, on the caller's
// thread, with arguments and results passed through unchanged. The one field written here is
// minimal_latency_seconds, which the latency setter stores and the getter falls back on. No
// wrapper tracks whether the output is open, so the order of open, pause and close is left to the
// slots.
constexpr int kDefaultPerSecondCallbacks = 30;

}  // namespace

extern "C" {

int SDL_AoutOpenAudio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    // An empty open slot gives the same -1 as a null argument; obtained may be null and reaches
    // the slot unchecked.
    if (!aout || !desired || !aout->open_audio)
        return -1;
    return aout->open_audio(aout, desired, obtained);
}

void SDL_AoutPauseAudio(SDL_Aout *aout, int pause_on)
{
    if (aout && aout->pause_audio)
        aout->pause_audio(aout, pause_on);
}

void SDL_AoutFlushAudio(SDL_Aout *aout)
{
    if (aout && aout->flush_audio)
        aout->flush_audio(aout);
}

void SDL_AoutSetStereoVolume(SDL_Aout *aout, float left_volume, float right_volume)
{
    if (aout && aout->set_volume)
        aout->set_volume(aout, left_volume, right_volume);
}

void SDL_AoutCloseAudio(SDL_Aout *aout)
{
    if (aout && aout->close_audio)
        aout->close_audio(aout);
}

void SDL_AoutFree(SDL_Aout *aout)
{
    if (!aout)
        return;
    // Without free_l just the record itself is freed, so an implementation that sets opaque or
    // mutex must supply the slot.
    if (aout->free_l)
        aout->free_l(aout);
    else
        free(aout);
}

void SDL_AoutFreeP(SDL_Aout **paout)
{
    if (!paout)
        return;
    // A null *paout passes harmlessly through SDL_AoutFree, so a repeated call does nothing.
    SDL_AoutFree(*paout);
    *paout = nullptr;
}

double SDL_AoutGetLatencySeconds(SDL_Aout *aout)
{
    if (!aout)
        return 0.0;
    if (aout->func_get_latency_seconds)
        return aout->func_get_latency_seconds(aout);
    return aout->minimal_latency_seconds;
}

void SDL_AoutSetDefaultLatencySeconds(SDL_Aout *aout, double latency)
{
    if (!aout)
        return;
    // The slot runs before the store, so it still sees the previous value in
    // aout->minimal_latency_seconds.
    if (aout->func_set_default_latency_seconds)
        aout->func_set_default_latency_seconds(aout, latency);
    aout->minimal_latency_seconds = latency;
}

void SDL_AoutSetPlaybackRate(SDL_Aout *aout, float playbackRate)
{
    if (aout && aout->func_set_playback_rate)
        aout->func_set_playback_rate(aout, playbackRate);
}

void SDL_AoutSetPlaybackVolume(SDL_Aout *aout, float volume)
{
    if (aout && aout->func_set_playback_volume)
        aout->func_set_playback_volume(aout, volume);
}

int SDL_AoutGetAudioSessionId(SDL_Aout *aout)
{
    if (aout && aout->func_get_audio_session_id)
        return aout->func_get_audio_session_id(aout);
    return 0;
}

int SDL_AoutGetAudioPerSecondCallBacks(SDL_Aout *aout)
{
    if (aout && aout->func_get_audio_persecond_callbacks)
        return aout->func_get_audio_persecond_callbacks(aout);
    return kDefaultPerSecondCallbacks;
}

}  // extern "C"
