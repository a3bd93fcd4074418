/* Pictures backed by FFmpeg frames: filled by reference when the layouts
 * match, otherwise converted into a buffer of their own. */
#ifndef VEKSDL_VOUT_OVERLAY_FFMPEG_H
#define VEKSDL_VOUT_OVERLAY_FFMPEG_H

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* frame_format is the AVPixelFormat of the frames that will fill it; display
 * is the asking output, whose overlay_format is read. */
SDL_VoutOverlay *SDL_VoutFFmpeg_CreateOverlay(int width, int height, int frame_format, SDL_Vout *display);

#ifdef __cplusplus
}
#endif

#endif
