/* SPDX-License-Identifier: Apache-2.0 */
/* Host-only controls of the stand-in OHAudio library (libohaudio.so): where
 * the played PCM goes, a manual clock for deterministic tests, the device's
 * latency and its answer to a low-latency request, fault injection at every
 * call, injected interruptions, output device changes and errors, and a look
 * inside the current renderer. Not part of the device interface: only tests
 * and tools include this header, never the platform layer.
 *
 * "The current renderer" is the most recently generated renderer that has
 * not been released. Every function may be called from any thread. */
#ifndef OHAUDIO_HOST_CONTROL_H
#define OHAUDIO_HOST_CONTROL_H

#include <stdbool.h>
#include <stdint.h>

#include <ohaudio/native_audiorenderer.h>
#include <ohaudio/native_audiostream_base.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OHAUDIO_HOST_API __attribute__((visibility("default")))

/* ---- sinks ------------------------------------------------------------ */

/* Discards the PCM (the default) / writes each renderer's PCM, after its
 * volume, to a RIFF/WAVE file at path (copied; truncated when the renderer
 * is generated, sizes right once it is released) / plays it on the ALSA
 * device named device (null: "default"), falling back to a WAV file at
 * fallback_wav_path when the device does not open (null: generating the
 * renderer fails). For renderers generated from now on. */
OHAUDIO_HOST_API void OHAudioHost_SetNullSink(void);
OHAUDIO_HOST_API void OHAudioHost_SetWavSink(const char *path);
OHAUDIO_HOST_API void OHAudioHost_SetAlsaSink(const char *device, const char *fallback_wav_path);
/* Until a sink is chosen through this API, this variable picks one when the
 * first renderer is generated: "null" or "wav:PATH". For tools. */
#define OHAUDIO_HOST_SINK_ENV "OHAUDIO_HOST_SINK"

/* ---- clock and device ------------------------------------------------- */

/* The device model: a running renderer keeps at least the device latency
 * of frames pending (written, not yet heard), asking the write-data
 * callback for one period whenever it holds fewer, and every period's time
 * it presents one period of the pending frames. Periods: 20 ms in the
 * normal latency mode, 5 ms in the fast one, or the frame size the builder
 * set. */

/* Off (the default): periods pass in real time. On: only through
 * OHAudioHost_Tick. */
OHAUDIO_HOST_API void OHAudioHost_SetManualClock(bool on);
/* Manual clock: the current renderer's thread runs n periods while it is
 * running (each: fill up to the device latency, then present one period),
 * and this returns once it has, with the number run; 0 without a current
 * renderer, while it is not running, or under the real clock. */
OHAUDIO_HOST_API uint32_t OHAudioHost_Tick(uint32_t n);
/* Device latency of renderers generated from now on, in ms (default 40);
 * also what OH_AudioRenderer_GetLatency reports. */
OHAUDIO_HOST_API void OHAudioHost_SetDeviceLatencyMillis(uint32_t ms);

typedef enum OHAudioHostFastMode {
    OHAUDIO_HOST_FAST_GRANTED,    /* a fast renderer is made */
    OHAUDIO_HOST_FAST_DOWNGRADED, /* a normal one is made instead, silently */
    OHAUDIO_HOST_FAST_REFUSED     /* GenerateRenderer fails with AUDIOSTREAM_ERROR_SYSTEM */
} OHAudioHostFastMode;
OHAUDIO_HOST_API void OHAudioHost_SetFastMode(OHAudioHostFastMode mode);

/* ---- faults and hooks ------------------------------------------------- */

typedef enum OHAudioHostCall {
    OHAUDIO_HOST_CALL_BUILDER_CREATE,
    OHAUDIO_HOST_CALL_BUILDER_DESTROY,
    OHAUDIO_HOST_CALL_SET_SAMPLING_RATE,
    OHAUDIO_HOST_CALL_SET_CHANNEL_COUNT,
    OHAUDIO_HOST_CALL_SET_SAMPLE_FORMAT,
    OHAUDIO_HOST_CALL_SET_ENCODING_TYPE,
    OHAUDIO_HOST_CALL_SET_RENDERER_INFO,
    OHAUDIO_HOST_CALL_SET_LATENCY_MODE,
    OHAUDIO_HOST_CALL_SET_FRAME_SIZE,
    OHAUDIO_HOST_CALL_SET_RENDERER_CALLBACK,
    OHAUDIO_HOST_CALL_SET_WRITE_DATA_CALLBACK,
    OHAUDIO_HOST_CALL_SET_INTERRUPT_CALLBACK,
    OHAUDIO_HOST_CALL_SET_ERROR_CALLBACK,
    OHAUDIO_HOST_CALL_SET_DEVICE_CHANGE_CALLBACK,
    OHAUDIO_HOST_CALL_GENERATE_RENDERER,
    OHAUDIO_HOST_CALL_START,
    OHAUDIO_HOST_CALL_PAUSE,
    OHAUDIO_HOST_CALL_STOP,
    OHAUDIO_HOST_CALL_FLUSH,
    OHAUDIO_HOST_CALL_RELEASE,
    OHAUDIO_HOST_CALL_GET_CURRENT_STATE,
    OHAUDIO_HOST_CALL_GET_SAMPLING_RATE,
    OHAUDIO_HOST_CALL_GET_LATENCY_MODE,
    OHAUDIO_HOST_CALL_GET_FRAME_SIZE,
    OHAUDIO_HOST_CALL_GET_FRAMES_WRITTEN,
    OHAUDIO_HOST_CALL_GET_TIMESTAMP,
    OHAUDIO_HOST_CALL_GET_LATENCY,
    OHAUDIO_HOST_CALL_SET_VOLUME,
    OHAUDIO_HOST_CALL_COUNT
} OHAudioHostCall;

/* Counting calls of `call` from now on (1 is the next one), calls nth to
 * nth + times - 1 return `result` without doing anything (times 0: every
 * call from nth on). */
OHAUDIO_HOST_API void OHAudioHost_FailCall(OHAudioHostCall call, uint32_t nth, uint32_t times,
                                           OH_AudioStream_Result result);
/* Called at the start of every call of the interface, on the caller's
 * thread, with no lock of the layer held. hook null removes it. */
typedef void (*OHAudioHostCallHook)(OHAudioHostCall call, void *user);
OHAUDIO_HOST_API void OHAudioHost_SetCallHook(OHAudioHostCallHook hook, void *user);
/* How many calls of `call` the layer has seen since load. */
OHAUDIO_HOST_API uint64_t OHAudioHost_CallCount(OHAudioHostCall call);

/* ---- events ----------------------------------------------------------- */

/* Each delivers one event to the current renderer on the calling thread,
 * with no lock of the layer held, through the callback the renderer was
 * built with (the separate one where set, else the one of
 * OH_AudioStreamBuilder_SetRendererCallback); false when there is no
 * current renderer or no such callback. An interruption of type
 * AUDIOSTREAM_INTERRUPT_FORCE with hint PAUSE or STOP first pauses or stops
 * the renderer, as the system does. A device change also reaches the
 * renderer's stream-event callback (AUDIOSTREAM_EVENT_ROUTING_CHANGED). */
OHAUDIO_HOST_API bool OHAudioHost_InjectInterrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint);
OHAUDIO_HOST_API bool OHAudioHost_InjectDeviceChange(OH_AudioStream_DeviceChangeReason reason);
OHAUDIO_HOST_API bool OHAudioHost_InjectError(OH_AudioStream_Result error);

/* ---- introspection ---------------------------------------------------- */

/* Which of the builder's callback routes a renderer uses for one kind of
 * event: none, the callbacks record of SetRendererCallback, or the separate
 * setter. */
typedef enum OHAudioHostRoute {
    OHAUDIO_HOST_ROUTE_NONE,
    OHAUDIO_HOST_ROUTE_RECORD,
    OHAUDIO_HOST_ROUTE_SEPARATE
} OHAudioHostRoute;

typedef struct OHAudioHostRendererInfo {
    OH_AudioStream_State state;
    int32_t samplingRate;
    int32_t channelCount;
    OH_AudioStream_SampleFormat sampleFormat;
    OH_AudioStream_Usage usage;
    OH_AudioStream_LatencyMode latencyMode;
    int32_t framesPerCallback;
    int64_t framesWritten;   /* since generation */
    int64_t position;        /* frames presented since start or the last flush */
    int64_t pendingFrames;   /* written and not presented */
    uint64_t callbacksMade;  /* write-data calls */
    uint64_t flushes;
    float volume;
    OHAudioHostRoute writeRoute;
    OHAudioHostRoute interruptRoute;
    OHAudioHostRoute errorRoute;
    bool deviceChangeCallback;
} OHAudioHostRendererInfo;

/* True and *info filled for the current renderer; false without one. */
OHAUDIO_HOST_API bool OHAudioHost_GetRendererInfo(OHAudioHostRendererInfo *info);

typedef struct OHAudioHostLive {
    uint32_t builders;
    uint32_t renderers;
    uint32_t threads;
} OHAudioHostLive;
OHAUDIO_HOST_API void OHAudioHost_GetLive(OHAudioHostLive *live);

/* Back to the defaults: null sink, real clock, 40 ms device latency, fast
 * mode granted, no faults, no hook. Live objects are left alone. */
OHAUDIO_HOST_API void OHAudioHost_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
