/* SPDX-License-Identifier: Apache-2.0 */
/* Private to the pictures (C++ only): packed RGB of 4, 5 or 6 bits a
 * component (rgb565, rgb555, rgb444 and their bgr forms, either byte order)
 * widened to 8 bits by repeating each sample's high bits into the low ones,
 * so that full scale stays full scale. swscale's RGB-to-YUV input shifts
 * such samples instead (31 of 5 bits becomes 248), and some of its RGB-to-RGB
 * paths do as well; the fill widens first and converts from 8 bits, or
 * straight into an RGB picture. Keeps no state; any thread. */
#ifndef VEKSDL_VOUT_RGB_WIDEN_INTERNAL_H
#define VEKSDL_VOUT_RGB_WIDEN_INTERNAL_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <stddef.h>
#include <stdint.h>

/* One of the formats widened here. */
bool vek_is_low_depth_rgb(int format);

/* Bytes of scratch vek_widen_rgb wants for rows of width pixels in
 * dst_format; 0 for none. */
size_t vek_widen_rgb_scratch_bytes(AVPixelFormat dst_format, int width);

/* Writes width x height pixels of src as dst_format: AV_PIX_FMT_RGB24,
 * AV_PIX_FMT_RGB0 (its unused byte 255), or AV_PIX_FMT_RGB565LE (the widened
 * samples cut back to 5, 6 and 5 bits, as an 8-bit RGB source would be).
 * Line sizes may be negative. scratch holds vek_widen_rgb_scratch_bytes()
 * bytes (null where that is 0). 0, or -1 for a pair not handled here
 * (nothing written). */
int vek_widen_rgb(int width, int height, AVPixelFormat dst_format, uint8_t *dst, int dst_linesize,
                  AVPixelFormat src_format, const uint8_t *src, int src_linesize, uint8_t *scratch);

#endif
