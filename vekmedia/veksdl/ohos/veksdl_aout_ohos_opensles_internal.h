/* SPDX-License-Identifier: Apache-2.0 */
/* State shared by the control half (creation, open, requests, close) and the
 * feeder half (feeder thread, buffer-queue callback) of the OpenSL ES audio
 * output. Private to the module; tests may look inside. */
#ifndef VEKSDL_AOUT_OHOS_OPENSLES_INTERNAL_H
#define VEKSDL_AOUT_OHOS_OPENSLES_INTERNAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_OpenHarmony.h>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/veksdl_aout.h"
#include "veksdl/veksdl_audio.h"
#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buffers of the OpenSL ES queue, slots of the ring, and the queue count at
 * which the feeder thread stops filling. */
#define OPENSLES_BUFFERS 255

/* Ownership: open and close (player's thread) write the handles, the ring
 * and the sizes; the feeder thread only reads them while it runs, and close
 * waits for it before changing them. The request fields are guarded by
 * wakeup_mutex; those read or written without it (abort_request,
 * need_flush, is_running, opened, latency_queries, and slBufferQueueItf
 * where the latency query reads it) are only ever accessed atomically. */
struct SDL_Aout_Opaque {
    SDL_cond *wakeup_cond;
    SDL_mutex *wakeup_mutex;

    SDL_Thread *audio_tid;
    SDL_Thread _audio_tid;

    SDL_AudioSpec spec;
    SLDataFormat_PCM format_pcm;
    int bytes_per_frame;
    int milli_per_buffer;
    int frames_per_buffer;
    int bytes_per_buffer;

    SLObjectItf slObject;
    SLEngineItf slEngine;
    SLObjectItf slOutputMixObject;
    SLObjectItf slPlayerObject;
    SLOHBufferQueueItf slBufferQueueItf;
    SLVolumeItf slVolumeItf;
    SLPlayItf slPlayItf;

    volatile bool need_set_volume;
    volatile float left_volume;
    volatile float right_volume;
    volatile bool abort_request;
    volatile bool pause_on;
    volatile bool need_flush;
    volatile bool is_running;

    uint8_t *buffer;
    size_t buffer_capacity;

    /* Claimed by an open, released at the end of close: a second open of an
     * open output is refused, and two opens at once cannot both win. */
    bool opened;
    /* Latency queries between their check of slBufferQueueItf and the end of
     * their GetState; close retires the queue for them and waits for none to
     * be left before it destroys the player. */
    int latency_queries;
};

#ifdef __cplusplus
}
#endif

#endif
