// SPDX-License-Identifier: Apache-2.0
/* Same-size pixel conversions through libyuv, tried before swscale. Keeps no
 * state; any thread. Pairs not handled here return -1 and the caller falls
 * back to swscale.
 *
 * Planar 4:2:0 into the semi-planar pictures, and one semi-planar order into
 * the other, are plain rearrangements that libyuv does at memory speed.
 * Semi-planar 4:2:0 (nv12, nv21, what hardware decoders give) into planar
 * 4:2:0 is done here rather than by swscale: FFmpeg 5.1's swscale crashes
 * writing that pair into a tightly packed buffer whenever the chroma row
 * length is not a multiple of 16 (every 720-wide picture), and libyuv takes
 * any row length. */
#include "veksdl/ffmpeg/abi_all/image_convert_internal.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

namespace {

/* libyuv's tables for a matrix and range: the Yuv ones, and the Yvu ones
 * that read the chroma planes exchanged, which turns its ARGB writer into
 * the R, G, B, A byte order of rgb0. */
struct LibyuvTables {
    const libyuv::YuvConstants *yuv;
    const libyuv::YuvConstants *yvu;
};

LibyuvTables libyuv_tables(VEK_OverlayColor color)
{
    const bool full = color.full_range;
    switch (color.matrix) {
    case VEK_COLOR_MATRIX_BT709:
        return full ? LibyuvTables{&libyuv::kYuvF709Constants, &libyuv::kYvuF709Constants}
                    : LibyuvTables{&libyuv::kYuvH709Constants, &libyuv::kYvuH709Constants};
    case VEK_COLOR_MATRIX_BT2020:
        return full ? LibyuvTables{&libyuv::kYuvV2020Constants, &libyuv::kYvuV2020Constants}
                    : LibyuvTables{&libyuv::kYuv2020Constants, &libyuv::kYvu2020Constants};
    case VEK_COLOR_MATRIX_BT601:
    default:
        return full ? LibyuvTables{&libyuv::kYuvJPEGConstants, &libyuv::kYvuJPEGConstants}
                    : LibyuvTables{&libyuv::kYuvI601Constants, &libyuv::kYvuI601Constants};
    }
}

int i420_to(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize,
            const uint8_t **src_data, const int *src_linesize, VEK_OverlayColor color)
{
    const LibyuvTables tables = libyuv_tables(color);
    switch (dst_format) {
    case AV_PIX_FMT_RGB565LE:
        return libyuv::I420ToRGB565Matrix(src_data[0], src_linesize[0], src_data[1], src_linesize[1], src_data[2],
                                          src_linesize[2], dst_data[0], dst_linesize[0], tables.yuv, width, height);
    case AV_PIX_FMT_RGB0:
        return libyuv::I420ToARGBMatrix(src_data[0], src_linesize[0], src_data[2], src_linesize[2], src_data[1],
                                        src_linesize[1], dst_data[0], dst_linesize[0], tables.yvu, width, height);
    case AV_PIX_FMT_NV12:
        return libyuv::I420ToNV12(src_data[0], src_linesize[0], src_data[1], src_linesize[1], src_data[2],
                                  src_linesize[2], dst_data[0], dst_linesize[0], dst_data[1], dst_linesize[1], width,
                                  height);
    case AV_PIX_FMT_NV21:
        return libyuv::I420ToNV21(src_data[0], src_linesize[0], src_data[1], src_linesize[1], src_data[2],
                                  src_linesize[2], dst_data[0], dst_linesize[0], dst_data[1], dst_linesize[1], width,
                                  height);
    default:
        return -1;
    }
}

/* One semi-planar order into the other: libyuv's NV21ToNV12 exchanges the
 * two bytes of every chroma pair, which serves both directions. The same
 * order is shown by reference and never reaches a converter. */
int semiplanar_exchanged(int width, int height, uint8_t **dst_data, int *dst_linesize, const uint8_t **src_data,
                         const int *src_linesize)
{
    return libyuv::NV21ToNV12(src_data[0], src_linesize[0], src_data[1], src_linesize[1], dst_data[0],
                              dst_linesize[0], dst_data[1], dst_linesize[1], width, height);
}

/* Into 4:2:0 the destination's planes 1 and 2 are taken as U and V; a caller
 * that wants V first hands them over exchanged. */
int semiplanar_to(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize,
                       enum AVPixelFormat src_format, const uint8_t **src_data, const int *src_linesize)
{
    const bool exchanged = (src_format == AV_PIX_FMT_NV12 && dst_format == AV_PIX_FMT_NV21) ||
                           (src_format == AV_PIX_FMT_NV21 && dst_format == AV_PIX_FMT_NV12);
    if (exchanged)
        return semiplanar_exchanged(width, height, dst_data, dst_linesize, src_data, src_linesize);
    if (dst_format != AV_PIX_FMT_YUV420P)
        return -1;
    auto convert = src_format == AV_PIX_FMT_NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
    return convert(src_data[0], src_linesize[0], src_data[1], src_linesize[1], dst_data[0], dst_linesize[0],
                   dst_data[1], dst_linesize[1], dst_data[2], dst_linesize[2], width, height);
}

/* Planes a format of this converter has; 0 for the rest. */
int plane_count(enum AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return 3;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
        return 2;
    case AV_PIX_FMT_RGB565LE:
    case AV_PIX_FMT_RGB0:
        return 1;
    default:
        return 0;
    }
}

bool planes_present(int planes, const uint8_t *const *data, const int *linesize)
{
    if (!data || !linesize)
        return false;
    for (int i = 0; i < planes; ++i)
        if (!data[i])
            return false;
    return true;
}

/* libyuv walks rows from the given sizes and pointers without checking
 * them: a size it cannot take, or a table that is not there, is refused
 * here. */
bool arguments_usable(int width, int height, enum AVPixelFormat dst_format, uint8_t *const *dst_data,
                      const int *dst_linesize, enum AVPixelFormat src_format, const uint8_t *const *src_data,
                      const int *src_linesize)
{
    if (width <= 0 || height <= 0)
        return false;
    return planes_present(plane_count(dst_format), dst_data, dst_linesize) &&
           planes_present(plane_count(src_format), src_data, src_linesize);
}

}  // namespace

int image_convert_with_color(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data,
                             int *dst_linesize, enum AVPixelFormat src_format, const uint8_t **src_data,
                             const int *src_linesize, VEK_OverlayColor src_color)
{
    if (!arguments_usable(width, height, dst_format, dst_data, dst_linesize, src_format, src_data, src_linesize))
        return -1;
    switch (src_format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return i420_to(width, height, dst_format, dst_data, dst_linesize, src_data, src_linesize, src_color);
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
        return semiplanar_to(width, height, dst_format, dst_data, dst_linesize, src_format, src_data,
                                  src_linesize);
    default:
        return -1;
    }
}

/* Takes every 4:2:0 frame as BT.601 limited range, as libyuv's I420
 * converters do. */
extern "C" int vek_image_convert(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data,
                                 int *dst_linesize, enum AVPixelFormat src_format, const uint8_t **src_data,
                                 const int *src_linesize)
{
    return image_convert_with_color(width, height, dst_format, dst_data, dst_linesize, src_format, src_data,
                                    src_linesize, VEK_OverlayColor{VEK_COLOR_MATRIX_BT601, false});
}
