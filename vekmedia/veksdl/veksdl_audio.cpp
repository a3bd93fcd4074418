// SPDX-License-Identifier: Apache-2.0
/* PCM format helpers. */
#include "veksdl/veksdl_audio.h"

namespace {

constexpr Uint8 kSilenceU8 = 0x80;

}  // namespace

extern "C" {

/* The whole 16-bit code is compared with AUDIO_U8; nothing is validated.
 * A null spec is ignored. */
void SDL_CalculateAudioSpec(SDL_AudioSpec *spec)
{
    if (!spec)
        return;
    spec->silence = spec->format == AUDIO_U8 ? kSilenceU8 : 0x00;
    spec->size = (Uint32)(spec->format & 0xFF) / 8;
    spec->size *= spec->channels;
    spec->size *= spec->samples;
}

/* Mixing is not done by this library: dst keeps its bytes. */
void SDL_MixAudio(Uint8 *dst, const Uint8 *src, Uint32 len, int volume)
{
    (void)dst;
    (void)src;
    (void)len;
    (void)volume;
}

}  // extern "C"
