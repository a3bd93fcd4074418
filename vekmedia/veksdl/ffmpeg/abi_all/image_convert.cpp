/* Same-size pixel conversions through libyuv, tried before swscale. Keeps no
 * state; any thread. Pairs not handled here return -1 and the caller falls
 * back to swscale.
 *
 * Semi-planar 4:2:0 (nv12, nv21, what hardware decoders give) into planar
 * 4:2:0 is done here rather than by swscale: FFmpeg 5.1's swscale crashes
 * writing that pair into a tightly packed buffer whenever the chroma row
 * length is not a multiple of 16 (every 720-wide picture), and libyuv takes
 * any row length. */
#include "veksdl/ffmpeg/abi_all/image_convert.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

namespace {

int i420_to(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize,
            const uint8_t **src_data, const int *src_linesize)
{
    switch (dst_format) {
    case AV_PIX_FMT_RGB565LE:
        return libyuv::I420ToRGB565(src_data[0], src_linesize[0], src_data[1], src_linesize[1], src_data[2],
                                    src_linesize[2], dst_data[0], dst_linesize[0], width, height);
    case AV_PIX_FMT_RGB0:
        /* libyuv's ABGR lies in memory as R, G, B, A: the layout of rgb0. */
        return libyuv::I420ToABGR(src_data[0], src_linesize[0], src_data[1], src_linesize[1], src_data[2],
                                  src_linesize[2], dst_data[0], dst_linesize[0], width, height);
    default:
        return -1;
    }
}

/* The destination's planes 1 and 2 are taken as U and V; a caller that wants
 * V first hands them over exchanged. */
int semiplanar_to_i420(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize,
                       enum AVPixelFormat src_format, const uint8_t **src_data, const int *src_linesize)
{
    if (dst_format != AV_PIX_FMT_YUV420P)
        return -1;
    auto convert = src_format == AV_PIX_FMT_NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
    return convert(src_data[0], src_linesize[0], src_data[1], src_linesize[1], dst_data[0], dst_linesize[0],
                   dst_data[1], dst_linesize[1], dst_data[2], dst_linesize[2], width, height);
}

}  // namespace

extern "C" int vek_image_convert(int width, int height, enum AVPixelFormat dst_format, uint8_t **dst_data,
                                 int *dst_linesize, enum AVPixelFormat src_format, const uint8_t **src_data,
                                 const int *src_linesize)
{
    switch (src_format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return i420_to(width, height, dst_format, dst_data, dst_linesize, src_data, src_linesize);
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
        return semiplanar_to_i420(width, height, dst_format, dst_data, dst_linesize, src_format, src_data,
                                  src_linesize);
    default:
        return -1;
    }
}
