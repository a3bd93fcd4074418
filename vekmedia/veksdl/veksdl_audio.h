/* PCM format description, the pull callback and two small helpers. */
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

/* Fills len bytes at stream with PCM in the opened format; called on the
 * output's own thread. */
typedef void (*SDL_AudioCallback)(void *userdata, Uint8 *stream, int len);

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

/* Fills silence and size from format, channels and samples; a null spec is
 * ignored. */
void SDL_CalculateAudioSpec(SDL_AudioSpec *spec);
/* Does nothing: dst is left as it is. */
void SDL_MixAudio(Uint8 *dst, const Uint8 *src, Uint32 len, int volume);

#ifdef __cplusplus
}
#endif

#endif
