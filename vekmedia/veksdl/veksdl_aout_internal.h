/* SPDX-License-Identifier: Apache-2.0 */
/* Construction helpers shared by the audio output implementations. They are
 * static inline on purpose: every implementation module compiles its own
 * private copy, and none is exported. */
#ifndef VEKSDL_AOUT_INTERNAL_H
#define VEKSDL_AOUT_INTERNAL_H

#include <stdlib.h>
#include <string.h>

#include "veksdl/veksdl_aout.h"
#include "veksdl/veksdl_mutex.h"

/* A zero-filled output with a zero-filled private record of opaque_size
 * bytes and its mutex; the factory fills the slots. Null when any step
 * fails, with whatever was made released again. */
static inline SDL_Aout *SDL_Aout_CreateInternal(size_t opaque_size)
{
    SDL_Aout *aout = (SDL_Aout *)calloc(1, sizeof(SDL_Aout));
    if (!aout)
        return NULL;

    aout->opaque = (SDL_Aout_Opaque *)calloc(1, opaque_size);
    if (!aout->opaque) {
        free(aout);
        return NULL;
    }

    aout->mutex = SDL_CreateMutex();
    if (!aout->mutex) {
        free(aout->opaque);
        free(aout);
        return NULL;
    }
    return aout;
}

/* Releases what SDL_Aout_CreateInternal made, last in an implementation's
 * free_l; the record is wiped before it is released, so a stale pointer
 * finds null slots. */
static inline void SDL_Aout_FreeInternal(SDL_Aout *aout)
{
    if (!aout)
        return;
    if (aout->mutex)
        SDL_DestroyMutex(aout->mutex);
    free(aout->opaque);
    memset(aout, 0, sizeof(SDL_Aout));
    free(aout);
}

#endif
