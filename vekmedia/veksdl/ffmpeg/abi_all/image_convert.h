/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Fast same-size pixel conversions through libyuv; stateless, any thread. */
#ifndef VEKSDL_IMAGE_CONVERT_H
#define VEKSDL_IMAGE_CONVERT_H

#include <stdint.h>

#include <libavutil/pixfmt.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Converts one width x height picture from the planes src_data/src_linesize
 * (bytes per row) in src_format into the caller's planes dst_data/dst_linesize
 * in dst_format. Handles 4:2:0 (AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P) into
 * AV_PIX_FMT_RGB565LE and AV_PIX_FMT_RGB0, taking the frame as BT.601
 * limited range, and (since 1.2.0) into AV_PIX_FMT_NV12 and AV_PIX_FMT_NV21;
 * AV_PIX_FMT_NV12 or AV_PIX_FMT_NV21 into AV_PIX_FMT_YUV420P and (since
 * 1.2.0) into the other of the two. Allocates nothing; the caller owns every plane, which
 * must hold the picture.
 * @param width the width in pixels
 * @param height the height in pixels
 * @param dst_format the format to convert into
 * @param dst_data the caller's destination planes
 * @param dst_linesize bytes per row of each destination plane
 * @param src_format the format of the source
 * @param src_data the source planes
 * @param src_linesize bytes per row of each source plane
 * @return 0 on success; non-zero when this pair of formats is not handled
 *         here (the caller then falls back to swscale), and for a width or
 *         height of 0 or less or a missing plane table or plane. */
int vek_image_convert(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize,
                      enum AVPixelFormat src_format, const uint8_t **src_data, const int *src_linesize);

#ifdef __cplusplus
}
#endif

#endif
