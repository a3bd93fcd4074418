// SPDX-License-Identifier: Apache-2.0
// NV12 and NV21 pictures on a real GL driver: drawn from the decoder's own
// semi-planar planes, they give the colours of the I420 picture of the same
// frame, at odd sizes, one line high, with padded rows and with pictures the
// caller made.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <libyuv/convert.h>

#include <string>
#include <vector>

#include "gles2/gles2_test_util.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"

namespace {

// Linear filtering of one two-channel texture and of two one-channel ones
// may round differently by a step.
constexpr int kTolerance = 2;

struct Lcg {
    uint32_t state;
    uint8_t next() { return (uint8_t)(32 + ((state = state * 1664525u + 1013904223u) >> 24) % 192); }
};

// A semi-planar frame as a decoder gives it (rows padded to align bytes),
// every sample of its rows random, chroma rows included the last
// half-covered one.
FramePtr make_semiplanar_frame(AVPixelFormat format, int width, int height, int align, AVColorSpace space,
                               AVColorRange range)
{
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = space;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), align) < 0)
        return nullptr;
    Lcg random{(uint32_t)(width * 131 + height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < frame->linesize[0]; ++x)
            frame->data[0][(size_t)y * frame->linesize[0] + x] = random.next();
    for (int y = 0; y < (height + 1) / 2; ++y)
        for (int x = 0; x < frame->linesize[1]; ++x)
            frame->data[1][(size_t)y * frame->linesize[1] + x] = random.next();
    return frame;
}

// The same samples as planar 4:2:0, with the frame's tags.
FramePtr planar_of(const AVFrame *semiplanar)
{
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = semiplanar->width;
    frame->height = semiplanar->height;
    frame->colorspace = semiplanar->colorspace;
    frame->color_range = semiplanar->color_range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    auto convert = semiplanar->format == AV_PIX_FMT_NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
    if (convert(semiplanar->data[0], semiplanar->linesize[0], semiplanar->data[1], semiplanar->linesize[1],
                frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                frame->linesize[2], frame->width, frame->height) != 0)
        return nullptr;
    return frame;
}

// A semi-planar frame of the picture's own order is drawn from its planes;
// any other frame is converted into the picture's buffer first.
bool shown_by_reference(Uint32 code, const AVFrame *frame)
{
    return (code == SDL_OVERLAY_NV12 && frame->format == AV_PIX_FMT_NV12) ||
           (code == SDL_OVERLAY_NV21 && frame->format == AV_PIX_FMT_NV21);
}

class SemiPlanarGl : public GlFixture {
protected:
    // The frame filled into a picture of the code and drawn once.
    std::vector<Rgba> draw_frame(Uint32 code, const AVFrame *frame)
    {
        SDL_Vout display{};
        display.overlay_format = code;
        OverlayPtr overlay(SDL_VoutFFmpeg_CreateOverlay(frame->width, frame->height, frame->format, &display));
        EXPECT_TRUE(overlay) << log_.dump();
        if (!overlay)
            return {};
        EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame), 0) << log_.dump();
        if (shown_by_reference(code, frame)) {
            EXPECT_EQ(overlay->pixels[1], frame->data[1]) << "drawn from the frame's own planes";
        }
        RendererPtr renderer(VEK_GLES2_Renderer_create(overlay.get()));
        EXPECT_TRUE(renderer) << log_.dump();
        if (!renderer || !VEK_GLES2_Renderer_use(renderer.get()) ||
            !VEK_GLES2_Renderer_renderOverlay(renderer.get(), overlay.get()))
            return {};
        return gl_->read_all();
    }
};

::testing::AssertionResult same_pictures(const std::vector<Rgba> &got, const std::vector<Rgba> &want, int width)
{
    if (got.size() != want.size() || got.empty())
        return ::testing::AssertionFailure() << got.size() << " pixels drawn, " << want.size() << " expected";
    int off = 0;
    std::string first;
    for (size_t i = 0; i < got.size(); ++i) {
        const auto near = near_rgb(got[i], {want[i].r, want[i].g, want[i].b}, kTolerance);
        if (!near && off++ == 0)
            first = "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): " + near.message();
    }
    if (off)
        return ::testing::AssertionFailure() << off << " of " << got.size() << " pixels off; first " << first;
    return ::testing::AssertionSuccess();
}

struct SizeCase {
    int width, height;
    int align;  // of the frame's rows: padded pitches
    AVColorSpace space;
    AVColorRange range;
};

TEST_F(SemiPlanarGl, DrawsTheColoursOfTheI420PictureOfTheSameFrame)
{
    const SizeCase cases[] = {
        {64, 48, 1, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        {37, 23, 1, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
        {36, 24, 64, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
        {33, 9, 32, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
        {1, 1, 1, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        {2, 1, 16, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG},
        {17, 1, 64, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {1, 7, 1, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        {16, 720, 64, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
    };
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}) {
        for (const SizeCase &c : cases) {
            SCOPED_TRACE(std::string(format == AV_PIX_FMT_NV12 ? "NV12 " : "NV21 ") + std::to_string(c.width) + "x" +
                         std::to_string(c.height) + " rows aligned to " + std::to_string(c.align));
            open(c.width, c.height);
            FramePtr frame = make_semiplanar_frame(format, c.width, c.height, c.align, c.space, c.range);
            ASSERT_TRUE(frame);
            FramePtr planar = planar_of(frame.get());
            ASSERT_TRUE(planar);
            const Uint32 code = format == AV_PIX_FMT_NV12 ? SDL_OVERLAY_NV12 : SDL_OVERLAY_NV21;
            const std::vector<Rgba> drawn = draw_frame(code, frame.get());
            const std::vector<Rgba> want = draw_frame(SDL_OVERLAY_I420, planar.get());
            EXPECT_TRUE(same_pictures(drawn, want, c.width));
        }
    }
}

// Converted into the picture's own buffer, the other order and planar
// frames draw as their I420 picture does too.
TEST_F(SemiPlanarGl, ConvertedPicturesDrawLikeTheirI420Picture)
{
    open(37, 23);
    FramePtr nv21 = make_semiplanar_frame(AV_PIX_FMT_NV21, 37, 23, 32, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ASSERT_TRUE(nv21);
    FramePtr planar = planar_of(nv21.get());
    ASSERT_TRUE(planar);
    const std::vector<Rgba> want = draw_frame(SDL_OVERLAY_I420, planar.get());
    for (Uint32 code : {SDL_OVERLAY_NV12, SDL_OVERLAY_NV21}) {
        SCOPED_TRACE(code == SDL_OVERLAY_NV12 ? "NV12 from yuv420p" : "NV21 from yuv420p");
        EXPECT_TRUE(same_pictures(draw_frame(code, planar.get()), want, 37));
    }
    EXPECT_TRUE(same_pictures(draw_frame(SDL_OVERLAY_NV12, nv21.get()), want, 37)) << "NV12 from nv21";
}

// Pictures the caller made hold h / 2 chroma rows, as for I420: an odd last
// line takes the colour of the row above, and nothing past the rows is read.
// Chroma rows padded on their own, or to another length than the luma rows,
// line up with them; padding never shows at the right edge.
TEST_F(SemiPlanarGl, CallerPicturesDrawLikeTheirI420Picture)
{
    struct Case {
        int w, h, pitch, chroma_pitch;
    };
    const Case cases[] = {{16, 8, 16, 0}, {13, 5, 16, 0}, {13, 5, 16, 48}, {30, 6, 40, 64}, {7, 3, 8, 14}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " pitches " + std::to_string(c.pitch) + ", " +
                     std::to_string(c.chroma_pitch));
        open(c.w, c.h);
        auto i420 = make_i420(c.w, c.h, c.pitch, 0, 0, 0);
        Lcg random{77u};
        for (int p = 0; p < 3; ++p)
            for (int r = 0; r < (p ? c.h / 2 : c.h); ++r)
                for (int x = 0; x < (p ? c.pitch / 2 : c.pitch); ++x)
                    i420->row(p, r)[x] = random.next();
        // The padding columns hold white in every plane, which must not show.
        i420->fill_tail(0, c.w, 255);
        i420->fill_tail(1, (c.w + 1) / 2, 255);
        i420->fill_tail(2, (c.w + 1) / 2, 255);
        const std::vector<Rgba> want = draw_once(*i420);
        for (Uint32 code : {SDL_OVERLAY_NV12, SDL_OVERLAY_NV21}) {
            SCOPED_TRACE(code == SDL_OVERLAY_NV12 ? "NV12" : "NV21");
            auto semiplanar = make_semiplanar_of(*i420, code, c.chroma_pitch);
            EXPECT_TRUE(same_pictures(draw_once(*semiplanar), want, c.w));
        }
    }
}

}  // namespace
