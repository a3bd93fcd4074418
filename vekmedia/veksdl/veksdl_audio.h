/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * PCM format description, the pull callback and two small helpers. */
#ifndef VEKSDL_AUDIO_H
#define VEKSDL_AUDIO_H

#include "veksdl/veksdl_stdinc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The low 8 bits of a code give the sample size in bits. */
typedef Uint16 SDL_AudioFormat;

#define AUDIO_U8 0x0008     /* unsigned 8-bit; silence is 0x80 */
#define AUDIO_S16SYS 0x8010 /* signed 16-bit, machine order (little-endian) */

/** The player's pull callback: fills all len bytes at stream with PCM in the
 * opened format (the output queues every byte of the buffer when it returns).
 *
 * It runs on the output's own thread, never on the player's, with no lock of
 * the library held. The OpenSL ES output asks for one 10 ms buffer per call
 * and keeps up to 255 of them queued: the callback is pulled up to 2.55 s
 * ahead of what is heard. It must not wait for SDL_AoutCloseAudio or
 * SDL_AoutFree of its own output, which wait for the call to return; called
 * from the callback itself, they are refused (logged) and change nothing.
 * stream belongs to the output and is valid only during the call. */
typedef void (*SDL_AudioCallback)(void *userdata, Uint8 *stream, int len);

/** A PCM format and the callback that delivers it; a plain value, copied
 * whole by the outputs.
 * - freq: sample frames per second (Hz);
 * - format: an audio format code (AUDIO_S16SYS, AUDIO_U8);
 * - channels: interleaved channels;
 * - silence: the byte of a silent sample (set by SDL_CalculateAudioSpec);
 * - samples: the buffer length wished for, in sample frames (the OpenSL ES
 *   output ignores it and cuts 10 ms buffers);
 * - padding: unused;
 * - size: buffer size in bytes (set by SDL_CalculateAudioSpec; in the spec an
 *   output hands back from opening, the output's whole buffer capacity);
 * - callback, userdata: the pull callback and its first argument, passed
 *   unchanged. */
typedef struct SDL_AudioSpec {
    int freq;
    SDL_AudioFormat format;
    Uint8 channels;
    Uint8 silence;
    Uint16 samples;
    Uint16 padding;
    Uint32 size;
    SDL_AudioCallback callback;
    void *userdata;
} SDL_AudioSpec;

/** Fills silence (0x80 for AUDIO_U8, otherwise 0) and size (bytes per sample
 * x channels x samples, in bytes) from format, channels and samples; nothing
 * is validated, and a null spec is ignored. Any thread.
 * @param spec the spec to complete; null is ignored */
void SDL_CalculateAudioSpec(SDL_AudioSpec *spec);
/** Does nothing: dst is left as it is and src is not read. Any thread.
 * @param dst not written
 * @param src not read
 * @param len ignored
 * @param volume ignored */
void SDL_MixAudio(Uint8 *dst, const Uint8 *src, Uint32 len, int volume);

#ifdef __cplusplus
}
#endif

#endif
