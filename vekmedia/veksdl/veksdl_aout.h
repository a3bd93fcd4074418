/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * The abstract audio output.
 *
 * An output comes from an implementation's factory
 * (SDL_AoutOhos_CreateForOpenSLES); whoever creates it owns it and releases
 * it with SDL_AoutFree or SDL_AoutFreeP. The wrappers below check their
 * pointers and forward to the object's slots, or answer with a fixed default
 * where the implementation leaves a slot empty; none of them locks, logs or
 * fails loudly, and each may be called from any of the player's threads
 * (the implementation protects its own state). A null output is accepted
 * everywhere and answered as noted. */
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

/** Opens the output for the PCM described by desired, whose callback will be
 * pulled from the output's own thread. The OpenSL ES output takes
 * AUDIO_S16SYS, 1 or 2 channels, 8000 to 48000 Hz and a callback (anything
 * else is refused with -1, logged). The output opens paused:
 * call SDL_AoutPauseAudio(aout, 0) to start. desired is copied. An output
 * opens once between closes: a second open is refused (-1, logged) and
 * leaves the open one as it is.
 * obtained, when not null, receives the spec as opened (for the OpenSL ES
 * output: desired, with size = the buffer capacity in bytes).
 * @param aout the audio output
 * @param desired the PCM format and the pull callback (copied)
 * @param obtained receives the spec as opened, or null
 * @return for the OpenSL ES output the buffer capacity in bytes (255 buffers
 *         of 10 ms: 489600 for 48000 Hz stereo), -1 on failure; -1 also for a
 *         null aout or desired. */
int SDL_AoutOpenAudio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained);
/** pause_on non-zero pauses playback, zero resumes it; the output's thread
 * makes the switch shortly after.
 * @param aout the audio output; null is ignored
 * @param pause_on non-zero to pause, 0 to resume */
void SDL_AoutPauseAudio(SDL_Aout *aout, int pause_on);
/** Drops the PCM queued for the device; applied by the output's thread
 * (while paused: when playback resumes).
 * @param aout the audio output; null is ignored */
void SDL_AoutFlushAudio(SDL_Aout *aout);
/** Sets the volume, as gains (1.0: full); the OpenSL ES output applies one
 * level to both channels (the right one when both are above 0), and two
 * gains of 0 or less leave the level as it is. Applied by the output's
 * thread.
 * @param aout the audio output; null is ignored
 * @param left_volume gain of the left channel (1.0: full)
 * @param right_volume gain of the right channel (1.0: full) */
void SDL_AoutSetStereoVolume(SDL_Aout *aout, float left_volume, float right_volume);
/** Stops playback and releases what the open made; waits for the output's
 * thread, so it blocks while a callback call runs. Harmless on an output
 * that is closed or was never opened. The output can be opened again.
 * Called from the output's own callback it would wait for itself: it is
 * refused (logged) and changes nothing, as is SDL_AoutFree there.
 * @param aout the audio output; null is ignored */
void SDL_AoutCloseAudio(SDL_Aout *aout);
/** Closes the output if open and releases it; aout must not be used after.
 * Null is ignored.
 * @param aout the audio output to release, or null */
void SDL_AoutFree(SDL_Aout *aout);
/** SDL_AoutFree(*paout), then *paout = null; null paout is ignored.
 * @param paout address of the pointer to the output; set to null */
void SDL_AoutFreeP(SDL_Aout **paout);

/** Seconds of audio queued ahead of the speaker (OpenSL ES output: 10 ms per
 * queued buffer, at most 2.55 s; 2.55 s when the queue cannot be read; 0.0
 * before the first open and once closing; safe beside a close on another
 * thread, and takes no lock the output's thread uses). Without a latency
 * slot: minimal_latency_seconds. 0.0 for a null aout.
 * @param aout the audio output, or null
 * @return the latency in seconds */
double SDL_AoutGetLatencySeconds(SDL_Aout *aout);
/** Stores latency (seconds) in minimal_latency_seconds, the answer of outputs
 * without a latency slot; the OpenSL ES output only stores it.
 * @param aout the audio output; null is ignored
 * @param latency the latency, in seconds */
void SDL_AoutSetDefaultLatencySeconds(SDL_Aout *aout, double latency);
/** Forwards to the slot; the OpenSL ES output has none: no effect.
 * @param aout the audio output; null is ignored
 * @param playbackRate the rate (1.0: normal speed) */
void SDL_AoutSetPlaybackRate(SDL_Aout *aout, float playbackRate);
/** Forwards to the slot; the OpenSL ES output has none: no effect.
 * @param aout the audio output; null is ignored
 * @param volume the volume (1.0: full) */
void SDL_AoutSetPlaybackVolume(SDL_Aout *aout, float volume);
/** The slot's answer; 0 without one (the OpenSL ES output) or for null.
 * @param aout the audio output, or null
 * @return the output's session id, or 0 */
int SDL_AoutGetAudioSessionId(SDL_Aout *aout);
/** The slot's answer; 30 without one (the OpenSL ES output) or for null.
 * @param aout the audio output, or null
 * @return callback calls per second, or 30 */
int SDL_AoutGetAudioPerSecondCallBacks(SDL_Aout *aout);

#ifdef __cplusplus
}
#endif

#endif
