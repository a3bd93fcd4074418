// SPDX-License-Identifier: Apache-2.0
// A decoded frame to the window and back: FFmpeg frames with padded rows fill
// pictures made by the native-window output, which draws them; what the
// window shows is read back and compared with the frame's colours.
//
// The frame is 54 x 32: three vertical bars of 18 columns, in the order
// A B C in the top half and B A C in the bottom half (so a mirrored or
// flipped picture fails), and every byte of each row past the visible width
// set to a value no bar has. The window has the picture's size, so each
// window pixel samples one texel and shown padding would be plain to see.
// Bar C has neutral chroma: the last window column samples a quarter into the
// chroma padding of the 4:2:0 formats, which then cannot tint it.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "egl/egl_test_util.h"
#include "support/log_capture.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"

namespace {

constexpr int kWidth = 54;
constexpr int kHeight = 32;
constexpr int kBar = 18;

// One bar colour in the frame's own terms: Y, U, V (8-bit) or R, G, B.
struct Sample {
    int c0, c1, c2;
};

struct Bars {
    Sample a, b, c;
};

const Bars kYuvBars = {{81, 90, 240}, {41, 240, 110}, {126, 128, 128}};
const Bars kRgbBars = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};

// The bar shown at window (or frame) pixel x, y.
const Sample &bar_at(const Bars &bars, int x, int y)
{
    const int column = x / kBar;
    if (column == 2)
        return bars.c;
    const bool top = y < kHeight / 2;
    return (column == 0) == top ? bars.a : bars.b;
}

void fill_padding(AVFrame *frame, int plane, int visible_bytes, int rows, Uint8 value)
{
    for (int y = 0; y < rows; ++y)
        memset(frame->data[plane] + (size_t)y * frame->linesize[plane] + visible_bytes, value,
               (size_t)(frame->linesize[plane] - visible_bytes));
}

void fill_yuv420p(AVFrame *frame, const Bars &bars)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame->data[0][y * frame->linesize[0] + x] = (Uint8)bar_at(bars, x, y).c0;
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = (Uint8)bar_at(bars, x * 2, y * 2).c1;
            frame->data[2][y * frame->linesize[2] + x] = (Uint8)bar_at(bars, x * 2, y * 2).c2;
        }
    fill_padding(frame, 0, kWidth, kHeight, 0xFF);
    fill_padding(frame, 1, kWidth / 2, kHeight / 2, 0x80);
    fill_padding(frame, 2, kWidth / 2, kHeight / 2, 0x80);
}

void put_le16(Uint8 *out, int value)
{
    out[0] = (Uint8)(value & 0xFF);
    out[1] = (Uint8)(value >> 8);
}

// 10-bit samples four times the 8-bit bar values.
void fill_yuv444p10le(AVFrame *frame, const Bars &bars)
{
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < kHeight; ++y) {
            Uint8 *row = frame->data[plane] + (size_t)y * frame->linesize[plane];
            for (int x = 0; x < kWidth; ++x) {
                const Sample &s = bar_at(bars, x, y);
                put_le16(row + x * 2, 4 * (plane == 0 ? s.c0 : plane == 1 ? s.c1 : s.c2));
            }
            for (int x = kWidth * 2; x + 1 < frame->linesize[plane]; x += 2)
                put_le16(row + x, 1023);
        }
    }
}

void fill_packed(AVFrame *frame, const Bars &bars, int bytes_per_pixel, const std::function<void(Uint8 *, const Sample &)> &put)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            put(frame->data[0] + (size_t)y * frame->linesize[0] + (size_t)x * bytes_per_pixel, bar_at(bars, x, y));
    fill_padding(frame, 0, kWidth * bytes_per_pixel, kHeight, 0xFF);
}

void fill_frame(AVFrame *frame, const Bars &bars)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
        fill_yuv420p(frame, bars);
        break;
    case AV_PIX_FMT_YUV444P10LE:
        fill_yuv444p10le(frame, bars);
        break;
    case AV_PIX_FMT_RGB24:
        fill_packed(frame, bars, 3, [](Uint8 *out, const Sample &s) {
            out[0] = (Uint8)s.c0;
            out[1] = (Uint8)s.c1;
            out[2] = (Uint8)s.c2;
        });
        break;
    case AV_PIX_FMT_RGB0:
        fill_packed(frame, bars, 4, [](Uint8 *out, const Sample &s) {
            out[0] = (Uint8)s.c0;
            out[1] = (Uint8)s.c1;
            out[2] = (Uint8)s.c2;
            out[3] = 0xFF;
        });
        break;
    case AV_PIX_FMT_RGB565LE:
        fill_packed(frame, bars, 2, [](Uint8 *out, const Sample &s) {
            put_le16(out, ((s.c0 >> 3) << 11) | ((s.c1 >> 2) << 5) | (s.c2 >> 3));
        });
        break;
    default:
        FAIL() << "no filler for frame format " << frame->format;
    }
}

struct Case {
    const char *name;
    Uint32 overlay_format;    // what the player asks the output for
    AVPixelFormat frame_format;
    Uint32 picture_format;    // what the picture turns out to be
    bool yuv;
    double sample_max;        // full scale of the frame's samples as the shader reads them
    int tolerance;
};

const Case kCases[] = {
    {"YV12", SDL_OVERLAY_YV12, AV_PIX_FMT_YUV420P, SDL_OVERLAY_YV12, true, 255, 4},
    {"I420", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, true, 255, 4},
    {"I4AL", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, SDL_OVERLAY_I4AL, true, 255, 4},
    {"RV16", SDL_OVERLAY_RV16, AV_PIX_FMT_RGB565LE, SDL_OVERLAY_RV16, false, 255, 1},
    {"RV24", SDL_OVERLAY_RV24, AV_PIX_FMT_RGB24, SDL_OVERLAY_RV24, false, 255, 1},
    {"RV32", SDL_OVERLAY_RV32, AV_PIX_FMT_RGB0, SDL_OVERLAY_RV32, false, 255, 1},
    {"ES2_yuv420p", SDL_OVERLAY__ES2, AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, true, 255, 4},
    {"ES2_yuv444p10le", SDL_OVERLAY__ES2, AV_PIX_FMT_YUV444P10LE, SDL_OVERLAY_I4AL, true, 255, 4},
};

Pixel expected(const Case &c, const Sample &s)
{
    if (!c.yuv)
        return Pixel{s.c0, s.c1, s.c2};
    // 10-bit frames carry four times the 8-bit values, read against 1023.
    if (c.frame_format == AV_PIX_FMT_YUV444P10LE)
        return untagged_expected(kHeight, 4.0 * s.c0, 4.0 * s.c1, 4.0 * s.c2, 1023);
    return untagged_expected(kHeight, s.c0, s.c1, s.c2, c.sample_max);
}

struct VoutDeleter {
    void operator()(SDL_Vout *vout) const { SDL_VoutFree(vout); }
};
struct OverlayDeleter {
    void operator()(SDL_VoutOverlay *overlay) const { SDL_VoutFreeYUVOverlay(overlay); }
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// A window of the picture's size, the native-window output drawing on it
// with the case's format, and a picture it made for the case's frames.
class EndToEnd : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        window_ = std::make_unique<HostWindow>(kWidth, kHeight);
        ASSERT_TRUE(window_->ok()) << window_->why();
        vout_.reset(SDL_VoutOhos_CreateForANativeWindow());
        ASSERT_TRUE(vout_);
        SDL_VoutOhos_SetNativeWindow(vout_.get(), window_->egl());
        ASSERT_EQ(SDL_VoutSetOverlayFormat(vout_.get(), GetParam().overlay_format), 0);
        overlay_.reset(SDL_Vout_CreateOverlay(kWidth, kHeight, GetParam().frame_format, vout_.get()));
        ASSERT_TRUE(overlay_) << log_.dump();
    }

    const Bars &case_bars() const { return GetParam().yuv ? kYuvBars : kRgbBars; }

    // A frame with padded rows, filled with the case's bars.
    FramePtr bars_frame() const
    {
        FramePtr frame = make_frame(GetParam().frame_format, kWidth, kHeight);
        if (frame)
            fill_frame(frame.get(), case_bars());
        return frame;
    }

    LogCapture log_;
    std::unique_ptr<HostWindow> window_;
    std::unique_ptr<SDL_Vout, VoutDeleter> vout_;
    std::unique_ptr<SDL_VoutOverlay, OverlayDeleter> overlay_;
};

}  // namespace

TEST_P(EndToEnd, FrameAppearsWithItsColoursAndWithoutPadding)
{
    const Case &c = GetParam();
    const Bars &bars = case_bars();
    EXPECT_EQ(overlay_->format, c.picture_format);

    FramePtr frame = bars_frame();
    ASSERT_TRUE(frame);
    ASSERT_GT(frame->linesize[0], av_image_get_linesize(c.frame_format, kWidth, 0))
        << "the frame's rows must carry padding";
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay_.get(), frame.get()), 0) << log_.dump();
    // The decoder may reuse its frame at once; the picture holds what it needs.
    frame.reset();
    ASSERT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), overlay_.get()), 1) << log_.dump();

    const auto image = window_->read_after(1);
    ASSERT_FALSE(image.empty());
    for (int half = 0; half < 2; ++half) {
        const int y0 = half * kHeight / 2 + 2;
        const int y1 = (half + 1) * kHeight / 2 - 2;
        for (int column = 0; column < 3; ++column) {
            const Pixel want = expected(c, bar_at(bars, column * kBar, y0));
            EXPECT_TRUE(region_is(image, kWidth, column * kBar + 2, y0, (column + 1) * kBar - 2, y1, want, c.tolerance))
                << "bar " << column << " of half " << half;
        }
        // The last visible column is the frame's, not the first padding column.
        EXPECT_TRUE(region_is(image, kWidth, kWidth - 1, y0, kWidth, y1, expected(c, bars.c), c.tolerance))
            << "right edge of half " << half;
    }
}

INSTANTIATE_TEST_SUITE_P(SixFormatsAndEs2, EndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A fill refused after a good one releases the frame the picture showed; the
// picture is then empty and the output draws nothing instead of reading the
// released planes.
TEST_P(EndToEnd, RefusedFillLeavesNothingToDraw)
{
    FramePtr good = bars_frame();
    ASSERT_TRUE(good);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay_.get(), good.get()), 0) << log_.dump();
    good.reset();
    ASSERT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), overlay_.get()), 1) << log_.dump();

    FramePtr bad = make_frame(GetParam().frame_format, kWidth, kHeight);
    ASSERT_TRUE(bad);
    bad->data[0] = nullptr;
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay_.get(), bad.get()), -1);
    log_.clear();
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), overlay_.get()), -1);
    EXPECT_EQ(log_.count_exact("func_display_overlay_l: overlay without planes"), 1) << log_.dump();
}
