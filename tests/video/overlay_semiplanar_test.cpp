// SPDX-License-Identifier: Apache-2.0
// Semi-planar pictures (NV12, NV21) made and filled from real FFmpeg frames:
// by reference from a frame of the same order, by libyuv from planar 4:2:0
// and from the other order, by swscale from the rest; and the frames that
// are refused, with the lines every picture format logs.
#include <gtest/gtest.h>

#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include <stdio.h>

#include <string>
#include <tuple>

#include "support/log_capture.h"
#include "veksdl/veksdl_vout.h"
#include "video/frames.h"

namespace {

using vt::ref_count;
using vt::Size;

// The sizes mix the edge cases of 4:2:0: a single pixel, odd widths and heights where a chroma
// pair covers only part of a 2x2 block, a single row, 1270 which is not a multiple of 16, and 1920
// which is and so needs no rounding.
const Size kSizes[] = {{1, 1}, {5, 3}, {7, 1}, {1270, 720}, {1920, 1080}};

bool is_semiplanar(int format)
{
    return format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21;
}

// What the fill must produce, made here with the library the path is
// expected to use: libyuv for planar 4:2:0 and the other semi-planar order,
// swscale for the rest.
vt::Image expected_conversion(Uint32 code, const AVFrame *frame)
{
    // The target order follows from the overlay code, never from the frame. The image is made at
    // the stored width, while the libyuv calls below get the frame's own width and height, so
    // columns past the frame's width are not part of what they convert.
    const AVPixelFormat own = vt::buffer_format(code);
    vt::Image image = vt::make_image(own, vt::stored_width(code, frame->width), frame->height);
    const int w = frame->width, h = frame->height;
    uint8_t *const *s = frame->data;
    const int *sl = frame->linesize;
    uint8_t *const *d = image.data;
    const int *dl = image.linesize;
    if (is_semiplanar(frame->format)) {
        // Exchanging the two bytes of each chroma pair is its own inverse, so this one call serves
        // NV12 to NV21 as well. It relies on the frame having the other order than the target: a
        // frame of the same order would come out with U and V exchanged.
        EXPECT_EQ(libyuv::NV21ToNV12(s[0], sl[0], s[1], sl[1], d[0], dl[0], d[1], dl[1], w, h), 0);
    } else if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
        // Both functions take the same arguments, so a pointer chooses between them. YUVJ420P
        // shares the plane layout of YUV420P, and the samples are rearranged without being
        // rescaled.
        auto convert = own == AV_PIX_FMT_NV12 ? libyuv::I420ToNV12 : libyuv::I420ToNV21;
        EXPECT_EQ(convert(s[0], sl[0], s[1], sl[1], s[2], sl[2], d[0], dl[0], d[1], dl[1], w, h), 0);
    } else {
        EXPECT_TRUE(vt::swscale_into(frame, image));
    }
    return image;
}

}  // namespace

// The codes are FourCCs in reading order: their values are the interface.
TEST(SemiPlanarCodes, AreTheirFourCharacters)
{
    // The first character sits in the lowest byte: 0x4E is N, 0x56 is V, then 0x31 and 0x32 are 1
    // and 2. NV21 differs only in having the top two bytes exchanged.
    EXPECT_EQ(SDL_OVERLAY_NV12, 0x3231564Eu);
    EXPECT_EQ(SDL_OVERLAY_NV21, 0x3132564Eu);
    for (Uint32 code : {SDL_OVERLAY_NV12, SDL_OVERLAY_NV21}) {
        char text[8];
        // The four bytes are read as they lie in memory, which gives reading order on a
        // little-endian machine. The precision of 4 is required because the code has no
        // terminating zero.
        snprintf(text, sizeof(text), "%.4s", (const char *)&code);
        EXPECT_STREQ(text, code == SDL_OVERLAY_NV12 ? "NV12" : "NV21");
    }
}

// Two planes; the chroma rows hold a U, V (or V, U) pair for every two
// columns of the rounded row width.
TEST(SemiPlanarCreate, TwoPlanesAtTheRoundedRowWidthBeforeTheFirstFill)
{
    struct Case {
        Uint32 code;
        int width, height;
        int pitches[2];
    };
    // Widths go up to the next multiple of 16: 1 and 5 give 16, 17 gives 32, 1270 gives 1280, and
    // 1920 stays. The chroma pitch equals the luma pitch because half as many columns hold two
    // bytes each.
    const Case cases[] = {
        {SDL_OVERLAY_NV12, 1, 1, {16, 16}},          {SDL_OVERLAY_NV12, 5, 3, {16, 16}},
        {SDL_OVERLAY_NV12, 1270, 720, {1280, 1280}}, {SDL_OVERLAY_NV21, 1920, 1080, {1920, 1920}},
        {SDL_OVERLAY_NV21, 17, 1, {32, 32}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(vt::fourcc(c.code) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        LogCapture capture;
        vt::Overlay overlay = vt::make_overlay(c.code, c.width, c.height, AV_PIX_FMT_NV12);
        ASSERT_NE(overlay, nullptr) << capture.dump();
        EXPECT_EQ(overlay->format, c.code);
        EXPECT_EQ(overlay->planes, 2);
        // Pitches are known from creation, but the pixel pointers stay null until a fill supplies
        // them. The entries past the two planes must be zero and null too.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(overlay->pitches[i], i < 2 ? c.pitches[i] : 0) << "plane " << i;
            EXPECT_EQ(overlay->pixels[i], nullptr) << "plane " << i;
        }
    }
}

// The request _ES2 keeps choosing I420 for semi-planar frames.
TEST(SemiPlanarCreate, TheEs2RequestStillChoosesI420)
{
    // The frame format given at creation must not sway the choice here, so both orders have to end
    // in the same three-plane picture.
    for (AVPixelFormat frame_format : {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}) {
        vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY__ES2, 16, 8, frame_format);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->format, SDL_OVERLAY_I420);
        EXPECT_EQ(overlay->planes, 3);
    }
}

// --- by reference

class SemiPlanarReference : public ::testing::TestWithParam<std::tuple<Uint32, Size>> {};

// With a frame of the overlay's own order the fill takes a reference instead of copying, so the
// pointers and line sizes are the frame's own, not those of the rounded layout.
TEST_P(SemiPlanarReference, PicturePointsAtTheFramesPlanesAndOutlivesTheCallersFrame)
{
    const Uint32 code = std::get<0>(GetParam());
    const Size size = std::get<1>(GetParam());
    const AVPixelFormat src = vt::buffer_format(code);
    vt::Overlay overlay = vt::make_overlay(code, size.width, size.height, src);
    vt::Frame frame = vt::make_frame(src, size.width, size.height, 23);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(frame, nullptr);

    LogCapture capture;
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    EXPECT_EQ(overlay->planes, 2);
    for (int i = 0; i < 8; ++i) {
        // All eight entries are compared, so the ones past the second plane must mirror the
        // frame's unused entries as well and no stale pointer can remain.
        EXPECT_EQ(overlay->pixels[i], frame->data[i]) << "plane " << i;
        EXPECT_EQ(overlay->pitches[i], (Uint16)frame->linesize[i]) << "plane " << i;
    }
    // One count belongs to the test's frame and one to the overlay. A count of 1 would mean that
    // the planes are borrowed without keeping them alive.
    EXPECT_EQ(ref_count(frame.get()), 2) << "one reference, no copy";

    // The content is saved while both references exist. After the reset only the overlay's
    // reference keeps the buffers alive, so equal content shows that the picture does not depend
    // on the caller's frame.
    const auto shown = vt::snapshot_planes(overlay.get(), src);
    frame.reset();
    EXPECT_EQ(vt::snapshot_planes(overlay.get(), src), shown);
    EXPECT_TRUE(capture.texts().empty()) << capture.dump();
}

INSTANTIATE_TEST_SUITE_P(Formats, SemiPlanarReference,
                         ::testing::Combine(::testing::Values(SDL_OVERLAY_NV12, SDL_OVERLAY_NV21),
                                            ::testing::ValuesIn(kSizes)),
                         [](const auto &info) {
                             // The format and the size together make each name unique, which
                             // GoogleTest requires within a suite.
                             return vt::fourcc(std::get<0>(info.param)) + "_" + vt::size_name(std::get<1>(info.param));
                         });

// --- by conversion

namespace {

// The flag tells which converter is expected: true means swscale, which must also log its
// slow-path line, and false means libyuv, which must log nothing.
struct ConversionCase {
    Uint32 code;
    AVPixelFormat src;
    bool swscale;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as the struct.
void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << vt::fourcc(c.code) << " from " << vt::pix_fmt_name(c.src);
}

}  // namespace

class SemiPlanarConversion : public ::testing::TestWithParam<std::tuple<ConversionCase, Size>> {};

// Each overlay is filled twice with different content. The second fill shows that old pixels are
// overwritten, that the buffer is kept, and that the slow-path line is not repeated.
TEST_P(SemiPlanarConversion, PictureHoldsWhatTheConverterProducesInItsOwnBuffer)
{
    const ConversionCase c = std::get<0>(GetParam());
    const Size size = std::get<1>(GetParam());
    vt::Overlay overlay = vt::make_overlay(c.code, size.width, size.height, c.src);
    ASSERT_NE(overlay, nullptr);
    // Only the line sizes of this image are used, as the expected pitches of the own buffer.
    const vt::Image layout =
        vt::make_image(vt::buffer_format(c.code), vt::stored_width(c.code, size.width), size.height);

    LogCapture capture;
    Uint8 *own = nullptr;
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("fill with seed " + std::to_string(seed));
        vt::Frame frame = vt::make_frame(c.src, size.width, size.height, seed);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0) << capture.dump();
        EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected_conversion(c.code, frame.get()), false));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(overlay->pitches[i], i < 2 ? layout.linesize[i] : 0) << "plane " << i;
        // Converted pixels live in the overlay's buffer, so no reference to the source frame may
        // remain after the fill.
        EXPECT_EQ(ref_count(frame.get()), 1);
        // The pointer is still null in the first round, so the comparison starts with the second.
        if (own) {
            EXPECT_EQ(overlay->pixels[0], own) << "the own buffer is reused";
        }
        own = overlay->pixels[0];
    }
    // The capture spans both fills, so a count of 1 means once per overlay and not once per frame.
    // The total checked next rules out other lines.
    EXPECT_EQ(capture.count_exact(vt::slow_line(c.src, c.code)), c.swscale ? 1 : 0) << capture.dump();
    EXPECT_EQ(capture.texts().size(), c.swscale ? 1u : 0u) << capture.dump();
}

// The libyuv rows are 8-bit 4:2:0 in planar form or in the other semi-planar order. Other
// subsamplings, a higher bit depth and RGB go to swscale.
const ConversionCase kConversions[] = {
    {SDL_OVERLAY_NV12, AV_PIX_FMT_YUV420P, false}, {SDL_OVERLAY_NV12, AV_PIX_FMT_YUVJ420P, false},
    {SDL_OVERLAY_NV12, AV_PIX_FMT_NV21, false},    {SDL_OVERLAY_NV21, AV_PIX_FMT_YUV420P, false},
    {SDL_OVERLAY_NV21, AV_PIX_FMT_NV12, false},    {SDL_OVERLAY_NV12, AV_PIX_FMT_YUV444P10LE, true},
    {SDL_OVERLAY_NV12, AV_PIX_FMT_YUV422P, true},  {SDL_OVERLAY_NV12, AV_PIX_FMT_RGB24, true},
    {SDL_OVERLAY_NV21, AV_PIX_FMT_RGBA, true},     {SDL_OVERLAY_NV21, AV_PIX_FMT_YUV444P, true},
    {SDL_OVERLAY_NV12, AV_PIX_FMT_RGB565LE, true},
};

INSTANTIATE_TEST_SUITE_P(Formats, SemiPlanarConversion,
                         ::testing::Combine(::testing::ValuesIn(kConversions), ::testing::ValuesIn(kSizes)),
                         vt::conversion_case_name<ConversionCase>);

// Every row length around each multiple of 16, through libyuv and swscale
// alike: the own buffer is tightly packed, so a converter that writes whole
// blocks past a row's end shows here (and under the address sanitizer).
TEST(SemiPlanarWidths, EveryWidthAroundEachMultipleOf16)
{
    for (Uint32 code : {SDL_OVERLAY_NV12, SDL_OVERLAY_NV21}) {
        for (AVPixelFormat src : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, AV_PIX_FMT_YUV444P}) {
            // A frame of the overlay's own order is taken by reference, so there is no conversion
            // to check.
            if (src == vt::buffer_format(code))
                continue;
            // The step of 48 takes 16, 64, 112 and so on up to 1936, which is 41 multiples. Each
            // is tried with its two neighbours, so the first widths are 15, 16 and 17.
            for (int multiple = 16; multiple <= 1936; multiple += 48) {
                for (int width : {multiple - 1, multiple, multiple + 1}) {
                    // The height cycles with the width: 15, 16 and 17 give 1, 2 and 3 rows. Single
                    // rows, even heights and odd heights with a half-covered last chroma row all
                    // occur.
                    const int height = 1 + width % 3;
                    SCOPED_TRACE(vt::fourcc(code) + " from " + vt::pix_fmt_name(src) + " " + std::to_string(width) +
                                 "x" + std::to_string(height));
                    vt::Overlay overlay = vt::make_overlay(code, width, height, src);
                    vt::Frame frame = vt::make_frame(src, width, height, (uint32_t)width);
                    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
                    ASSERT_TRUE(vt::same_visible_planes(overlay.get(), expected_conversion(code, frame.get()), false));
                }
            }
        }
    }
}

// A picture switches between the two paths with the frames it is given.
TEST(SemiPlanarPicture, SwitchesBetweenReferenceAndConversionFromFillToFill)
{
    // The order of fills matters: a conversion first creates the own buffer, a reference then
    // replaces the pointers, and a second conversion must return to that buffer and let the
    // reference go.
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_NV12, 64, 32, AV_PIX_FMT_NV12);
    vt::Frame nv12 = vt::make_frame(AV_PIX_FMT_NV12, 64, 32, 4);
    vt::Frame i420 = vt::make_frame(AV_PIX_FMT_YUV420P, 64, 32, 5);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), i420.get()), 0);
    // The address is remembered so that the third fill can prove the buffer survived while the
    // overlay pointed into the NV12 frame.
    Uint8 *own = overlay->pixels[0];
    EXPECT_EQ(overlay->pitches[0], 64);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), nv12.get()), 0);
    EXPECT_EQ(overlay->pixels[1], nv12->data[1]);
    EXPECT_EQ(ref_count(nv12.get()), 2);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), i420.get()), 0);
    EXPECT_EQ(overlay->pixels[0], own);
    EXPECT_EQ(ref_count(nv12.get()), 1) << "the previous reference is dropped";
    EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected_conversion(SDL_OVERLAY_NV12, i420.get()), false));
}

// --- refused frames: the lines and the result of every other format

namespace {

using vt::RefusedCase;

// Each case starts from a good 16x8 frame and spoils one property. The line is the exact text
// expected in the log; null marks the flipped frames, whose text depends on the line size the
// frame was allocated with. A semi-planar chroma row needs 16 bytes here, 8 pairs of 2, so line
// sizes of 15 and 8 are both too short.
const RefusedCase kRefused[] = {
    {"wider frame", SDL_OVERLAY_NV12, AV_PIX_FMT_NV12, [](AVFrame *f) { f->width = 18; },
     "func_fill_frame: frame size 18x8 differs from overlay size 16x8\n"},
    {"shorter frame, converted", SDL_OVERLAY_NV21, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->height = 6; },
     "func_fill_frame: frame size 16x6 differs from overlay size 16x8\n"},
    {"chroma missing, by reference", SDL_OVERLAY_NV12, AV_PIX_FMT_NV12, [](AVFrame *f) { f->data[1] = nullptr; },
     "func_fill_frame: plane 1 of the nv12 frame is missing\n"},
    {"luma missing, by libyuv", SDL_OVERLAY_NV12, AV_PIX_FMT_NV21, [](AVFrame *f) { f->data[0] = nullptr; },
     "func_fill_frame: plane 0 of the nv21 frame is missing\n"},
    {"chroma missing, by swscale", SDL_OVERLAY_NV21, AV_PIX_FMT_YUV444P, [](AVFrame *f) { f->data[2] = nullptr; },
     "func_fill_frame: plane 2 of the yuv444p frame is missing\n"},
    {"chroma rows shorter than the width, by reference", SDL_OVERLAY_NV21, AV_PIX_FMT_NV21,
     [](AVFrame *f) { f->linesize[1] = 15; },
     "func_fill_frame: line size 15 of plane 1 is shorter than a row of 16 "
     "bytes\n"},
    {"chroma rows shorter than the width, by libyuv", SDL_OVERLAY_NV12, AV_PIX_FMT_NV21,
     [](AVFrame *f) { f->linesize[1] = 8; },
     "func_fill_frame: line size 8 of plane 1 is shorter than a row of 16 "
     "bytes\n"},
    {"flipped luma, by reference", SDL_OVERLAY_NV12, AV_PIX_FMT_NV12,
     [](AVFrame *f) {
         // The pointer moves to the last row before the sign changes, since the move needs the
         // positive line size. Reading then runs upwards through the same memory.
         f->data[0] += (ptrdiff_t)(f->height - 1) * f->linesize[0];
         f->linesize[0] = -f->linesize[0];
     },
     nullptr},
    {"flipped chroma, by reference", SDL_OVERLAY_NV21, AV_PIX_FMT_NV21,
     [](AVFrame *f) {
         // Chroma has half the rows, 4 for a height of 8, so its last row lies 3 line sizes
         // further on.
         f->data[1] += (ptrdiff_t)(f->height / 2 - 1) * f->linesize[1];
         f->linesize[1] = -f->linesize[1];
     },
     nullptr},
};

}  // namespace

// A refused fill must do more than return -1: it must also drop the picture shown before, so that
// nobody displays an old frame in place of the refused one.
TEST(SemiPlanarPicture, UnreadableFramesAreRefusedAndLeaveNothingToShow)
{
    for (const RefusedCase &c : kRefused) {
        SCOPED_TRACE(c.name);
        vt::Overlay overlay = vt::make_overlay(c.code, 16, 8, c.src);
        const vt::Image layout = vt::make_image(vt::buffer_format(c.code), 16, 8);
        // This frame has the overlay's own order even where the case converts, so the overlay
        // holds a reference that the refusal has to release.
        vt::Frame shown = vt::make_frame(vt::buffer_format(c.code), 16, 8, 1);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), shown.get()), 0);
        ASSERT_NE(overlay->pixels[0], nullptr);

        vt::Frame frame = vt::make_frame(c.src, 16, 8, 2);
        ASSERT_NE(frame, nullptr);
        c.spoil(frame.get());
        // A negative line size is refused on the reference path, with the
        // line of the row lengths that do not fit.
        char flipped[96];
        if (!c.line) {
            // The flipped plane is recognised by its negative line size. A frame allocated with 64
            // bytes per luma row, for example, gives an expected line with -64 and plane 0.
            const int plane = frame->linesize[0] < 0 ? 0 : 1;
            snprintf(flipped, sizeof(flipped), "func_fill_frame: line size %d of plane %d does not fit 16 bits\n",
                     frame->linesize[plane], plane);
        }
        const std::string line = c.line ? c.line : flipped;
        // Capturing starts after the good fill, so exactly one line may come from the refused one.
        LogCapture capture;
        EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
        EXPECT_EQ(capture.count_exact(line), 1) << capture.dump();
        EXPECT_EQ(capture.texts().size(), 1u) << capture.dump();

        // A count of 1 on both frames shows that the earlier reference is gone and that the
        // refused frame was not kept.
        EXPECT_EQ(ref_count(shown.get()), 1);
        EXPECT_EQ(ref_count(frame.get()), 1);
        for (int i = 0; i < 8; ++i) {
            // The overlay returns to its state before the first fill: null pixels, with the
            // pitches of its own layout instead of those of the frame shown before.
            EXPECT_EQ(overlay->pixels[i], nullptr) << "plane " << i;
            EXPECT_EQ(overlay->pitches[i], i < 2 ? layout.linesize[i] : 0) << "plane " << i;
        }
    }
}
