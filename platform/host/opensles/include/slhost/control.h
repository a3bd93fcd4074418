/* SPDX-License-Identifier: Apache-2.0 */
/* Host-only controls of the stand-in OpenSL ES library: where the played PCM
 * goes (sinks), a manual clock for deterministic tests, fault injection and
 * a look inside the current audio player. Not part of the device interface:
 * only tests and tools include this header, never the platform layer.
 *
 * "The current player" is the most recently realized audio player that has
 * not been destroyed. Every function may be called from any thread. */
#ifndef SLHOST_CONTROL_H
#define SLHOST_CONTROL_H

#include <stdint.h>

#include "SLES/OpenSLES.h"
#include "SLES/OpenSLES_OpenHarmony.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sinks ------------------------------------------------------------ */

typedef struct SLHostPcmFormat {
    SLuint32 sampleRate; /* Hz */
    SLuint32 channels;
    SLuint32 bitsPerSample;
} SLHostPcmFormat;

/* A sink receives the PCM of one player, after its volume, in play order.
 * open runs when the player is realized (null refuses it: Realize answers
 * SL_RESULT_IO_ERROR); write and close run on the player's audio thread or
 * while the player is destroyed, never two at once. */
typedef struct SLHostSinkOps {
    const char *name;
    void *(*open)(void *config, const SLHostPcmFormat *format);
    /* 0 on success, -1 on failure (playback goes on either way). */
    int (*write)(void *handle, const void *pcm, SLuint32 bytes);
    void (*close)(void *handle);
} SLHostSinkOps;

/* The sink of players realized from now on; ops null selects the null sink.
 * config is passed to open and must stay valid while such players live. */
SL_API void SLHost_SetSink(const SLHostSinkOps *ops, void *config);
/* Discards the PCM (the default). */
SL_API void SLHost_SetNullSink(void);
/* Writes each player's PCM to a RIFF/WAVE file at path (copied), truncated
 * when the player is realized; the header's sizes are right once the player
 * is destroyed. */
SL_API void SLHost_SetWavSink(const char *path);

/* Plays each player's PCM on the ALSA playback device named device (null:
 * "default"). The device keeps about 20 ms ahead of what the queue reports,
 * since a buffer reaches the sink when its time is over. A player whose
 * device does not open when it is realized writes a WAV file at
 * fallback_wav_path instead (null: Realize fails), saying so on standard
 * error. Both strings are copied. */
SL_API void SLHost_SetAlsaSink(const char *device, const char *fallback_wav_path);
/* Whether the ALSA playback device (null: "default") opens now. */
SL_API SLboolean SLHost_AlsaDeviceOpens(const char *device);

/* Until a sink is chosen through this API, the variable named here picks
 * one when the first engine is created: "null" or "wav:PATH" (any other
 * value keeps the null sink and says so on standard error). ALSA has no
 * value here: a program chooses it with SLHost_SetAlsaSink. For tools. */
#define SLHOST_SINK_ENV "SLHOST_SINK"

/* ---- clock ------------------------------------------------------------ */

/* Off (the default): a playing player finishes its buffers in real time.
 * On: it finishes them only when told, through SLHost_FinishBuffers. */
SL_API void SLHost_SetManualClock(SLboolean on);
/* Manual clock: the current player's audio thread finishes up to n queued
 * buffers while it is playing, calling back after each, and this returns
 * once it has (the number finished). 0 without a current player or while
 * it is not playing, and always 0 under the real clock. */
SL_API SLuint32 SLHost_FinishBuffers(SLuint32 n);

/* ---- device ----------------------------------------------------------- */

/* The maximum volume level of players created from now on; a level is a
 * linear gain level/max (full volume at max, silence at 0 and below), and
 * SetVolumeLevel refuses levels above max. Default 1000. A player starts at
 * its maximum level. */
#define SLHOST_DEFAULT_MAX_VOLUME_LEVEL 1000
SL_API void SLHost_SetMaxVolumeLevel(SLmillibel max);

/* ---- faults and hooks ------------------------------------------------- */

typedef enum SLHostCall {
    SLHOST_CALL_CREATE_ENGINE,
    SLHOST_CALL_REALIZE,
    SLHOST_CALL_GET_INTERFACE,
    SLHOST_CALL_CREATE_OUTPUT_MIX,
    SLHOST_CALL_CREATE_AUDIO_PLAYER,
    SLHOST_CALL_REGISTER_CALLBACK,
    SLHOST_CALL_ENQUEUE,
    SLHOST_CALL_CLEAR,
    SLHOST_CALL_GET_STATE,
    SLHOST_CALL_SET_PLAY_STATE,
    SLHOST_CALL_GET_PLAY_STATE,
    SLHOST_CALL_GET_MAX_VOLUME_LEVEL,
    SLHOST_CALL_GET_VOLUME_LEVEL,
    SLHOST_CALL_SET_VOLUME_LEVEL,
    SLHOST_CALL_COUNT
} SLHostCall;

/* Counting calls of `call` from now on (1 is the next one), calls nth to
 * nth + times - 1 return `result` without doing anything (times 0: every
 * call from nth on). Realize and GetInterface count over all objects. */
SL_API void SLHost_FailCall(SLHostCall call, SLuint32 nth, SLuint32 times, SLresult result);

/* Called at the start of every call of `call`, on the caller's thread and
 * with no lock of the layer held; value is the call's integer argument
 * (SetPlayState: the state, SetVolumeLevel: the level, Enqueue: the size),
 * otherwise 0. hook null removes it. */
typedef void (*SLHostCallHook)(SLHostCall call, SLuint32 value, void *user);
SL_API void SLHost_SetCallHook(SLHostCallHook hook, void *user);

/* ---- introspection ---------------------------------------------------- */

typedef struct SLHostPlayerInfo {
    SLuint32 playState;
    SLuint32 queueCount;
    SLuint32 playIndex;
    SLuint32 numBuffers;
    uint64_t buffersEnqueued;
    uint64_t buffersFinished;
    uint64_t buffersCleared;
    uint64_t bytesWritten; /* handed to the sink */
    uint64_t callbacksMade;
    SLmillibel volumeLevel;
    SLmillibel maxVolumeLevel;
    SLboolean muted;
    SLHostPcmFormat format;
} SLHostPlayerInfo;

/* SL_RESULT_SUCCESS and *info filled, SL_RESULT_PRECONDITIONS_VIOLATED when
 * there is no current player, SL_RESULT_PARAMETER_INVALID for a null info. */
SL_API SLresult SLHost_GetPlayerInfo(SLHostPlayerInfo *info);

typedef struct SLHostLiveObjects {
    SLuint32 engines;
    SLuint32 outputMixes;
    SLuint32 players;
    SLuint32 audioThreads;
} SLHostLiveObjects;

SL_API void SLHost_GetLiveObjects(SLHostLiveObjects *live);

/* Back to the defaults: null sink, real clock, default maximum level, no
 * faults, no hook. Live objects are left alone. */
SL_API void SLHost_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
