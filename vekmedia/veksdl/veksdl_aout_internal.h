/* Allocation and release of an audio output object, for implementations.
 * Compiled into each implementation; not exported. */
#ifndef VEKSDL_AOUT_INTERNAL_H
#define VEKSDL_AOUT_INTERNAL_H

#include "veksdl/veksdl_aout.h"
#include "veksdl/veksdl_misc.h"
#include "veksdl/veksdl_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled object with a zero-filled private record of opaque_size
 * bytes and its mutex; every slot empty. Null on any failure, with nothing
 * left allocated. */
static inline SDL_Aout *SDL_Aout_CreateInternal(size_t opaque_size)
{
    SDL_Aout *aout = (SDL_Aout *)mallocz(sizeof(SDL_Aout));
    if (!aout)
        return NULL;

    aout->opaque = (SDL_Aout_Opaque *)mallocz(opaque_size);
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

/* Releases what SDL_Aout_CreateInternal made; an implementation's free_l
 * calls it last, after releasing its own resources. */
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

#ifdef __cplusplus
}
#endif

#endif
