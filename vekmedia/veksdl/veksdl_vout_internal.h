/* SPDX-License-Identifier: Apache-2.0 */
/* Construction helpers shared by the video output and picture
 * implementations. They are static inline on purpose: every implementation
 * module compiles its own private copy, and none is exported. */
#ifndef VEKSDL_VOUT_INTERNAL_H
#define VEKSDL_VOUT_INTERNAL_H

#include <stdlib.h>
#include <string.h>

#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_vout.h"

/* A zero-filled output with a zero-filled private record of opaque_size
 * bytes and its mutex; the factory fills the slots. Null when any step
 * fails, with whatever was made released again. */
static inline SDL_Vout *SDL_Vout_CreateInternal(size_t opaque_size)
{
    SDL_Vout *vout = (SDL_Vout *)calloc(1, sizeof(SDL_Vout));
    if (!vout)
        return NULL;

    vout->opaque = (SDL_Vout_Opaque *)calloc(1, opaque_size);
    if (!vout->opaque) {
        free(vout);
        return NULL;
    }

    vout->mutex = SDL_CreateMutex();
    if (!vout->mutex) {
        free(vout->opaque);
        free(vout);
        return NULL;
    }
    return vout;
}

/* Releases what SDL_Vout_CreateInternal made; the record is wiped before it
 * is released, so a stale pointer finds null slots. */
static inline void SDL_Vout_FreeInternal(SDL_Vout *vout)
{
    if (!vout)
        return;
    if (vout->mutex)
        SDL_DestroyMutex(vout->mutex);
    free(vout->opaque);
    memset(vout, 0, sizeof(SDL_Vout));
    free(vout);
}

/* A zero-filled picture with a zero-filled private record; the picture
 * implementation makes its own lock. */
static inline SDL_VoutOverlay *SDL_VoutOverlay_CreateInternal(size_t opaque_size)
{
    SDL_VoutOverlay *overlay = (SDL_VoutOverlay *)calloc(1, sizeof(SDL_VoutOverlay));
    if (!overlay)
        return NULL;

    overlay->opaque = (SDL_VoutOverlay_Opaque *)calloc(1, opaque_size);
    if (!overlay->opaque) {
        free(overlay);
        return NULL;
    }
    return overlay;
}

/* True when the picture's 4:2:0 chroma planes hold (h + 1) / 2 rows, the last
 * one under the odd last line: the FFmpeg pictures do, filled by reference
 * (FFmpeg rounds chroma rows up) or into their own buffer (sized by
 * av_image_get_buffer_size). Of other pictures only h / 2 rows are known to
 * be there. Defined by the FFmpeg picture module. */
bool vek_overlay_holds_last_chroma_row(const SDL_VoutOverlay *overlay);

static inline void SDL_VoutOverlay_FreeInternal(SDL_VoutOverlay *overlay)
{
    if (!overlay)
        return;
    if (overlay->opaque)
        free(overlay->opaque);
    memset(overlay, 0, sizeof(SDL_VoutOverlay));
    free(overlay);
}

#endif
