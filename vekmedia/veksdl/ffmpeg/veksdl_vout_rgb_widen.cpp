/* Widening 16-bit packed RGB to 8 bits a component. A sample v of d bits
 * becomes v << (8 - d) | v >> (2d - 8): 0 stays 0, 2^d - 1 becomes 255, and
 * the steps in between are as even as 8 bits allow. */
#include "veksdl/ffmpeg/veksdl_vout_rgb_widen_internal.h"

#include <stddef.h>

namespace {

/* Where R, G and B lie in the 16-bit word, read in the format's byte order. */
struct LowDepthRgb {
    AVPixelFormat format;
    bool big_endian;
    int shift[3]; /* R, G, B */
    int depth[3];
};

constexpr LowDepthRgb kLowDepthRgb[] = {
    {AV_PIX_FMT_RGB565LE, false, {11, 5, 0}, {5, 6, 5}}, {AV_PIX_FMT_RGB565BE, true, {11, 5, 0}, {5, 6, 5}},
    {AV_PIX_FMT_BGR565LE, false, {0, 5, 11}, {5, 6, 5}}, {AV_PIX_FMT_BGR565BE, true, {0, 5, 11}, {5, 6, 5}},
    {AV_PIX_FMT_RGB555LE, false, {10, 5, 0}, {5, 5, 5}}, {AV_PIX_FMT_RGB555BE, true, {10, 5, 0}, {5, 5, 5}},
    {AV_PIX_FMT_BGR555LE, false, {0, 5, 10}, {5, 5, 5}}, {AV_PIX_FMT_BGR555BE, true, {0, 5, 10}, {5, 5, 5}},
    {AV_PIX_FMT_RGB444LE, false, {8, 4, 0}, {4, 4, 4}},  {AV_PIX_FMT_RGB444BE, true, {8, 4, 0}, {4, 4, 4}},
    {AV_PIX_FMT_BGR444LE, false, {0, 4, 8}, {4, 4, 4}},  {AV_PIX_FMT_BGR444BE, true, {0, 4, 8}, {4, 4, 4}},
};

const LowDepthRgb *find_low_depth_rgb(int format)
{
    for (const LowDepthRgb &row : kLowDepthRgb)
        if (row.format == format)
            return &row;
    return nullptr;
}

/* The 8-bit value of every sample of one component, chosen once per call. */
struct WideningTable {
    int shift;
    unsigned mask;
    uint8_t wide[64];
};

WideningTable widening_table(int shift, int depth)
{
    WideningTable table = {shift, (1u << depth) - 1, {}};
    for (unsigned v = 0; v <= table.mask; ++v)
        table.wide[v] = (uint8_t)((v << (8 - depth)) | (v >> (2 * depth - 8)));
    return table;
}

void widen_row(const LowDepthRgb &src_format, const WideningTable (&tables)[3], const uint8_t *src, uint8_t *dst,
               int width, int dst_step)
{
    const int high = src_format.big_endian ? 0 : 1;
    for (int x = 0; x < width; ++x, src += 2, dst += dst_step) {
        const unsigned word = (unsigned)src[high] << 8 | src[1 - high];
        for (int c = 0; c < 3; ++c)
            dst[c] = tables[c].wide[(word >> tables[c].shift) & tables[c].mask];
        if (dst_step == 4)
            dst[3] = 255;
    }
}

}  // namespace

bool vek_is_low_depth_rgb(int format)
{
    return find_low_depth_rgb(format) != nullptr;
}

int vek_widen_rgb(int width, int height, AVPixelFormat dst_format, uint8_t *dst, int dst_linesize,
                  AVPixelFormat src_format, const uint8_t *src, int src_linesize)
{
    const LowDepthRgb *packed = find_low_depth_rgb(src_format);
    const int dst_step = dst_format == AV_PIX_FMT_RGB24 ? 3 : dst_format == AV_PIX_FMT_RGB0 ? 4 : 0;
    if (!packed || !dst_step || !src || !dst || width <= 0 || height <= 0)
        return -1;
    WideningTable tables[3];
    for (int c = 0; c < 3; ++c)
        tables[c] = widening_table(packed->shift[c], packed->depth[c]);
    for (int y = 0; y < height; ++y)
        widen_row(*packed, tables, src + (ptrdiff_t)y * src_linesize, dst + (ptrdiff_t)y * dst_linesize, width,
                  dst_step);
    return 0;
}
