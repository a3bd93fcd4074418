/* Private to the pictures (C++ only): how an FFmpeg frame's colour tags and
 * pixel format become the colour a picture records, and how swscale is told
 * that colour. The fill asks here; nothing in it keeps state. */
#ifndef VEKSDL_VOUT_FRAME_COLOR_INTERNAL_H
#define VEKSDL_VOUT_FRAME_COLOR_INTERNAL_H

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "veksdl/veksdl_vout_color_internal.h"

struct SwsContext;

/* Samples that carry no matrix: RGB of any kind (palettes and Bayer
 * patterns included). */
bool vek_is_rgb_like(const AVPixFmtDescriptor *desc);

/* How the frame's samples are to be read, by its tags; untagged by the
 * frame's size. desc is the frame format's descriptor. */
VEK_OverlayColor vek_frame_color(const AVFrame *frame, const AVPixFmtDescriptor *desc);

/* What a conversion of the frame produces. */
VEK_OverlayColor vek_converted_color(const AVFrame *frame, const AVPixFmtDescriptor *desc);

/* Tells swscale to read YUV as from and write YUV as to; its result. */
int vek_set_sws_color(SwsContext *context, VEK_OverlayColor from, VEK_OverlayColor to);

#endif
