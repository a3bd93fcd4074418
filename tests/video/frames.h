/* SPDX-License-Identifier: Apache-2.0 */
// Test material for the picture tests: real decoder-like frames made by
// FFmpeg, tightly packed images laid out like a picture's own buffer, the
// conversions the pictures must agree with, and plane comparisons.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <stdint.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "veksdl/veksdl_vout.h"

struct SwsContext;

namespace vt {

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// A frame from av_frame_get_buffer with FFmpeg's usual padding (line sizes
// above the width), every byte of its buffers filled from seed; 10-bit
// formats get valid 10-bit samples.
Frame make_frame(AVPixelFormat format, int width, int height, uint32_t seed);

// A frame whose planes sit in one buffer at the given line sizes.
Frame make_frame_with_linesizes(AVPixelFormat format, int width, int height, const int *linesizes);

// A picture-like output that only carries the wanted overlay format.
struct Display {
    SDL_Vout vout{};
    explicit Display(Uint32 code) { vout.overlay_format = code; }
};

struct OverlayFree {
    void operator()(SDL_VoutOverlay *overlay) const { SDL_VoutFreeYUVOverlay(overlay); }
};
using Overlay = std::unique_ptr<SDL_VoutOverlay, OverlayFree>;

Overlay make_overlay(Uint32 code, int width, int height, AVPixelFormat frame_format = AV_PIX_FMT_YUV420P);

// A tightly packed image (alignment 1), as a picture's own buffer is laid out.
struct Image {
    AVPixelFormat format;
    int width;
    int height;
    uint8_t *data[4] = {};
    int linesize[4] = {};
    std::shared_ptr<uint8_t> block;
};
Image make_image(AVPixelFormat format, int width, int height);

// The colours a picture gives a frame, stated apart from the library: the
// frame's samples are read by its tags (BT.601 for smpte170m, bt470bg and
// fcc, BT.709, BT.2020; full range when tagged so, for yuvj formats and for
// grey not tagged limited), untagged below 720 lines as BT.601, above as
// BT.709. A conversion keeps the colour of YUV and grey frames and makes RGB
// into full-range YUV in the untagged matrix of its size.
struct SwsColor {
    int space;  // SWS_CS_*
    bool full_range;
};
SwsColor source_color(const AVFrame *frame);
SwsColor converted_color(const AVFrame *frame);

// Tells swscale those colours for a conversion of frame into dst_format
// (nothing between two RGB layouts), as the picture's fill does.
void set_colors(SwsContext *context, const AVFrame *frame, AVPixelFormat dst_format);

// What swscale (bilinear, same size) writes for frame into image, told the
// colours above as the picture's fill tells it; false when swscale refuses
// the pair. 16-bit RGB of 4, 5 and 6 bits a sample is widened to rgb24 first
// (high bits repeated below, so full scale stays full scale), and RGB of an
// odd width has its last pixel repeated into the padding, as the fill does
// both.
bool swscale_into(const AVFrame *frame, Image &image);

// The stored row width of a picture of width w for the format's alignment.
int stored_width(Uint32 code, int width);
AVPixelFormat buffer_format(Uint32 code);

// Plane p of the picture holds, in its visible w x h part, what plane q of
// image holds (format is the layout both planes share).
::testing::AssertionResult same_visible_plane(const SDL_VoutOverlay *overlay, int p, const Image &image, int q);

// Every visible plane of the picture equals the image, with planes 1 and 2
// of the image read exchanged when v_first.
::testing::AssertionResult same_visible_planes(const SDL_VoutOverlay *overlay, const Image &image, bool v_first);

// Copies of the bytes a renderer reads from the picture: for each plane,
// pitch times its rows.
std::vector<std::vector<uint8_t>> snapshot_planes(const SDL_VoutOverlay *overlay, AVPixelFormat layout);

std::string fourcc(Uint32 code);
std::string pix_fmt_name(AVPixelFormat format);

// The fill suites run every case at each of a few picture sizes, and name
// and print their instances alike.
struct Size {
    int width;
    int height;
};
std::string size_name(const Size &size);
void PrintTo(const Size &size, std::ostream *os);

// Names an instance of a (case, size) suite from the case's code (the
// picture's format) and src (the frame's).
template <typename Case>
std::string conversion_case_name(const ::testing::TestParamInfo<std::tuple<Case, Size>> &info)
{
    const Case &c = std::get<0>(info.param);
    return fourcc(c.code) + "_from_" + pix_fmt_name(c.src) + "_" + size_name(std::get<1>(info.param));
}

// The line a picture logs when swscale, not libyuv, converts src for it.
std::string slow_line(AVPixelFormat src, Uint32 code);

// A frame of src made unreadable by spoil, which a picture of code refuses
// with line logged (null: the suite works the line out from the frame).
struct RefusedCase {
    const char *name;
    Uint32 code;
    AVPixelFormat src;
    void (*spoil)(AVFrame *frame);
    const char *line;
};

// How many references hold the frame's first buffer: 2 while a picture
// shows it by reference, 1 once the picture has let go or copied.
int ref_count(const AVFrame *frame);

}  // namespace vt
