// SPDX-License-Identifier: Apache-2.0
// What each renderer kind really draws: pictures uploaded to a real GL driver
// and read back with glReadPixels. The surface matches the picture's size, so
// every fragment samples one texel centre and the colours come out unblended.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "gles2/gles2_test_util.h"

namespace {

constexpr int kYuvTolerance = 2;

class DrawGl : public GlFixture {};

int count_pixels_like(const std::vector<Rgba> &pixels, const std::array<int, 3> &colour, int tolerance)
{
    int n = 0;
    for (const Rgba &p : pixels)
        n += near_rgb(p, colour, tolerance) ? 1 : 0;
    return n;
}

TEST_F(DrawGl, Yv12ShowsTheSameColoursAsI420)
{
    open(8, 8);
    auto i420 = make_i420(8, 8, 8, 120, 0, 0);
    // Chroma differs per 2 x 2 block and U differs from V, so an exchange of
    // the chroma planes would show.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            i420->row(1, r)[c] = (Uint8)(40 + 50 * c);
            i420->row(2, r)[c] = (Uint8)(220 - 40 * r);
        }
    auto yv12 = make_yv12_of(*i420);

    const std::vector<Rgba> from_i420 = draw_once(*i420);
    const std::vector<Rgba> from_yv12 = draw_once(*yv12);
    ASSERT_EQ(from_i420.size(), 64u);
    ASSERT_EQ(from_yv12.size(), 64u);
    for (size_t i = 0; i < from_i420.size(); ++i)
        EXPECT_TRUE(near_rgb(from_yv12[i], {from_i420[i].r, from_i420[i].g, from_i420[i].b}, 0)) << "pixel " << i;
    EXPECT_FALSE(near_rgb(from_i420[0], {from_i420[63].r, from_i420[63].g, from_i420[63].b}, 8))
        << "the picture is not uniform";
}

// Untagged pictures: BT.601 below 720 lines, BT.709 from 720 lines on, both
// limited range. One renderer draws both heights in turn, so the matrix must
// follow each picture, not the first one.
TEST_F(DrawGl, PlanarYuvFollowsTheColourOfEachPicture)
{
    struct Case {
        Uint8 y, u, v;
    };
    const Case cases[] = {
        {16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {126, 200, 128},
        {126, 128, 200}, {81, 90, 240},  {145, 54, 34},   {41, 240, 110},
    };
    constexpr int kW = 8;
    open(kW, 720);
    auto first = make_i420(kW, 8, kW, 0, 0, 0);
    RendererPtr renderer = renderer_for(*first);
    ASSERT_TRUE(renderer);
    for (const Case &c : cases) {
        for (int h : {8, 720, 8}) {
            SCOPED_TRACE(testing::Message() << "Y " << (int)c.y << " U " << (int)c.u << " V " << (int)c.v << " height "
                                            << h);
            auto picture = make_i420(kW, h, kW, c.y, c.u, c.v);
            ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
            const std::vector<Rgba> pixels = gl_->read_all();
            const std::array<int, 3> want = yuv_to_rgb8(untagged_colour(h), c.y, c.u, c.v);
            EXPECT_EQ(count_pixels_like(pixels, want, kYuvTolerance), kW * 720)
                << near_rgb(pixels[27], want, kYuvTolerance).message();
            EXPECT_EQ(pixels[27].a, 255);
        }
    }
}

// The matrix goes to GL when the picture's colour changes, not every frame.
TEST_F(DrawGl, TheMatrixIsLoadedOnlyWhenTheColourChanges)
{
    open(8, 8);
    auto sd = make_i420(8, 8, 8, 126, 128, 128);
    auto hd = make_i420(8, 720, 8, 126, 128, 128);
    RendererPtr renderer = renderer_for(*sd);
    ASSERT_TRUE(renderer);
    const GLint location = glGetUniformLocation(renderer->program, "um3_ColorConversion");
    auto loaded = [&] {
        GLfloat m[9] = {};
        glGetUniformfv(renderer->program, location, m);
        return m[6];  // V into R: 1.596 for BT.601, 1.793 for BT.709
    };
    EXPECT_FLOAT_EQ(loaded(), 1.793f) << "BT.709 after use";
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), sd->get()));
    EXPECT_FLOAT_EQ(loaded(), 1.596f);

    // A matrix written behind the renderer's back stays while the colour does.
    const GLfloat marker[9] = {0, 0, 0, 0, 0, 0, 9.0f, 0, 0};
    glUniformMatrix3fv(location, 1, GL_FALSE, marker);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), sd->get()));
    EXPECT_FLOAT_EQ(loaded(), 9.0f) << "loaded again for an unchanged colour";
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), hd->get()));
    EXPECT_FLOAT_EQ(loaded(), 1.793f);
}

// The matrix is uploaded column-major: U moves blue (up) and green (down) but
// not red; V moves red (up) and green (down) but not blue.
TEST_F(DrawGl, ChromaMovesTheChannelsTheMatrixNames)
{
    open(4, 4);
    auto grey = make_i420(4, 4, 4, 126, 128, 128);
    auto more_u = make_i420(4, 4, 4, 126, 180, 128);
    auto more_v = make_i420(4, 4, 4, 126, 128, 180);
    const Rgba g = draw_once(*grey)[5];
    const Rgba u = draw_once(*more_u)[5];
    const Rgba v = draw_once(*more_v)[5];

    EXPECT_GT(u.b, g.b + 40);
    EXPECT_LT(u.g, g.g);
    EXPECT_NEAR(u.r, g.r, 1);
    EXPECT_GT(v.r, g.r + 40);
    EXPECT_LT(v.g, g.g);
    EXPECT_NEAR(v.b, g.b, 1);
}

TEST_F(DrawGl, TenBitSamplesAreRebuiltFromLowAndHighBytes)
{
    open(8, 4);
    struct Case {
        int y, u, v;
    };
    // Each has a high byte that matters: the low byte alone gives other colours.
    const Case cases[] = {{500, 300, 700}, {940, 512, 512}, {64, 512, 512}, {300, 800, 200}, {700, 260, 900}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " U " << c.u << " V " << c.v);
        // Rows of 10 samples for 8 visible ones; the padding words are loud.
        auto picture = make_i4al(8, 4, 20, c.y, c.u, c.v);
        for (int plane = 0; plane < 3; ++plane)
            picture->fill_tail(plane, 16, 0xff);
        const std::array<int, 3> want = yuv_to_rgb8(untagged_colour(4), c.y, c.u, c.v, 1023.0);
        const std::vector<Rgba> pixels = draw_once(*picture);
        ASSERT_EQ(pixels.size(), 32u);
        EXPECT_EQ(count_pixels_like(pixels, want, kYuvTolerance), 32)
            << near_rgb(pixels[0], want, kYuvTolerance).message();
    }
}

TEST_F(DrawGl, Rgb565WordsComeOutAsTheirChannels)
{
    const Uint16 words[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x52AA, 0x8410, 0x3A6C};
    constexpr int kW = 4, kH = 2;
    open(kW, kH);
    auto picture = make_packed(SDL_OVERLAY_RV16, kW, kH, kW * 2);
    for (int i = 0; i < kW * kH; ++i)
        memcpy(picture->row(0, i / kW) + 2 * (i % kW), &words[i], 2);

    const std::vector<Rgba> pixels = draw_once(*picture);
    ASSERT_EQ(pixels.size(), (size_t)(kW * kH));
    for (int i = 0; i < kW * kH; ++i) {
        const int r5 = words[i] >> 11, g6 = (words[i] >> 5) & 63, b5 = words[i] & 31;
        const std::array<int, 3> want = {(r5 * 255 + 15) / 31, (g6 * 255 + 31) / 63, (b5 * 255 + 15) / 31};
        EXPECT_TRUE(near_rgb(pixels[i], want, 1)) << "word " << std::hex << words[i];
    }
}

// Rows whose pitch is not a whole number of pixels still line up: each row of
// the texture starts at its own row in memory, and the leftover bytes and the
// padding pixels never show.
TEST_F(DrawGl, Rgb888RowsWithAnyPitchLineUp)
{
    constexpr int kW = 5, kH = 4;
    for (int pitch : {15, 16, 17, 20, 22, 23}) {
        SCOPED_TRACE(testing::Message() << "pitch " << pitch);
        open(kW, kH);
        auto picture = make_packed(SDL_OVERLAY_RV24, kW, kH, pitch);
        picture->fill(0, 0xee);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                Uint8 *p = picture->row(0, y) + 3 * x;
                p[0] = (Uint8)(10 + 40 * x);
                p[1] = (Uint8)(20 + 50 * y);
                p[2] = (Uint8)(5 + 30 * x + 20 * y);
            }
        const std::vector<Rgba> pixels = draw_once(*picture);
        ASSERT_EQ(pixels.size(), (size_t)(kW * kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_TRUE(near_rgb(pixels[y * kW + x], {10 + 40 * x, 20 + 50 * y, 5 + 30 * x + 20 * y}, 1))
                    << "x " << x << " y " << y;
    }
}

TEST_F(DrawGl, Rgbx8888IgnoresTheFourthByte)
{
    constexpr int kW = 4, kH = 2;
    open(kW, kH);
    auto picture = make_packed(SDL_OVERLAY_RV32, kW, kH, kW * 4);
    const Uint8 unused[] = {0x00, 0x7f, 0xff, 0x01, 0x80, 0x10, 0xfe, 0x42};
    for (int i = 0; i < kW * kH; ++i) {
        Uint8 *p = picture->row(0, i / kW) + 4 * (i % kW);
        p[0] = (Uint8)(30 * i);
        p[1] = (Uint8)(250 - 30 * i);
        p[2] = (Uint8)(90 + 20 * i);
        p[3] = unused[i];
    }
    const std::vector<Rgba> pixels = draw_once(*picture);
    ASSERT_EQ(pixels.size(), (size_t)(kW * kH));
    for (int i = 0; i < kW * kH; ++i) {
        EXPECT_TRUE(near_rgb(pixels[i], {30 * i, 250 - 30 * i, 90 + 20 * i}, 0)) << "pixel " << i;
        EXPECT_EQ(pixels[i].a, 255) << "pixel " << i;
    }
}

TEST_F(DrawGl, PaddedRowsNeverShowTheirPadding)
{
    constexpr int kW = 1270, kH = 8;
    constexpr Uint16 kBlue = 0x001F, kMagenta = 0xF81F;
    open(kW, kH);
    auto picture = make_packed(SDL_OVERLAY_RV16, kW, kH, 2560);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 1280; ++x)
            memcpy(picture->row(0, y) + 2 * x, x < kW ? &kBlue : &kMagenta, 2);
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    log_.clear();

    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    EXPECT_EQ(renderer->texcoords[2], 0.9921875f);
    EXPECT_EQ(count_pixels_like(gl_->read_all(), {0, 0, 255}, 0), kW * kH) << "padding or gaps show";

    // Same picture in longer rows: the crop must follow the new buffer width.
    picture->set_pitch(0, 2592);
    for (int y = 0; y < kH; ++y)
        for (int x = kW; x < 1296; ++x)
            memcpy(picture->row(0, y) + 2 * x, &kMagenta, 2);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    EXPECT_FLOAT_EQ(renderer->texcoords[2], 1270.0f / 1296.0f);
    EXPECT_EQ(renderer->buffer_width, 1296);
    EXPECT_EQ(count_pixels_like(gl_->read_all(), {0, 0, 255}, 0), kW * kH) << "padding or gaps show";

    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    EXPECT_EQ(log_.count_exact("VEK_GLES2_Renderer_TexCoords_cropRight\n"), 2) << log_.dump();
}

TEST_F(DrawGl, PaddedLumaRowsNeverShowTheirPadding)
{
    constexpr int kW = 1270, kH = 8;
    open(kW, kH);
    auto picture = make_i420(kW, kH, 1280, 16, 128, 128);
    picture->fill_tail(0, kW, 255);
    const std::vector<Rgba> pixels = draw_once(*picture);
    EXPECT_EQ(count_pixels_like(pixels, {0, 0, 0}, kYuvTolerance), kW * kH);
}

TEST_F(DrawGl, FitLetterboxesAWidePicture)
{
    open(64, 64);
    auto picture = make_packed(SDL_OVERLAY_RV32, 64, 32, 256);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            picture->row(0, y)[4 * x] = 255;
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    VEK_GLES2_Renderer_setGravity(renderer.get(), VEK_GLES2_GRAVITY_FIT, 64, 64);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));

    for (int y : {0, 15, 48, 63})
        EXPECT_TRUE(near_rgb(gl_->pixel(32, y), {0, 0, 0}, 0)) << "bar row " << y;
    for (int y : {16, 31, 47})
        for (int x : {0, 63})
            EXPECT_TRUE(near_rgb(gl_->pixel(x, y), {255, 0, 0}, 0)) << "picture x " << x << " y " << y;
}

}  // namespace

namespace {

// A 4:2:0 picture whose chroma rows are padded on their own, as
// av_frame_get_buffer lays out 130 pixels at 64-byte alignment: luma rows of
// 192 bytes, chroma rows of 128 (not 96). U rises by one a column, so a
// chroma plane sampled with the luma plane's crop comes out shifted.
TEST_F(DrawGl, ChromaRowsPaddedOnTheirOwnLineUp)
{
    constexpr int kW = 130, kH = 4, kLumaPitch = 192, kChromaPitch = 128;
    open(kW, kH);
    auto picture = std::make_unique<TestPicture>(
        SDL_OVERLAY_I420, kW, kH,
        std::vector<std::array<int, 2>>{{kLumaPitch, kH}, {kChromaPitch, kH / 2}, {kChromaPitch, kH / 2}});
    picture->fill(0, 160);
    picture->fill_tail(0, kW, 16);
    picture->fill(1, 255);
    picture->fill(2, 128);
    for (int r = 0; r < kH / 2; ++r)
        for (int c = 0; c < kW / 2; ++c)
            picture->row(1, r)[c] = (Uint8)(80 + c);

    const std::vector<Rgba> pixels = draw_once(*picture);
    ASSERT_EQ(pixels.size(), (size_t)(kW * kH));
    for (int x = 0; x < kW; ++x) {
        // Linear filtering between chroma samples, held at the first and last.
        const double u = std::clamp(79.5 + 0.5 * x, 80.0, 80.0 + kW / 2 - 1);
        const std::array<int, 3> want = yuv_to_rgb8(untagged_colour(kH), 160, u, 128);
        EXPECT_TRUE(near_rgb(pixels[(size_t)kW + x], want, 3)) << "column " << x;
    }
}

// Scaled up, linear filtering must not blend the first padding column into
// the last visible one: the last visible column keeps its own colour right up
// to the edge.
TEST_F(DrawGl, ScaledUpPicturesNeverBlendInTheirPadding)
{
    struct Case {
        const char *what;
        Uint32 format;
    };
    const Case cases[] = {{"RV32", SDL_OVERLAY_RV32}, {"I420", SDL_OVERLAY_I420}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open(64, 16);
        constexpr int kW = 4, kH = 2;
        std::unique_ptr<TestPicture> picture;
        std::array<int, 3> want{};
        if (c.format == SDL_OVERLAY_RV32) {
            picture = make_packed(SDL_OVERLAY_RV32, kW, kH, 8 * 4);
            picture->fill(0, 0xff);  // padding white
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    Uint8 *p = picture->row(0, y) + 4 * x;
                    p[0] = 200, p[1] = 0, p[2] = 0;
                }
            want = {200, 0, 0};
        } else {
            picture = make_i420(kW, kH, 8, 60, 128, 128);
            picture->fill_tail(0, kW, 235);
            picture->fill_tail(1, kW / 2, 240);
            picture->fill_tail(2, kW / 2, 16);
            want = yuv_to_rgb8(untagged_colour(kH), 60, 128, 128);
        }
        const std::vector<Rgba> pixels = draw_once(*picture);
        ASSERT_EQ(pixels.size(), 64u * 16u);
        for (int y : {0, 8, 15})
            for (int x : {56, 60, 63})
                EXPECT_TRUE(near_rgb(pixels[(size_t)y * 64 + x], want, 2)) << "x " << x << " y " << y;
    }
}

}  // namespace

namespace {

// The last visible column of every plane stands in for the first padding
// column, in every texel layout and for chroma planes of odd widths, so a
// picture drawn eight times wider keeps its own colours up to its right edge
// whatever the padding holds. A tall picture checks the rows far down too.
TEST_F(DrawGl, TheRightEdgeKeepsItsColourInEveryLayout)
{
    struct Case {
        const char *what;
        Uint32 format;
        int w, h, pitch;
    };
    const Case cases[] = {
        {"RV16", SDL_OVERLAY_RV16, 3, 4, 16},       {"RV24 pitch not whole pixels", SDL_OVERLAY_RV24, 3, 4, 14},
        {"RV32 tall", SDL_OVERLAY_RV32, 2, 1100, 16}, {"I420 odd width", SDL_OVERLAY_I420, 5, 4, 8},
        {"I4AL", SDL_OVERLAY_I4AL, 3, 4, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int kScale = 8;
        const int out_w = c.w * kScale;
        open(out_w, c.h);
        std::unique_ptr<TestPicture> picture;
        std::array<int, 3> want{};
        switch (c.format) {
        case SDL_OVERLAY_RV16: {
            constexpr Uint16 kGreen = 0x07E0, kWhite = 0xFFFF;
            picture = make_packed(c.format, c.w, c.h, c.pitch);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.pitch / 2; ++x)
                    memcpy(picture->row(0, y) + 2 * x, x < c.w ? &kGreen : &kWhite, 2);
            want = {0, 255, 0};
            break;
        }
        case SDL_OVERLAY_RV24:
        case SDL_OVERLAY_RV32: {
            const int bpp = c.format == SDL_OVERLAY_RV24 ? 3 : 4;
            picture = make_packed(c.format, c.w, c.h, c.pitch);
            picture->fill(0, 0xff);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    Uint8 *p = picture->row(0, y) + bpp * x;
                    p[0] = 20, p[1] = 40, p[2] = 200;
                }
            want = {20, 40, 200};
            break;
        }
        case SDL_OVERLAY_I420:
            picture = make_i420(c.w, c.h, c.pitch, 60, 90, 200);
            picture->fill_tail(0, c.w, 235);
            picture->fill_tail(1, (c.w + 1) / 2, 16);
            picture->fill_tail(2, (c.w + 1) / 2, 16);
            want = yuv_to_rgb8(untagged_colour(c.h), 60, 90, 200);
            break;
        default:
            picture = make_i4al(c.w, c.h, c.pitch, 300, 700, 400);
            for (int plane = 0; plane < 3; ++plane)
                picture->fill_tail(plane, 2 * c.w, 0xff);
            want = yuv_to_rgb8(untagged_colour(c.h), 300, 700, 400, 1023.0);
            break;
        }
        const std::vector<Rgba> pixels = draw_once(*picture);
        ASSERT_EQ(pixels.size(), (size_t)out_w * c.h);
        for (int y : {0, c.h / 2, c.h - 1})
            for (int x : {out_w - kScale, out_w - 2, out_w - 1})
                EXPECT_TRUE(near_rgb(pixels[(size_t)y * out_w + x], want, 2)) << "x " << x << " y " << y;
    }
}

}  // namespace
