// The colour a fill records for the renderers (private to the library: this
// binary compiles the picture code in), and that conversion and draw agree:
// pure colours stay pure through a YUV picture drawn by its record.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "veksdl/veksdl_vout_color_internal.h"
#include "video/frames.h"

namespace {

// The expected records: the name gives the matrix, false means limited range, and Full marks full
// range.
const VEK_OverlayColor k601 = {VEK_COLOR_MATRIX_BT601, false};
const VEK_OverlayColor k601Full = {VEK_COLOR_MATRIX_BT601, true};
const VEK_OverlayColor k709 = {VEK_COLOR_MATRIX_BT709, false};
const VEK_OverlayColor k709Full = {VEK_COLOR_MATRIX_BT709, true};
const VEK_OverlayColor k2020 = {VEK_COLOR_MATRIX_BT2020, false};
const VEK_OverlayColor k2020Full = {VEK_COLOR_MATRIX_BT2020, true};

std::string color_text(VEK_OverlayColor color)
{
    // The matrix value is the index, so the names must stay in the enumeration's order, and a new
    // matrix needs a name here.
    static const char *const names[] = {"BT.601", "BT.709", "BT.2020"};
    return std::string(names[color.matrix]) + (color.full_range ? " full" : " limited");
}

::testing::AssertionResult same_color(VEK_OverlayColor got, VEK_OverlayColor want)
{
    // Compares field by field, and the texts are built only for a failure.
    if (got.matrix == want.matrix && got.full_range == want.full_range)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "recorded " << color_text(got) << ", not " << color_text(want);
}

// A source format, height and pair of tags, with the record expected after filling a picture of
// format code. The width is fixed at 32, since the rule for untagged frames looks at the height
// alone.
struct ColorCase {
    const char *name;
    Uint32 code;
    AVPixelFormat src;
    int height;
    AVColorSpace space;
    AVColorRange range;
    VEK_OverlayColor want;
};

// Where a tag is tested, the height often suggests the other matrix, such as smpte170m at 1080
// lines or bt709 at 480, so the tag has to win over the size. The rows with 719 and 720 lines pin
// both sides of the limit.
const ColorCase kColors[] = {
    // By reference: the frame's tags, untagged by size.
    {"untagged SD", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 480, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, k601},
    {"untagged 719 lines", SDL_OVERLAY_YV12, AV_PIX_FMT_YUV420P, 719, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, k601},
    {"untagged 720 lines", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, k709},
    {"smpte170m HD", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 1080, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, k601},
    {"bt470bg", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 1080, AVCOL_SPC_BT470BG, AVCOL_RANGE_UNSPECIFIED, k601},
    {"fcc", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 720, AVCOL_SPC_FCC, AVCOL_RANGE_UNSPECIFIED, k601},
    {"bt709 SD", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 480, AVCOL_SPC_BT709, AVCOL_RANGE_UNSPECIFIED, k709},
    {"bt2020 ncl", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, 480, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, k2020},
    {"bt2020 full", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, 1080, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG,
     k2020Full},
    {"tagged full", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 480, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, k601Full},
    {"yuvj untagged", SDL_OVERLAY_I420, AV_PIX_FMT_YUVJ420P, 1080, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
     k709Full},
    {"unknown matrix", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 480, AVCOL_SPC_YCGCO, AVCOL_RANGE_UNSPECIFIED, k601},
    // By conversion: YUV and grey keep theirs, RGB becomes full range.
    {"nv12 bt709 full", SDL_OVERLAY_I420, AV_PIX_FMT_NV12, 480, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, k709Full},
    {"yuvj into 10-bit", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUVJ420P, 480, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
     k601Full},
    {"10-bit bt2020 into 4:2:0", SDL_OVERLAY_YV12, AV_PIX_FMT_YUV444P10LE, 480, AVCOL_SPC_BT2020_NCL,
     AVCOL_RANGE_MPEG, k2020},
    {"yuv422p bt709", SDL_OVERLAY_I420, AV_PIX_FMT_YUV422P, 480, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, k709},
    {"grey", SDL_OVERLAY_I420, AV_PIX_FMT_GRAY8, 480, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, k601Full},
    {"grey tagged limited", SDL_OVERLAY_I420, AV_PIX_FMT_GRAY8, 480, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, k601},
    {"rgb24 SD", SDL_OVERLAY_I420, AV_PIX_FMT_RGB24, 480, AVCOL_SPC_RGB, AVCOL_RANGE_UNSPECIFIED, k601Full},
    {"bgra HD", SDL_OVERLAY_I4AL, AV_PIX_FMT_BGRA, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, k709Full},
    {"palette", SDL_OVERLAY_YV12, AV_PIX_FMT_PAL8, 480, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, k601Full},
    // Into RGB pictures: the colour the samples were read with.
    {"RGB picture from bt709", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P, 480, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, k709},
};

}  // namespace

TEST(OverlayColor, FillRecordsTheColourItsPlanesHold)
{
    for (const ColorCase &c : kColors) {
        SCOPED_TRACE(c.name);
        // The picture is made for YUV420P frames whatever c.src is, because make_overlay falls
        // back to that format.
        vt::Overlay overlay = vt::make_overlay(c.code, 32, c.height);
        vt::Frame frame = vt::make_frame(c.src, 32, c.height, 5);
        // Tags are set after the frame is made and before the fill, which reads them.
        frame->colorspace = c.space;
        frame->color_range = c.range;
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
        EXPECT_TRUE(same_color(vek_overlay_color(overlay.get()), c.want));
    }
}

// A C caller may store any int in the tag fields: values the enumerations
// lack, and their _NB markers, count as untagged on every path. The fields
// are written as ints here, as such a caller would.
TEST(OverlayColor, TagsOutsideTheirEnumerationsAreUntagged)
{
    // Negative values are here because a check of the upper bound alone would let them through.
    const int kOutside[] = {99, -1, 31, INT_MAX, INT_MIN};
    // One entry for each way a fill can go, with the colour an untagged frame gets there: 1080 and
    // 720 lines give BT.709, 480 gives BT.601, and yuvj, grey and RGB are full range.
    const struct {
        const char *name;
        Uint32 code;
        AVPixelFormat src;
        int height;
        VEK_OverlayColor untagged;
    } paths[] = {
        {"by reference", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 1080, k709},
        {"yuvj by reference", SDL_OVERLAY_YV12, AV_PIX_FMT_YUVJ420P, 480, k601Full},
        {"libyuv into RGB", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P, 480, k601},
        {"swscale", SDL_OVERLAY_I420, AV_PIX_FMT_YUV422P, 720, k709},
        {"grey", SDL_OVERLAY_I4AL, AV_PIX_FMT_GRAY8, 480, k601Full},
        {"rgb", SDL_OVERLAY_I420, AV_PIX_FMT_RGB24, 480, k601Full},
    };
    // Casting a value outside the enumeration's range is undefined in C++, so the bytes are copied
    // instead. This relies on the enumeration being as large as an int.
    auto store = [](void *field, int value) { memcpy(field, &value, sizeof value); };
    for (const auto &path : paths) {
        vt::Overlay overlay = vt::make_overlay(path.code, 16, path.height);
        vt::Frame frame = vt::make_frame(path.src, 16, path.height, 3);
        std::vector<std::pair<int, int>> tags;  // colorspace, color_range
        for (int value : kOutside) {
            // Each value is tried as the matrix, as the range and as both, so one bad tag can't
            // hide behind the other. With the two markers below that makes 5 * 3 + 2 = 17 pairs
            // for each path.
            tags.push_back({value, AVCOL_RANGE_UNSPECIFIED});
            tags.push_back({AVCOL_SPC_UNSPECIFIED, value});
            tags.push_back({value, value});
        }
        tags.push_back({AVCOL_SPC_NB, AVCOL_RANGE_UNSPECIFIED});
        tags.push_back({AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_NB});
        for (const auto &tag : tags) {
            SCOPED_TRACE(std::string(path.name) + ", colorspace " + std::to_string(tag.first) + ", color_range " +
                         std::to_string(tag.second));
            store(&frame->colorspace, tag.first);
            store(&frame->color_range, tag.second);
            // The same picture and frame serve all the pairs, so each fill has to succeed and
            // record its colour again.
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
            EXPECT_TRUE(same_color(vek_overlay_color(overlay.get()), path.untagged));
        }
    }
}

TEST(OverlayColor, PicturesWithNothingToShowAndForeignOnesGetTheUntaggedRule)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 32, 1080);
    // Not filled yet, so only the height counts: 1080 lines give BT.709 limited.
    EXPECT_TRUE(same_color(vek_overlay_color(overlay.get()), k709));

    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUVJ420P, 32, 1080, 1);
    // This tag and the yuvj format give BT.601 full, which differs from the untagged colour in
    // both matrix and range, so a record left over from this fill would show below.
    frame->colorspace = AVCOL_SPC_SMPTE170M;
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    ASSERT_TRUE(same_color(vek_overlay_color(overlay.get()), k601Full));
    // Without its second plane the frame can't be shown: the fill returns -1, and the record must
    // go back to the untagged rule instead of keeping the last picture's colour.
    frame->data[1] = nullptr;
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
    EXPECT_TRUE(same_color(vek_overlay_color(overlay.get()), k709));

    // A picture the library didn't make has no record, so its height decides: 576 lines give
    // BT.601. A null picture gets BT.601 limited too.
    SDL_VoutOverlay foreign{};
    foreign.h = 576;
    EXPECT_TRUE(same_color(vek_overlay_color(&foreign), k601));
    EXPECT_TRUE(same_color(vek_overlay_color(nullptr), k601));
}

// --- conversion and draw agree

namespace {

// Levels from 0 to 255, kept as int so that differences and shifts need no casts.
struct Rgb {
    int r, g, b;
};

// Components at either end of the scale show a wrong matrix or range most clearly, because there a
// mix-up moves the result by far more than rounding does.
const Rgb kPure[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};

// What a renderer computes from one YUV sample with the recorded colour.
Rgb draw(double y, double u, double v, VEK_OverlayColor color, int max)
{
    // Weights of red and blue in luma; green has the rest. A matrix that is neither BT.601 nor
    // BT.709 is taken as BT.2020.
    const double kr = color.matrix == VEK_COLOR_MATRIX_BT601 ? 0.299
                      : color.matrix == VEK_COLOR_MATRIX_BT709 ? 0.2126
                                                               : 0.2627;
    const double kb = color.matrix == VEK_COLOR_MATRIX_BT601 ? 0.114
                      : color.matrix == VEK_COLOR_MATRIX_BT709 ? 0.0722
                                                               : 0.0593;
    // 1 for 8 bits and 4 for 10 bits, so limited black moves from 16 to 64 and the luma span from
    // 219 to 876. White is then (235 - 16) / 219 = 1 or (940 - 64) / 876 = 1.
    const double scale = (max + 1) / 256.0;
    const double luma = color.full_range ? y / max : (y - 16 * scale) / (219 * scale);
    const double half = 128 * scale;
    const double chroma_range = color.full_range ? max : 224 * scale;
    // Chroma is centred on 0 and reaches half a unit either way: a limited 240 gives (240 - 128) /
    // 224 = 0.5.
    const double pb = (u - half) / chroma_range, pr = (v - half) / chroma_range;
    // Limited BT.601 red, 81, 90, 240, gives a luma of 65 / 219 = 0.297 and r = 0.297 + 1.402 *
    // 0.5 = 0.998, which is level 254.
    const double r = luma + 2 * (1 - kr) * pr;
    const double b = luma + 2 * (1 - kb) * pb;
    // Luma is the weighted sum of r, g and b, so green follows once the other two are known. That
    // is why it comes last.
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    // Rounded YUV can land slightly below 0 or above 1, so the value is clamped before it is
    // scaled.
    auto level = [](double x) { return (int)lround(fmin(fmax(x, 0.0), 1.0) * 255); };
    return {level(r), level(g), level(b)};
}

vt::Frame solid_rgb_frame(int width, int height, Rgb color)
{
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_RGB24, width, height, 1);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // Only the visible pixels get the colour; the padding keeps the pattern from
            // make_frame.
            uint8_t *px = frame->data[0] + (size_t)row * frame->linesize[0] + 3 * x;
            px[0] = (uint8_t)color.r;
            px[1] = (uint8_t)color.g;
            px[2] = (uint8_t)color.b;
        }
    return frame;
}

// Reads the top left sample, which stands for the whole plane because the pictures here have one
// colour. Ten-bit samples are stored low byte first.
double sample(const SDL_VoutOverlay *overlay, int plane, bool ten_bit)
{
    const Uint8 *p = overlay->pixels[plane];
    return ten_bit ? (double)(p[0] | (p[1] << 8)) : (double)p[0];
}

}  // namespace

TEST(OverlayColor, RgbSourcesDrawnByTheirRecordKeepTheirColours)
{
    for (Uint32 code : {SDL_OVERLAY_I420, SDL_OVERLAY_YV12, SDL_OVERLAY_I4AL}) {
        // One height on each side of 720, so the conversion and the record are tried with both
        // BT.601 and BT.709.
        for (int height : {480, 1080}) {
            for (const Rgb &want : kPure) {
                SCOPED_TRACE(vt::fourcc(code) + " " + std::to_string(height) + " lines, colour " +
                             std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b));
                vt::Overlay overlay = vt::make_overlay(code, 16, height);
                vt::Frame frame = solid_rgb_frame(16, height, want);
                ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
                const bool ten_bit = code == SDL_OVERLAY_I4AL;
                // YV12 stores V before U, so U is plane 2 and V is plane 1 there. In the other
                // formats it is the reverse.
                const int u = code == SDL_OVERLAY_YV12 ? 2 : 1, v = 3 - u;
                // The colour comes from the picture's own record, so the test fails if the fill
                // converts with one matrix or range and records another.
                const Rgb got = draw(sample(overlay.get(), 0, ten_bit), sample(overlay.get(), u, ten_bit),
                                     sample(overlay.get(), v, ten_bit), vek_overlay_color(overlay.get()),
                                     ten_bit ? 1023 : 255);
                // Leaves a few levels for rounding to whole YUV samples and back.
                EXPECT_NEAR(got.r, want.r, 3);
                EXPECT_NEAR(got.g, want.g, 3);
                EXPECT_NEAR(got.b, want.b, 3);
            }
        }
    }
}

namespace {

// A frame of one colour in a packed RGB format of 4, 5 or 6 bits a
// component, each component at full scale or zero, written by FFmpeg's own
// reading of the format.
vt::Frame solid_low_depth_frame(AVPixelFormat format, int width, int height, Rgb on)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const int levels[3] = {on.r, on.g, on.b};
    vt::Frame frame = vt::make_frame(format, width, height, 1);
    std::vector<uint16_t> row((size_t)width);
    for (int y = 0; y < height; ++y) {
        // FFmpeg's line writer ORs each component into the words already there, so the pattern has
        // to be cleared before the first component. Every pixel is 2 bytes in these formats.
        memset(frame->data[0] + (size_t)y * frame->linesize[0], 0, (size_t)width * 2);
        for (int c = 0; c < 3; ++c) {
            // Any level above 0 becomes the component's largest value: 31 for 5 bits, 63 for 6, 15
            // for 4.
            std::fill(row.begin(), row.end(), (uint16_t)(levels[c] ? (1 << desc->comp[c].depth) - 1 : 0));
            av_write_image_line2(row.data(), frame->data, frame->linesize, desc, 0, y, c, width, 2);
        }
    }
    return frame;
}

// The first pixel of the picture as the renderer shows it, in 8 bits; RV16
// keeps its own 5 and 6 bits, scaled to 255 exactly at full scale.
Rgb shown(const SDL_VoutOverlay *overlay)
{
    const Uint8 *px = overlay->pixels[0];
    switch (overlay->format) {
    case SDL_OVERLAY_RV16: {
        // Red is in the top 5 bits, green in the middle 6 and blue in the low 5. Full scale gives
        // 31 * 255 / 31 = 255 exactly, and values in between round down.
        const int word = px[0] | (px[1] << 8);
        return {(word >> 11) * 255 / 31, ((word >> 5) & 63) * 255 / 63, (word & 31) * 255 / 31};
    }
    case SDL_OVERLAY_RV24:
    case SDL_OVERLAY_RV32:
        return {px[0], px[1], px[2]};
    // YUV pictures go through draw with their recorded colour, so an error in the record shows up
    // as a wrong level.
    default: {
        const bool ten_bit = overlay->format == SDL_OVERLAY_I4AL;
        const int u = overlay->format == SDL_OVERLAY_YV12 ? 2 : 1, v = 3 - u;
        return draw(sample(overlay, 0, ten_bit), sample(overlay, u, ten_bit), sample(overlay, v, ten_bit),
                    vek_overlay_color(overlay), ten_bit ? 1023 : 255);
    }
    }
}

}  // namespace

// Samples of 4, 5 and 6 bits reach 8 bits with their high bits repeated, as
// FFmpeg's RGB-to-RGB conversions do: full scale is 255 in every picture
// format (not 248 or 240), zero is 0. RGB pictures take it exactly.
TEST(OverlayColor, LowDepthRgbFullScaleStaysFullScale)
{
    const AVPixelFormat sources[] = {
        AV_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB565BE, AV_PIX_FMT_BGR565LE, AV_PIX_FMT_BGR565BE,
        AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555BE, AV_PIX_FMT_BGR555LE, AV_PIX_FMT_BGR555BE,
        AV_PIX_FMT_RGB444LE, AV_PIX_FMT_RGB444BE, AV_PIX_FMT_BGR444LE, AV_PIX_FMT_BGR444BE,
    };
    const Uint32 codes[] = {SDL_OVERLAY_I420, SDL_OVERLAY_YV12, SDL_OVERLAY_I4AL,
                            SDL_OVERLAY_RV16, SDL_OVERLAY_RV24, SDL_OVERLAY_RV32};
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    for (AVPixelFormat src : sources) {
        for (Uint32 code : codes) {
            // 8 lines give BT.601 and 720 lines BT.709 when the target is YUV.
            for (int height : {8, 720}) {
                // The picture is made for the source format itself and then reused for all five
                // colours, so each fill must replace what the one before left.
                vt::Overlay overlay = vt::make_overlay(code, 16, height, src);
                for (const Rgb &want : colours) {
                    SCOPED_TRACE(vt::fourcc(code) + " from " + vt::pix_fmt_name(src) + ", " + std::to_string(height) +
                                 " lines, colour " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                                 std::to_string(want.b));
                    vt::Frame frame = solid_low_depth_frame(src, 16, height, want);
                    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
                    const Rgb got = shown(overlay.get());
                    const bool rgb_picture = code == SDL_OVERLAY_RV16 || code == SDL_OVERLAY_RV24 ||
                                             code == SDL_OVERLAY_RV32;
                    // Zero and full scale survive widening and an RGB target without loss, so
                    // nothing but an exact match will do. YUV targets round on the way.
                    const int tolerance = rgb_picture ? 0 : 3;
                    EXPECT_NEAR(got.r, want.r, tolerance);
                    EXPECT_NEAR(got.g, want.g, tolerance);
                    EXPECT_NEAR(got.b, want.b, tolerance);
                }
            }
        }
    }
}

// The inverse: tagged YUV red into an RGB picture comes out red, by libyuv
// (RV32, RV16 from 4:2:0) and by swscale (RV24).
TEST(OverlayColor, TaggedYuvIntoRgbPicturesIsReadByItsTags)
{
    // Each row is pure red worked out by hand. For limited BT.601, luma is 16 + 219 * 0.299 =
    // 81.5, stored as 81, and V is at its top value of 240. In full range V would be 255.5 and is
    // held at 255.
    const struct {
        const char *name;
        AVColorSpace space;
        AVColorRange range;
        uint8_t y, u, v;
    } reds[] = {
        {"BT.601 limited", AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 81, 90, 240},
        {"BT.709 limited", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 63, 102, 240},
        {"BT.601 full", AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 76, 85, 255},
        {"BT.709 full", AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 54, 99, 255},
    };
    for (const auto &red : reds) {
        for (Uint32 code : {SDL_OVERLAY_RV32, SDL_OVERLAY_RV24, SDL_OVERLAY_RV16}) {
            SCOPED_TRACE(std::string(red.name) + " into " + vt::fourcc(code));
            vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 8, 1);
            frame->colorspace = red.space;
            frame->color_range = red.range;
            const uint8_t values[3] = {red.y, red.u, red.v};
            // At 16 x 8 in 4:2:0, luma has 8 rows of 16 bytes and each chroma plane 4 rows of 8.
            for (int p = 0; p < 3; ++p)
                for (int row = 0; row < (p ? 4 : 8); ++row)
                    memset(frame->data[p] + (size_t)row * frame->linesize[p], values[p], p ? 8 : 16);
            vt::Overlay overlay = vt::make_overlay(code, 16, 8);
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
            // The first pixel of row 3, so the pitch has to be right as well as the first row.
            const Uint8 *px = overlay->pixels[0] + 3 * overlay->pitches[0];
            Rgb got;
            if (code == SDL_OVERLAY_RV16) {
                const int word = px[0] | (px[1] << 8);
                got = {(word >> 11) * 255 / 31, ((word >> 5) & 63) * 255 / 63, (word & 31) * 255 / 31};
            } else {
                got = {px[0], px[1], px[2]};
            }
            // In RV16 a tolerance of 6 still demands the top red step, since 30 * 255 / 31 is 246,
            // and no blue at all, since one step is already 8. Green may be off by one step, which
            // is 4.
            EXPECT_NEAR(got.r, 255, 6);
            EXPECT_NEAR(got.g, 0, 6);
            EXPECT_NEAR(got.b, 0, 6);
        }
    }
}
