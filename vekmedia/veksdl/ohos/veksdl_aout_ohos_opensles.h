/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Audio output on OpenSL ES with the OpenHarmony buffer queue: 255 buffers
 * of 10 ms, fed from the output's thread "ff_aout_opensles". The design has
 * one open audio output per process (the two flags below are shared). */
#ifndef VEKSDL_AOUT_OHOS_OPENSLES_H
#define VEKSDL_AOUT_OHOS_OPENSLES_H

#include <stdbool.h>

#include "veksdl/veksdl_aout.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Process-wide, false at load, read and written without a lock by the
 * player's threads, the output's thread and the audio system's callback:
 * AUDIO_PAUSE_STATUS, a pause or resume request is not yet turned into a
 * switch to playing; AUDIO_CLOSE_STATUS, the output is closing or closed
 * (also after a failed open or create). For the library's own use; a host
 * reads them at most. */
extern bool AUDIO_PAUSE_STATUS;
extern bool AUDIO_CLOSE_STATUS;

/** A new, unopened output with its OpenSL ES engine and output mix, owned by
 * the caller (release with SDL_AoutFree); null on any failure (logged, and
 * nothing is left behind). Any thread. An output opens once between closes:
 * opening it again while it is open gives -1 and leaves it playing. Its
 * latency query may be called from any thread at any time, during a close
 * too.
 * @return the output, or null on failure */
SDL_Aout *SDL_AoutOhos_CreateForOpenSLES(void);
/** True when aout was made by SDL_AoutOhos_CreateForOpenSLES (by its class
 * tag's address); false for null. Any thread.
 * @param aout any audio output, or null
 * @return true for an output of SDL_AoutOhos_CreateForOpenSLES */
bool SDL_AoutOhos_IsObjectOfOpenSLES(SDL_Aout *aout);

#ifdef __cplusplus
}
#endif

#endif
