/* The fill's entry to the fast converter: like vek_image_convert, but YUV
 * samples become RGB by the colour the frame carries rather than by the
 * fixed BT.601 limited-range matrix of the exported helper. */
#ifndef VEKSDL_IMAGE_CONVERT_INTERNAL_H
#define VEKSDL_IMAGE_CONVERT_INTERNAL_H

#include "veksdl/ffmpeg/abi_all/image_convert.h"
#include "veksdl/veksdl_vout_color_internal.h"

int image_convert_with_color(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data,
                             int *dst_linesize, enum AVPixelFormat src_format, const uint8_t **src_data,
                             const int *src_linesize, VEK_OverlayColor src_color);

#endif
