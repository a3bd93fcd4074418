/* SPDX-License-Identifier: Apache-2.0 */
// Pictures and a drawing fixture for the GL layer's tests.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <array>
#include <memory>
#include <vector>

#include "support/gl_context.h"
#include "support/log_capture.h"
#include "support/yuv_colour.h"
#include "veksdl/veksdl_gles2.h"

// A picture whose planes the object owns; `overlay` points into it, so the
// object must not move while the overlay is in use.
class TestPicture {
public:
    // planes: pitch in bytes and row count of each plane in use.
    TestPicture(Uint32 format, int w, int h, std::vector<std::array<int, 2>> planes);
    TestPicture(const TestPicture &) = delete;
    TestPicture &operator=(const TestPicture &) = delete;

    SDL_VoutOverlay *get() { return &overlay_; }
    SDL_VoutOverlay &overlay() { return overlay_; }
    Uint8 *row(int plane, int r) { return pixels_[plane] + (size_t)r * pitches_[plane]; }
    void fill(int plane, Uint8 value);
    // Every byte from column byte_start to the row end, in every row.
    void fill_tail(int plane, int byte_start, Uint8 value);
    // Changes one plane's pitch, keeping each row's content from the left.
    void set_pitch(int plane, int pitch);

private:
    SDL_VoutOverlay overlay_{};
    Uint16 pitches_[8]{};
    Uint8 *pixels_[8]{};
    std::vector<std::vector<Uint8>> storage_;
    std::vector<int> rows_;
};

// I420 picture of constant Y, U, V, with rows pitch bytes long.
std::unique_ptr<TestPicture> make_i420(int w, int h, int pitch, Uint8 y, Uint8 u, Uint8 v);
// The same picture as YV12: its planes 1 and 2 exchanged.
std::unique_ptr<TestPicture> make_yv12_of(TestPicture &i420);
// The same picture as NV12 or NV21 (format): its planes 1 and 2 interleaved
// into one, in rows chroma_pitch bytes long (0: twice the I420 chroma pitch).
std::unique_ptr<TestPicture> make_semiplanar_of(TestPicture &i420, Uint32 format, int chroma_pitch = 0);
// I4AL picture of constant 10-bit samples in 16-bit little-endian words.
std::unique_ptr<TestPicture> make_i4al(int w, int h, int pitch, int y10, int u10, int v10);
// One-plane packed picture of the given bytes per pixel.
std::unique_ptr<TestPicture> make_packed(Uint32 format, int w, int h, int pitch);

// Owners for the FFmpeg frames, and the pictures made from them, that the
// drawing tests fill from.
struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct OverlayFree {
    void operator()(SDL_VoutOverlay *overlay) const { SDL_VoutFreeYUVOverlay(overlay); }
};
using OverlayPtr = std::unique_ptr<SDL_VoutOverlay, OverlayFree>;

struct RendererDeleter {
    void operator()(VEK_GLES2_Renderer *renderer) const;
};
using RendererPtr = std::unique_ptr<VEK_GLES2_Renderer, RendererDeleter>;

// A real context of the given size with the layer's GL state set, and the
// library's log captured.
class GlFixture : public ::testing::Test {
protected:
    void open(int width, int height);
    void SetUp() override { open(64, 64); }

    // Creates the renderer for the picture's format and puts it to use.
    RendererPtr renderer_for(TestPicture &picture);
    // Creates, uses and draws once; the read-back of the whole surface.
    std::vector<Rgba> draw_once(TestPicture &picture);

    std::unique_ptr<GlContext> gl_;
    LogCapture log_;
};

::testing::AssertionResult near_rgb(const Rgba &got, const std::array<int, 3> &want, int tolerance);
