// SPDX-License-Identifier: Apache-2.0
// Pictures filled from real FFmpeg frames, drawn on a real GL driver and read
// back, against FFmpeg's own conversion of the same frame (swscale to RGB with
// the frame's matrix and range). The frames' chroma is constant over 16 x 16
// pixel blocks and only block interiors are compared, so the two sides'
// chroma filters do not enter; luma changes from pixel to pixel.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gles2/gles2_test_util.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"

namespace {

constexpr int kBlock = 16;
// Far enough inside a block that neither side's chroma filter (swscale's, when
// it converts an RGB frame, and GL's) reaches the next block.
constexpr int kInsideFrom = 5, kInsideTo = 10;
constexpr int kTolerance = 4;

struct ColourCase {
    const char *name;
    AVPixelFormat frame_format;
    Uint32 overlay_format;
    AVColorSpace colorspace;
    AVColorRange range;
    int width, height;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.name;
}

struct Lcg {
    uint32_t state;
    int next(int lo, int hi) { return lo + (int)((state = state * 1664525u + 1013904223u) >> 8) % (hi - lo + 1); }
};

void put_sample(AVFrame *frame, int plane, int x, int y, int value, bool ten_bit)
{
    uint8_t *row = frame->data[plane] + (size_t)y * frame->linesize[plane];
    if (ten_bit) {
        row[2 * x] = (uint8_t)(value & 0xff);
        row[2 * x + 1] = (uint8_t)(value >> 8);
    } else {
        row[x] = (uint8_t)value;
    }
}

// Luma (or, for RGB, nothing) per pixel, the rest per block.
FramePtr make_colour_frame(const ColourCase &c)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = c.frame_format;
    frame->width = c.width;
    frame->height = c.height;
    frame->colorspace = c.colorspace;
    frame->color_range = c.range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;

    Lcg block_random{12345u}, pixel_random{777u};
    const int blocks_x = c.width / kBlock, blocks_y = c.height / kBlock;
    std::vector<std::array<int, 3>> blocks((size_t)blocks_x * blocks_y);
    for (auto &b : blocks)
        b = {block_random.next(40, 216), block_random.next(40, 216), block_random.next(40, 216)};
    auto block_at = [&](int x, int y) { return blocks[(size_t)(y / kBlock) * blocks_x + x / kBlock]; };

    if (c.frame_format == AV_PIX_FMT_RGB24) {
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int i = 0; i < 3; ++i)
                    frame->data[0][(size_t)y * frame->linesize[0] + 3 * x + i] = (uint8_t)block_at(x, y)[i];
        return frame;
    }

    const bool ten_bit = c.frame_format == AV_PIX_FMT_YUV444P10LE;
    const int scale = ten_bit ? 4 : 1;
    const int chroma_shift = ten_bit ? 0 : 1;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            put_sample(frame.get(), 0, x, y, scale * pixel_random.next(20, 235), ten_bit);
    for (int y = 0; y < c.height >> chroma_shift; ++y)
        for (int x = 0; x < c.width >> chroma_shift; ++x) {
            const auto b = block_at(x << chroma_shift, y << chroma_shift);
            put_sample(frame.get(), 1, x, y, scale * b[1], ten_bit);
            put_sample(frame.get(), 2, x, y, scale * b[2], ten_bit);
        }
    return frame;
}

int sws_colorspace(AVColorSpace colorspace)
{
    switch (colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// FFmpeg's own RGB for the frame, rows from the top, 3 bytes a pixel.
std::vector<uint8_t> swscale_to_rgb(const AVFrame *frame)
{
    std::vector<uint8_t> rgb((size_t)frame->width * frame->height * 3);
    if (frame->format == AV_PIX_FMT_RGB24) {
        for (int y = 0; y < frame->height; ++y)
            memcpy(&rgb[(size_t)y * frame->width * 3], frame->data[0] + (size_t)y * frame->linesize[0],
                   (size_t)frame->width * 3);
        return rgb;
    }
    SwsContext *sws = sws_getContext(frame->width, frame->height, (AVPixelFormat)frame->format, frame->width,
                                     frame->height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    const int *coefficients = sws_getCoefficients(sws_colorspace(frame->colorspace));
    sws_setColorspaceDetails(sws, coefficients, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    uint8_t *dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int dst_linesize[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_linesize);
    sws_freeContext(sws);
    return rgb;
}

class ColourGl : public GlFixture, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourGl, DrawnPicturesMatchFfmpegsConversion)
{
    const ColourCase &c = GetParam();
    open(c.width, c.height);
    FramePtr frame = make_colour_frame(c);
    ASSERT_TRUE(frame);

    SDL_Vout display{};
    display.overlay_format = c.overlay_format;
    OverlayPtr overlay(SDL_VoutFFmpeg_CreateOverlay(c.width, c.height, c.frame_format, &display));
    ASSERT_TRUE(overlay) << log_.dump();
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0) << log_.dump();

    RendererPtr renderer(VEK_GLES2_Renderer_create(overlay.get()));
    ASSERT_TRUE(renderer) << log_.dump();
    ASSERT_TRUE(VEK_GLES2_Renderer_use(renderer.get()));
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), overlay.get()));
    const std::vector<Rgba> drawn = gl_->read_all();
    const std::vector<uint8_t> want = swscale_to_rgb(frame.get());
    ASSERT_EQ(want.size(), drawn.size() * 3);

    int compared = 0, off = 0;
    std::string first;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (x % kBlock < kInsideFrom || x % kBlock > kInsideTo || y % kBlock < kInsideFrom || y % kBlock > kInsideTo)
                continue;
            const size_t i = (size_t)y * c.width + x;
            const std::array<int, 3> expected = {want[3 * i], want[3 * i + 1], want[3 * i + 2]};
            ++compared;
            const auto near = near_rgb(drawn[i], expected, kTolerance);
            if (!near && off++ == 0)
                first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + near.message();
        }
    EXPECT_GT(compared, 0);
    EXPECT_EQ(off, 0) << off << " of " << compared << " pixels off; first " << first;
}

std::string case_name(const ::testing::TestParamInfo<ColourCase> &info)
{
    return info.param.name;
}

// Where the frame's tags and the rule for untagged pictures agree.
INSTANTIATE_TEST_SUITE_P(
    Tagged, ColourGl,
    ::testing::Values(
        ColourCase{"bt601_sd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 64, 48},
        ColourCase{"untagged_sd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_UNSPECIFIED,
                   AVCOL_RANGE_UNSPECIFIED, 64, 48},
        ColourCase{"bt709_hd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 16, 720},
        ColourCase{"rgb_converted_sd", AV_PIX_FMT_RGB24, SDL_OVERLAY_I420, AVCOL_SPC_UNSPECIFIED,
                   AVCOL_RANGE_UNSPECIFIED, 64, 48}),
    case_name);

// Where only the colour that the fill records from the frame gives the right
// picture (full range, tags that differ from the rule, RGB converted at HD
// size).
INSTANTIATE_TEST_SUITE_P(
    RecordedByTheFill, ColourGl,
    ::testing::Values(
        ColourCase{"full_range_sd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, 64,
                   48},
        ColourCase{"bt709_sd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 64, 48},
        ColourCase{"bt601_hd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 16, 720},
        ColourCase{"full_range_bt709_hd", AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 16,
                   720},
        ColourCase{"bt2020_10bit", AV_PIX_FMT_YUV444P10LE, SDL_OVERLAY_I4AL, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG,
                   64, 48},
        ColourCase{"rgb_converted_hd", AV_PIX_FMT_RGB24, SDL_OVERLAY_I420, AVCOL_SPC_UNSPECIFIED,
                   AVCOL_RANGE_UNSPECIFIED, 16, 720}),
    case_name);

}  // namespace

namespace {

class OddHeightGl : public GlFixture {};

// The chroma row under the odd last line of an FFmpeg picture is drawn: a
// picture one line high has no other, and a taller one of odd height shows
// its last line in that row's colour (mixed with the row above where linear
// filtering reaches it), not in the colour of the row above alone. Chroma
// rows alternate between two colours, so a missing or misplaced row shows.
TEST_F(OddHeightGl, TheLastHalfCoveredChromaRowIsDrawn)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {5, 1}, {3, 3}, {4, 5}, {7, 7}};
    const int kY = 120;
    auto chroma_u = [](int row) { return row % 2 ? 200 : 60; };
    auto chroma_v = [](int row) { return row % 2 ? 70 : 210; };
    for (Uint32 overlay_format : {SDL_OVERLAY_I420, SDL_OVERLAY_YV12}) {
        for (const Size &size : sizes) {
            SCOPED_TRACE(testing::Message() << (overlay_format == SDL_OVERLAY_I420 ? "I420 " : "YV12 ") << size.w
                                            << " x " << size.h);
            open(size.w, size.h);
            FramePtr frame(av_frame_alloc());
            ASSERT_TRUE(frame);
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = size.w;
            frame->height = size.h;
            ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
            const int chroma_rows = (size.h + 1) / 2;
            for (int y = 0; y < size.h; ++y)
                memset(frame->data[0] + (size_t)y * frame->linesize[0], kY, (size_t)frame->linesize[0]);
            for (int r = 0; r < chroma_rows; ++r) {
                memset(frame->data[1] + (size_t)r * frame->linesize[1], chroma_u(r), (size_t)frame->linesize[1]);
                memset(frame->data[2] + (size_t)r * frame->linesize[2], chroma_v(r), (size_t)frame->linesize[2]);
            }

            SDL_Vout display{};
            display.overlay_format = overlay_format;
            OverlayPtr overlay(SDL_VoutFFmpeg_CreateOverlay(size.w, size.h, AV_PIX_FMT_YUV420P, &display));
            ASSERT_TRUE(overlay);
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0) << log_.dump();
            RendererPtr renderer(VEK_GLES2_Renderer_create(overlay.get()));
            ASSERT_TRUE(renderer);
            ASSERT_TRUE(VEK_GLES2_Renderer_use(renderer.get()));
            ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), overlay.get()));
            const std::vector<Rgba> drawn = gl_->read_all();
            ASSERT_EQ(drawn.size(), (size_t)size.w * size.h);

            for (int y = 0; y < size.h; ++y) {
                // Where line y's centre falls among the chroma row centres.
                const double at = std::clamp((y + 0.5) / 2.0 - 0.5, 0.0, (double)(chroma_rows - 1));
                const int below = (int)at;
                const int above = std::min(below + 1, chroma_rows - 1);
                const double f = at - below;
                const double u = chroma_u(below) * (1 - f) + chroma_u(above) * f;
                const double v = chroma_v(below) * (1 - f) + chroma_v(above) * f;
                const std::array<int, 3> want = yuv_to_rgb8(untagged_colour(size.h), kY, u, v);
                for (int x = 0; x < size.w; ++x)
                    EXPECT_TRUE(near_rgb(drawn[(size_t)y * size.w + x], want, 3)) << "x " << x << " y " << y;
            }
        }
    }
}

// A picture one line high converted into the picture's own buffer (RGB to
// I420) keeps its colour too: red stays red.
TEST_F(OddHeightGl, AOneLineConvertedPictureKeepsItsColour)
{
    open(4, 1);
    FramePtr frame(av_frame_alloc());
    ASSERT_TRUE(frame);
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = 4;
    frame->height = 1;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    for (int x = 0; x < 4; ++x) {
        frame->data[0][3 * x] = 220;
        frame->data[0][3 * x + 1] = 30;
        frame->data[0][3 * x + 2] = 40;
    }
    SDL_Vout display{};
    display.overlay_format = SDL_OVERLAY_I420;
    OverlayPtr overlay(SDL_VoutFFmpeg_CreateOverlay(4, 1, AV_PIX_FMT_RGB24, &display));
    ASSERT_TRUE(overlay);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0) << log_.dump();
    RendererPtr renderer(VEK_GLES2_Renderer_create(overlay.get()));
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(VEK_GLES2_Renderer_use(renderer.get()));
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), overlay.get()));
    for (const Rgba &p : gl_->read_all())
        EXPECT_TRUE(near_rgb(p, {220, 30, 40}, 12));
}

}  // namespace
