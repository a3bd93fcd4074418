/* Audio output on OpenSL ES with the OpenHarmony buffer queue. */
#ifndef VEKSDL_AOUT_OHOS_OPENSLES_H
#define VEKSDL_AOUT_OHOS_OPENSLES_H

#include <stdbool.h>

#include "veksdl/veksdl_aout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Process-wide, false at load: a pause or resume request is not yet turned
 * into a switch to playing / the output is closing or closed. */
extern bool AUDIO_PAUSE_STATUS;
extern bool AUDIO_CLOSE_STATUS;

/* An output opens once between closes: opening it again while it is open
 * gives -1 and leaves it playing. Its latency query may be called from any
 * thread at any time, during a close too. */
SDL_Aout *SDL_AoutOhos_CreateForOpenSLES(void);
bool SDL_AoutOhos_IsObjectOfOpenSLES(SDL_Aout *aout);

#ifdef __cplusplus
}
#endif

#endif
