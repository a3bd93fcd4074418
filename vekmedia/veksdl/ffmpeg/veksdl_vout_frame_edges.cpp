// SPDX-License-Identifier: Apache-2.0
/* What lies around a frame's planes: the room its buffers show past them,
 * and copies of it that have room and repeat its edges. */
#include "veksdl/ffmpeg/veksdl_vout_frame_edges_internal.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
}

#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace {

bool inside(const AVBufferRef *buffer, uintptr_t first, uintptr_t end)
{
    if (!buffer)
        return false;
    const uintptr_t start = (uintptr_t)buffer->data;
    return start <= first && end <= start + buffer->size;
}

bool inside_a_buffer(const AVFrame *frame, uintptr_t first, uintptr_t end)
{
    for (const AVBufferRef *buffer : frame->buf)
        if (inside(buffer, first, end))
            return true;
    for (int i = 0; i < frame->nb_extended_buf; ++i)
        if (inside(frame->extended_buf[i], first, end))
            return true;
    return false;
}

/* The first byte of the plane and the byte after its last row's last
 * pixel, in either direction of its line size. */
void plane_extent(const AVFrame *frame, int plane, int rows, int row_bytes, uintptr_t *first, uintptr_t *end)
{
    const uintptr_t start = (uintptr_t)frame->data[plane];
    const intptr_t last_row = (intptr_t)(rows - 1) * frame->linesize[plane];
    *first = last_row < 0 ? start + last_row : start;
    *end = (last_row < 0 ? start : start + last_row) + (uintptr_t)row_bytes;
}

/* A frame kept from an earlier call, when it has the geometry wanted. */
int obtain_frame(AVFrame **slot, AVPixelFormat format, int width, int height)
{
    AVFrame *frame = *slot;
    if (frame && frame->format == format && frame->width == width && frame->height == height)
        return 0;
    av_frame_free(slot);
    frame = av_frame_alloc();
    if (!frame)
        return AVERROR(ENOMEM);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    const int ret = av_frame_get_buffer(frame, 0);
    if (ret < 0) {
        av_frame_free(&frame);
        return ret;
    }
    *slot = frame;
    return 0;
}

}  // namespace

int vek_plane_rows(const AVPixFmtDescriptor *desc, int plane, int height)
{
    const bool chroma = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (plane == 1 || plane == 2);
    return chroma ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
}

bool vek_frame_has_room(const AVFrame *frame, int room)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    int row_bytes[4] = {};
    if (!desc || av_image_fill_linesizes(row_bytes, (AVPixelFormat)frame->format, frame->width) < 0)
        return false;
    const int planes = av_pix_fmt_count_planes((AVPixelFormat)frame->format);
    for (int p = 0; p < planes; ++p) {
        uintptr_t first = 0, end = 0;
        plane_extent(frame, p, vek_plane_rows(desc, p, frame->height), row_bytes[p], &first, &end);
        if (!inside_a_buffer(frame, first, end + (uintptr_t)room))
            return false;
    }
    return true;
}

bool vek_has_whole_pixels(const AVPixFmtDescriptor *desc)
{
    return (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
           !(desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER));
}

void vek_repeat_last_pixel(AVFrame *frame, int width)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    if (!desc || !vek_has_whole_pixels(desc) || width <= 0)
        return;
    bool done[4] = {};
    for (int c = 0; c < desc->nb_components; ++c) {
        const int plane = desc->comp[c].plane, step = desc->comp[c].step;
        if (done[plane] || step <= 0)
            continue;
        done[plane] = true;
        const int rows = vek_plane_rows(desc, plane, frame->height);
        for (int y = 0; y < rows; ++y) {
            uint8_t *row = frame->data[plane] + (ptrdiff_t)y * frame->linesize[plane];
            const uint8_t *last = row + (ptrdiff_t)(width - 1) * step;
            for (int at = width * step; at + step <= frame->linesize[plane]; at += step)
                memcpy(row + at, last, (size_t)step);
        }
    }
}

int vek_copy_frame(AVFrame **copy, const AVFrame *frame)
{
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    const int ret = obtain_frame(copy, format, frame->width + 2, frame->height);
    if (ret < 0)
        return ret;
    AVFrame *into = *copy;
    av_image_copy(into->data, into->linesize, (const uint8_t **)frame->data, frame->linesize, format, frame->width,
                  frame->height);
    return 0;
}

namespace {

/* av_write_image_line2 ORs samples of up to 8 bits into what the byte
 * holds: their bits are cleared first. */
void clear_samples(AVFrame *frame, const AVPixFmtDescriptor *desc, int c, int x, int n, int y)
{
    const AVComponentDescriptor comp = desc->comp[c];
    const unsigned mask = (1u << comp.depth) - 1;
    uint8_t *row = frame->data[comp.plane] + (ptrdiff_t)y * frame->linesize[comp.plane];
    for (int i = x; i < x + n; ++i) {
        if (desc->flags & AV_PIX_FMT_FLAG_BITSTREAM) {
            const int skip = i * comp.step + comp.offset;
            row[skip >> 3] &= (uint8_t)~(mask << (8 - comp.depth - (skip & 7)));
        } else if (comp.shift + comp.depth <= 8) {
            row[i * comp.step + comp.offset + ((desc->flags & AV_PIX_FMT_FLAG_BE) ? 1 : 0)] &=
                (uint8_t)~(mask << comp.shift);
        }
    }
}

/* The last sample of every row of component c repeated through the columns
 * from the frame's width to `width`, in the component's own units. */
void extend_columns(AVFrame *copy, const AVPixFmtDescriptor *desc, int c, int from, int to, int rows)
{
    const bool chroma = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
    const int shift = chroma ? desc->log2_chroma_w : 0;
    const int first = AV_CEIL_RSHIFT(from, shift), end = AV_CEIL_RSHIFT(to, shift);
    const int plane_height = chroma ? AV_CEIL_RSHIFT(rows, desc->log2_chroma_h) : rows;
    if (end <= first)
        return;
    uint16_t last = 0;
    uint16_t line[64];
    for (int y = 0; y < plane_height; ++y) {
        av_read_image_line2(&last, (const uint8_t **)copy->data, copy->linesize, desc, first - 1, y, c, 1, 0, 2);
        for (int x = first; x < end; x += 64) {
            const int n = std::min(64, end - x);
            std::fill(line, line + n, last);
            clear_samples(copy, desc, c, x, n, y);
            av_write_image_line2(line, copy->data, copy->linesize, desc, x, y, c, n, 2);
        }
    }
}

}  // namespace

namespace {

/* The planes of frame from column x and row y on, both multiples of 16, so
 * that every plane's part starts at a whole byte, sample and chroma pair. A
 * palette stays where it is. */
void part_planes(const AVFrame *frame, const AVPixFmtDescriptor *desc, int x, int y, const uint8_t *planes[4])
{
    int skipped[4] = {};
    if (x > 0)
        av_image_fill_linesizes(skipped, (AVPixelFormat)frame->format, x);
    const int count = av_pix_fmt_count_planes((AVPixelFormat)frame->format);
    for (int p = 0; p < 4; ++p) {
        planes[p] = frame->data[p];
        if (p < count && planes[p])
            planes[p] += (ptrdiff_t)vek_plane_rows(desc, p, y) * frame->linesize[p] + skipped[p];
    }
}

/* The bytes of a pixel of the plane where repeating them repeats the
 * pixel: every component in it steps by them, in whole bytes, with one
 * subsampling (not packed 4:2:2, whose pairs share chroma). 0 otherwise. */
int whole_pixel_bytes(const AVPixFmtDescriptor *desc, int plane, bool *chroma)
{
    if (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL))
        return 0;
    int step = 0;
    for (int c = 0; c < desc->nb_components; ++c) {
        if (desc->comp[c].plane != plane)
            continue;
        const bool sub = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
        if (step && (desc->comp[c].step != step || sub != *chroma))
            return 0;
        step = desc->comp[c].step;
        *chroma = sub;
    }
    return step > 0 ? step : 0;
}

/* Copies of one pixel of `step` bytes; a size the compiler knows keeps
 * each copy a store, not a call. */
template <int kStep>
void repeat_bytes_of(uint8_t *at, const uint8_t *pixel, int count)
{
    for (int i = 0; i < count; ++i)
        memcpy(at + (ptrdiff_t)i * kStep, pixel, kStep);
}

void repeat_bytes(uint8_t *at, const uint8_t *pixel, int step, int count)
{
    switch (step) {
    case 1:
        memset(at, *pixel, (size_t)count);
        return;
    case 2:
        return repeat_bytes_of<2>(at, pixel, count);
    case 3:
        return repeat_bytes_of<3>(at, pixel, count);
    case 4:
        return repeat_bytes_of<4>(at, pixel, count);
    case 6:
        return repeat_bytes_of<6>(at, pixel, count);
    case 8:
        return repeat_bytes_of<8>(at, pixel, count);
    default:
        for (int i = 0; i < count; ++i)
            memcpy(at + (ptrdiff_t)i * step, pixel, (size_t)step);
    }
}

/* The last pixel of every row of the plane repeated through the columns
 * from `from` to `to` (frame columns), whole bytes at a time. */
void repeat_pixel_bytes(AVFrame *copy, const AVPixFmtDescriptor *desc, int plane, int from, int to, int rows)
{
    bool chroma = false;
    const int step = whole_pixel_bytes(desc, plane, &chroma);
    const int shift = chroma ? desc->log2_chroma_w : 0;
    const int first = AV_CEIL_RSHIFT(from, shift), end = AV_CEIL_RSHIFT(to, shift);
    for (int y = 0; y < vek_plane_rows(desc, plane, rows); ++y) {
        uint8_t *row = copy->data[plane] + (ptrdiff_t)y * copy->linesize[plane];
        if (end > first)
            repeat_bytes(row + (ptrdiff_t)first * step, row + (ptrdiff_t)(first - 1) * step, step, end - first);
    }
}

}  // namespace

int vek_extend_frame(AVFrame **copy, const AVFrame *frame, int x, int y, int width, int height)
{
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const int part_width = frame->width - x, part_height = frame->height - y;
    if (!desc || x < 0 || y < 0 || ((x | y) & 15) || part_width <= 0 || part_height <= 0 || width < part_width ||
        height < part_height)
        return AVERROR(EINVAL);
    const int ret = obtain_frame(copy, format, width, height);
    if (ret < 0)
        return ret;
    AVFrame *into = *copy;
    const uint8_t *planes[4] = {};
    part_planes(frame, desc, x, y, planes);
    av_image_copy(into->data, into->linesize, planes, frame->linesize, format, part_width, part_height);
    /* Whole pixels are copied as bytes, for speed; the rest sample by
     * sample. */
    bool chroma = false;
    for (int c = 0; c < desc->nb_components; ++c)
        if (!whole_pixel_bytes(desc, desc->comp[c].plane, &chroma))
            extend_columns(into, desc, c, part_width, width, part_height);
    const int count = av_pix_fmt_count_planes(format);
    for (int p = 0; p < count; ++p) {
        if (whole_pixel_bytes(desc, p, &chroma))
            repeat_pixel_bytes(into, desc, p, part_width, width, part_height);
        const int filled = vek_plane_rows(desc, p, part_height), rows = vek_plane_rows(desc, p, height);
        const uint8_t *last = into->data[p] + (ptrdiff_t)(filled - 1) * into->linesize[p];
        for (int r = filled; r < rows; ++r)
            memcpy(into->data[p] + (ptrdiff_t)r * into->linesize[p], last, (size_t)into->linesize[p]);
    }
    return 0;
}

int vek_obtain_roomy_frame(AVFrame **frame, AVPixelFormat format, int width, int rows)
{
    return obtain_frame(frame, format, FFALIGN(width, 16), rows);
}
