/* SPDX-License-Identifier: Apache-2.0 */
/* The OHAudio entry points the output takes from libohaudio.so, looked up
 * at run time. REQUIRED: API level 10, the library's minimum; the output
 * is not made without every one. OPTIONAL: newer levels, each with a
 * fallback where it is missing. Each pointer has the type of the SDK's own
 * declaration. The device check reads these two lists. */
#ifndef VEKSDL_AOUT_OHOS_OHAUDIO_INTERNAL_H
#define VEKSDL_AOUT_OHOS_OHAUDIO_INTERNAL_H

#include <ohaudio/native_audiorenderer.h>
#include <ohaudio/native_audiostreambuilder.h>

#define VEK_OHAUDIO_REQUIRED(X)                 \
    X(OH_AudioStreamBuilder_Create)             \
    X(OH_AudioStreamBuilder_Destroy)            \
    X(OH_AudioStreamBuilder_SetSamplingRate)    \
    X(OH_AudioStreamBuilder_SetChannelCount)    \
    X(OH_AudioStreamBuilder_SetSampleFormat)    \
    X(OH_AudioStreamBuilder_SetEncodingType)    \
    X(OH_AudioStreamBuilder_SetRendererInfo)    \
    X(OH_AudioStreamBuilder_SetLatencyMode)     \
    X(OH_AudioStreamBuilder_SetRendererCallback) \
    X(OH_AudioStreamBuilder_GenerateRenderer)   \
    X(OH_AudioRenderer_Start)                   \
    X(OH_AudioRenderer_Pause)                   \
    X(OH_AudioRenderer_Stop)                    \
    X(OH_AudioRenderer_Flush)                   \
    X(OH_AudioRenderer_Release)                 \
    X(OH_AudioRenderer_GetCurrentState)         \
    X(OH_AudioRenderer_GetSamplingRate)         \
    X(OH_AudioRenderer_GetLatencyMode)          \
    X(OH_AudioRenderer_GetFrameSizeInCallback)  \
    X(OH_AudioRenderer_GetTimestamp)

#define VEK_OHAUDIO_OPTIONAL(X)                                  \
    X(OH_AudioStreamBuilder_SetRendererOutputDeviceChangeCallback) \
    X(OH_AudioStreamBuilder_SetRendererWriteDataCallback)        \
    X(OH_AudioStreamBuilder_SetRendererInterruptCallback)        \
    X(OH_AudioStreamBuilder_SetRendererErrorCallback)            \
    X(OH_AudioRenderer_SetVolume)                                \
    X(OH_AudioRenderer_GetLatency)

/* The table, filled once per process by the first successful load. */
struct VekOHAudioApi {
#define VEK_OHAUDIO_POINTER(name) decltype(&::name) name;
    VEK_OHAUDIO_REQUIRED(VEK_OHAUDIO_POINTER)
    VEK_OHAUDIO_OPTIONAL(VEK_OHAUDIO_POINTER)
#undef VEK_OHAUDIO_POINTER
};

/* The loaded table, or null when libohaudio.so or a required entry point is
 * missing (logged; tried again at the next call). Any thread. */
const VekOHAudioApi *vek_ohaudio_api();

#endif
