/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Pictures backed by FFmpeg frames: filled by reference when the layouts
 * match, otherwise converted (libyuv or swscale) into a buffer of their own. */
#ifndef VEKSDL_VOUT_OVERLAY_FFMPEG_H
#define VEKSDL_VOUT_OVERLAY_FFMPEG_H

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A new picture of width x height pixels in display's overlay_format
 * (SDL_OVERLAY__ES2 becomes I4AL for AV_PIX_FMT_YUV444P10LE frames, I420 for
 * all others), owned by the caller (SDL_VoutFreeYUVOverlay). frame_format is
 * the AVPixelFormat of the frames that will fill it; display is the asking
 * output (not null), of which only overlay_format is read. Any thread. The
 * picture has nothing to show (all pixels entries null) until its first
 * successful fill.
 * @param width the width in pixels
 * @param height the height in pixels
 * @param frame_format the AVPixelFormat of the frames that will fill it
 * @param display the asking output, whose overlay_format is read (not null)
 * @return the picture, or null for an unknown or unset format, a width
 *         whose rows do not fit 16-bit row lengths, or when memory runs out
 *         (each logged). */
SDL_VoutOverlay *SDL_VoutFFmpeg_CreateOverlay(int width, int height, int frame_format, SDL_Vout *display);

#ifdef __cplusplus
}
#endif

#endif
