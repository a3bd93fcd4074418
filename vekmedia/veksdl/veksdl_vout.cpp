// SPDX-License-Identifier: Apache-2.0
/* The exported video output and picture wrappers: each checks its arguments
 * and forwards to the implementation's slot, or answers with the fixed
 * default. No lock is taken and nothing is logged here; the caller keeps
 * free and format changes apart from every other call on the object. */
#include "veksdl/veksdl_vout.h"

#include <stdlib.h>

extern "C" {

SDL_VoutOverlay *SDL_Vout_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout)
{
    if (vout && vout->create_overlay)
        return vout->create_overlay(width, height, frame_format, vout);
    return nullptr;
}

int SDL_VoutDisplayYUVOverlay(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    if (vout && overlay && vout->display_overlay)
        return vout->display_overlay(vout, overlay);
    return -1;
}

/* The code is not validated: the picture factory refuses unknown ones. */
int SDL_VoutSetOverlayFormat(SDL_Vout *vout, Uint32 overlay_format)
{
    if (!vout)
        return -1;
    vout->overlay_format = overlay_format;
    return 0;
}

void SDL_VoutFree(SDL_Vout *vout)
{
    if (!vout)
        return;
    if (vout->free_l)
        vout->free_l(vout);
    else
        free(vout);
}

void SDL_VoutFreeP(SDL_Vout **pvout)
{
    if (!pvout)
        return;
    SDL_VoutFree(*pvout);
    *pvout = nullptr;
}

int SDL_VoutLockYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (overlay && overlay->lock)
        return overlay->lock(overlay);
    return -1;
}

int SDL_VoutUnlockYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (overlay && overlay->unlock)
        return overlay->unlock(overlay);
    return -1;
}

/* The frame is the implementation's to check. */
int SDL_VoutFillFrameYUVOverlay(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    if (overlay && overlay->func_fill_frame)
        return overlay->func_fill_frame(overlay, frame);
    return -1;
}

void SDL_VoutUnrefYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (overlay && overlay->unref)
        overlay->unref(overlay);
}

void SDL_VoutFreeYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (!overlay)
        return;
    if (overlay->free_l)
        overlay->free_l(overlay);
    else
        free(overlay);
}

}  // extern "C"
