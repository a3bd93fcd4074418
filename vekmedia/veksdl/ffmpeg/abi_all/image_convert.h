/* Fast same-size pixel conversions; stateless, any thread. */
#ifndef VEKSDL_IMAGE_CONVERT_H
#define VEKSDL_IMAGE_CONVERT_H

#include <stdint.h>

#include <libavutil/pixfmt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success; non-zero when this pair of formats is not handled here (the
 * caller then falls back to swscale). */
int vek_image_convert(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize,
                      enum AVPixelFormat src_format, const uint8_t **src_data, const int *src_linesize);

#ifdef __cplusplus
}
#endif

#endif
