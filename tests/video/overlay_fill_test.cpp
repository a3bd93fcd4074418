// SPDX-License-Identifier: Apache-2.0
// Filling frame-backed pictures from real FFmpeg frames: by reference, by
// libyuv, by swscale, and the frames that are refused.
#include <gtest/gtest.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <ostream>
#include <string>
#include <tuple>

#include "support/log_capture.h"
#include "veksdl/veksdl_vout.h"
#include "video/frames.h"

namespace {

using vt::ref_count;
using vt::Size;
using vt::slow_line;

// 1x1 and 5x3 have odd chroma edges, and 1270 is not a multiple of 16, so its stored rows are
// longer than its visible ones. Both parameterised suites run their cases at these sizes.
const Size kSizes[] = {{1, 1}, {5, 3}, {1270, 720}, {1920, 1080}};

// What the picture must hold after a converting fill from frame, computed
// here with the library that the path is expected to use.
enum class Via { Libyuv, Swscale };

// libyuv's tables for a colour; the Yvu ones serve R, G, B, A order.
void libyuv_constants(vt::SwsColor color, const libyuv::YuvConstants **yuv, const libyuv::YuvConstants **yvu)
{
    // Picks by colour space first and range second. The two results must come from the same row of
    // the choice, because a caller uses one or the other depending on the byte order it wants.
    switch (color.space) {
    case SWS_CS_ITU709:
        *yuv = color.full_range ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
        *yvu = color.full_range ? &libyuv::kYvuF709Constants : &libyuv::kYvuH709Constants;
        break;
    case SWS_CS_BT2020:
        *yuv = color.full_range ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
        *yvu = color.full_range ? &libyuv::kYvuV2020Constants : &libyuv::kYvu2020Constants;
        break;
    // A space other than BT.709 and BT.2020 gets the BT.601 coefficients; the JPEG tables are
    // their full-range form.
    default:
        *yuv = color.full_range ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
        *yvu = color.full_range ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants;
        break;
    }
}

// Computes the result independently of the picture, into an image with the picture's stored width.
// Only the frame's own width and height are converted, so bytes of the rounding at the row ends
// mean nothing and callers compare visible planes. Chroma stays in U, V order here even for YV12;
// the comparison is told to exchange the planes.
vt::Image expected_conversion(Uint32 code, const AVFrame *frame, Via via)
{
    vt::Image image = vt::make_image(vt::buffer_format(code), vt::stored_width(code, frame->width), frame->height);
    if (via == Via::Swscale) {
        EXPECT_TRUE(vt::swscale_into(frame, image));
        return image;
    }
    const int w = frame->width, h = frame->height;
    uint8_t *const *s = frame->data;
    const int *sl = frame->linesize;
    // Stays -1 when a case asks for libyuv with a picture code that has no branch below, so the
    // check at the end fails instead of comparing an unconverted image.
    int result = -1;
    switch (frame->format) {
    case AV_PIX_FMT_NV12:
        result = libyuv::NV12ToI420(s[0], sl[0], s[1], sl[1], image.data[0], image.linesize[0], image.data[1],
                                    image.linesize[1], image.data[2], image.linesize[2], w, h);
        break;
    case AV_PIX_FMT_NV21:
        result = libyuv::NV21ToI420(s[0], sl[0], s[1], sl[1], image.data[0], image.linesize[0], image.data[1],
                                    image.linesize[1], image.data[2], image.linesize[2], w, h);
        break;
    default: {
        const libyuv::YuvConstants *yuv = nullptr, *yvu = nullptr;
        libyuv_constants(vt::source_color(frame), &yuv, &yvu);
        // The ARGB converter writes B, G, R, A in memory. Handing it V in place of U, together
        // with the Yvu table, exchanges red and blue and gives the R, G, B, A order of RV32. RV16
        // needs no exchange: its planes go in as U, V with the Yuv table.
        if (code == SDL_OVERLAY_RV32)
            result = libyuv::I420ToARGBMatrix(s[0], sl[0], s[2], sl[2], s[1], sl[1], image.data[0], image.linesize[0],
                                              yvu, w, h);
        else if (code == SDL_OVERLAY_RV16)
            result = libyuv::I420ToRGB565Matrix(s[0], sl[0], s[1], sl[1], s[2], sl[2], image.data[0],
                                                image.linesize[0], yuv, w, h);
        break;
    }
    }
    EXPECT_EQ(result, 0);
    return image;
}

}  // namespace

// --- by reference

struct ReferenceCase {
    Uint32 code;
    AVPixelFormat src;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failing case would be printed as raw bytes.
void PrintTo(const ReferenceCase &c, std::ostream *os)
{
    *os << vt::fourcc(c.code) << " from " << vt::pix_fmt_name(c.src);
}

// Holds no state of its own; the parameter pairs a format case with a size, and the suite below
// crosses the two lists.
class ReferenceFill : public ::testing::TestWithParam<std::tuple<ReferenceCase, Size>> {};

TEST_P(ReferenceFill, PicturePointsAtTheFramesPlanesAndOutlivesTheCallersFrame)
{
    const ReferenceCase c = std::get<0>(GetParam());
    const Size size = std::get<1>(GetParam());
    vt::Overlay overlay = vt::make_overlay(c.code, size.width, size.height);
    vt::Frame frame = vt::make_frame(c.src, size.width, size.height, 17);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(frame, nullptr);

    LogCapture capture;
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    // The picture stores V before U, while the frame has U in plane 1 and V in plane 2.
    const bool v_first = c.code == SDL_OVERLAY_YV12;
    EXPECT_EQ(overlay->planes, 3);
    for (int i = 0; i < 8; ++i) {
        // 3 - i turns 1 into 2 and 2 into 1. Luma and the unused slots map to themselves, so slots
        // 3 to 7 are compared with the frame's empty ones.
        const int from = v_first && (i == 1 || i == 2) ? 3 - i : i;
        EXPECT_EQ(overlay->pixels[i], frame->data[from]) << "plane " << i;
        // Each plane keeps its own row length.
        EXPECT_EQ(overlay->pitches[i], (Uint16)frame->linesize[from]) << "plane " << i;
    }
    // One reference is the caller's and one the picture's. A count of 1 would mean that the
    // picture points at memory it does not keep alive.
    EXPECT_EQ(ref_count(frame.get()), 2);

    // The bytes are copied out while the caller's frame still exists, to be held against what the
    // picture shows after that frame is gone.
    const auto shown = vt::snapshot_planes(overlay.get(), vt::buffer_format(c.code));
    frame.reset();  // the caller is done with its frame
    EXPECT_EQ(vt::snapshot_planes(overlay.get(), vt::buffer_format(c.code)), shown);
    // Showing a frame by reference is silent; the slow-conversion line belongs to swscale fills.
    EXPECT_TRUE(capture.texts().empty()) << capture.dump();
}

// These are the pairs whose frame layout already is the picture's layout, so no sample has to be
// touched. The full-range YUVJ420P has the same planes as YUV420P and differs in the meaning of
// its values.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReferenceFill,
    ::testing::Combine(::testing::Values(ReferenceCase{SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P},
                                         ReferenceCase{SDL_OVERLAY_I420, AV_PIX_FMT_YUVJ420P},
                                         ReferenceCase{SDL_OVERLAY_YV12, AV_PIX_FMT_YUV420P},
                                         ReferenceCase{SDL_OVERLAY_YV12, AV_PIX_FMT_YUVJ420P},
                                         ReferenceCase{SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE}),
                       ::testing::ValuesIn(kSizes)),
    vt::conversion_case_name<ReferenceCase>);

// --- by conversion

struct ConversionCase {
    Uint32 code;
    AVPixelFormat src;
    // Decides both which library computes the expected image and whether a log line is expected,
    // so a wrong value here fails the test twice over.
    Via via;
};

void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << vt::fourcc(c.code) << " from " << vt::pix_fmt_name(c.src)
        << (c.via == Via::Libyuv ? " through libyuv" : " through swscale");
}

class ConversionFill : public ::testing::TestWithParam<std::tuple<ConversionCase, Size>> {};

// Fills one picture twice with different content. The second fill would expose a stale result, a
// newly allocated buffer or a repeated announcement, none of which a single fill can show.
TEST_P(ConversionFill, PictureHoldsWhatTheConverterProducesInItsOwnBuffer)
{
    const ConversionCase c = std::get<0>(GetParam());
    const Size size = std::get<1>(GetParam());
    vt::Overlay overlay = vt::make_overlay(c.code, size.width, size.height);
    ASSERT_NE(overlay, nullptr);
    // Used for its row lengths alone: after a conversion the picture must report those of its own
    // buffer, not those of the frame.
    const vt::Image layout = vt::make_image(vt::buffer_format(c.code), vt::stored_width(c.code, size.width),
                                            size.height);

    LogCapture capture;
    // Null until the first fill has succeeded, because a new picture has no plane addresses to
    // remember.
    Uint8 *own = nullptr;
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("fill with seed " + std::to_string(seed));
        vt::Frame frame = vt::make_frame(c.src, size.width, size.height, seed);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
        const vt::Image expected = expected_conversion(c.code, frame.get(), c.via);
        EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected, c.code == SDL_OVERLAY_YV12));

        for (int i = 0; i < overlay->planes; ++i)
            EXPECT_EQ(overlay->pitches[i], layout.linesize[i]) << "plane " << i;
        EXPECT_NE(overlay->pixels[0], frame->data[0]);
        // A converted frame is read and let go. A second reference left behind would keep a
        // decoder's buffer busy for as long as the picture shows its copy.
        EXPECT_EQ(ref_count(frame.get()), 1);
        if (own) {
            EXPECT_EQ(overlay->pixels[0], own) << "the own buffer is reused";
        }
        own = overlay->pixels[0];
    }

    // Two fills but one line: the conversion is announced once for the picture. The libyuv paths
    // say nothing, so an unexpected fall back to swscale shows up in the log even when its pixels
    // happen to match.
    if (c.via == Via::Swscale) {
        EXPECT_EQ(capture.count_exact(slow_line(c.src, c.code)), 1) << capture.dump();
        EXPECT_EQ(capture.texts().size(), 1u) << capture.dump();
    } else {
        EXPECT_TRUE(capture.texts().empty()) << capture.dump();
    }
}

// libyuv serves NV12 and NV21 into the two 4:2:0 pictures, and planar 4:2:0 into RV32 and RV16;
// the other pairs listed go through swscale. Pairs shown by reference, such as I420 from YUV420P,
// are left out since they convert nothing.
const ConversionCase kConversions[] = {
    {SDL_OVERLAY_I420, AV_PIX_FMT_NV12, Via::Libyuv},
    {SDL_OVERLAY_I420, AV_PIX_FMT_NV21, Via::Libyuv},
    {SDL_OVERLAY_I420, AV_PIX_FMT_YUV444P10LE, Via::Swscale},
    {SDL_OVERLAY_I420, AV_PIX_FMT_RGB24, Via::Swscale},
    {SDL_OVERLAY_I420, AV_PIX_FMT_RGBA, Via::Swscale},
    {SDL_OVERLAY_YV12, AV_PIX_FMT_NV12, Via::Libyuv},
    {SDL_OVERLAY_YV12, AV_PIX_FMT_NV21, Via::Libyuv},
    {SDL_OVERLAY_YV12, AV_PIX_FMT_YUV444P10LE, Via::Swscale},
    {SDL_OVERLAY_YV12, AV_PIX_FMT_RGBA, Via::Swscale},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV420P, Via::Swscale},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_YUVJ420P, Via::Swscale},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_NV12, Via::Swscale},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_RGB24, Via::Swscale},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_RGBA, Via::Swscale},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P, Via::Libyuv},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_YUVJ420P, Via::Libyuv},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_NV12, Via::Swscale},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_YUV444P10LE, Via::Swscale},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_RGB24, Via::Swscale},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_RGBA, Via::Swscale},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_YUV420P, Via::Libyuv},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_YUVJ420P, Via::Libyuv},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_NV12, Via::Swscale},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_YUV444P10LE, Via::Swscale},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_RGB24, Via::Swscale},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_RGBA, Via::Swscale},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_YUV420P, Via::Swscale},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_YUVJ420P, Via::Swscale},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_NV12, Via::Swscale},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_YUV444P10LE, Via::Swscale},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_RGB24, Via::Swscale},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_RGBA, Via::Swscale},
    // 16-bit RGB is widened to 8 bits first; swscale takes it from there
    // (into RGB pictures it needs no swscale: the edge cases hold every
    // value of it).
    {SDL_OVERLAY_I420, AV_PIX_FMT_RGB555LE, Via::Swscale},
    {SDL_OVERLAY_YV12, AV_PIX_FMT_BGR565BE, Via::Swscale},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_RGB444LE, Via::Swscale},
};

INSTANTIATE_TEST_SUITE_P(Formats, ConversionFill,
                         ::testing::Combine(::testing::ValuesIn(kConversions), ::testing::ValuesIn(kSizes)),
                         vt::conversion_case_name<ConversionCase>);

// Semi-planar frames reach 4:2:0 pictures through libyuv at any row length;
// swscale would crash on chroma rows that are not a multiple of 16 bytes.
TEST(SemiPlanarFill, EveryWidthAroundEachMultipleOf16)
{
    // Opened outside the loops so that one check at the end covers the fills of the whole test.
    LogCapture capture;
    for (Uint32 code : {SDL_OVERLAY_I420, SDL_OVERLAY_YV12}) {
        for (AVPixelFormat src : {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}) {
            for (int multiple = 16; multiple <= 1936; multiple += 16) {
                // One below, on and one above the multiple: with 16 these are 15, 16 and 17, whose
                // chroma rows hold 8, 8 and 9 samples.
                for (int width : {multiple - 1, multiple, multiple + 1}) {
                    // Gives heights 2, 3 and 4 in turn: 15 leads to 2, 16 to 3 and 17 to 4, so odd
                    // heights with their rounded-up chroma row are covered as well.
                    const int height = 2 + width % 3;
                    SCOPED_TRACE(vt::fourcc(code) + " from " + vt::pix_fmt_name(src) + " " + std::to_string(width) +
                                 "x" + std::to_string(height));
                    vt::Overlay overlay = vt::make_overlay(code, width, height);
                    vt::Frame frame = vt::make_frame(src, width, height, (uint32_t)width);
                    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
                    const vt::Image expected = expected_conversion(code, frame.get(), Via::Libyuv);
                    ASSERT_TRUE(vt::same_visible_planes(overlay.get(), expected, code == SDL_OVERLAY_YV12));
                }
            }
        }
    }
    // Common video sizes where luma is a multiple of 16 but chroma is not: 720 is 45 times 16,
    // while a chroma row of 360 bytes is 22.5 times 16.
    for (Size size : {Size{720, 576}, Size{720, 480}}) {
        vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, size.width, size.height);
        vt::Frame frame = vt::make_frame(AV_PIX_FMT_NV12, size.width, size.height, 5);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
        const vt::Image expected = expected_conversion(SDL_OVERLAY_I420, frame.get(), Via::Libyuv);
        EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected, false));
    }
    // The pixels alone could match by another road; the missing swscale line shows which one was
    // taken.
    EXPECT_EQ(capture.count("non-neon"), 0) << capture.dump();
}

// --- paths, buffers and announcements across fills

TEST(OverlayFill, OwnBufferIsKeptAcrossAReferenceFillAndReused)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 64, 32);
    vt::Frame nv12 = vt::make_frame(AV_PIX_FMT_NV12, 64, 32, 1);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), nv12.get()), 0);
    // Copies of the three addresses, because the reference fill that follows overwrites the
    // picture's own slots.
    Uint8 *const own[3] = {overlay->pixels[0], overlay->pixels[1], overlay->pixels[2]};

    vt::Frame planar = vt::make_frame(AV_PIX_FMT_YUV420P, 64, 32, 2);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), planar.get()), 0);
    EXPECT_EQ(overlay->pixels[0], planar->data[0]);
    EXPECT_EQ(overlay->pitches[0], planar->linesize[0]);

    // Replacing the frame frees the first one. That is harmless to the picture, which converted it
    // and kept no reference, and the new seed makes sure that old content cannot pass for new.
    nv12 = vt::make_frame(AV_PIX_FMT_NV12, 64, 32, 3);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), nv12.get()), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(overlay->pixels[i], own[i]);
    // The row lengths must return to those of the own buffer together with the addresses. Leftover
    // lengths of the planar frame would make a reader step through the buffer wrongly.
    EXPECT_EQ(overlay->pitches[0], 64);
    EXPECT_EQ(overlay->pitches[1], 32);
    // The conversion dropped the reference to the planar frame.
    EXPECT_EQ(ref_count(planar.get()), 1);
    EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected_conversion(SDL_OVERLAY_I420, nv12.get(), Via::Libyuv),
                                        false));
}

// One picture whose frames change format, and back: each fill converts with
// a converter made for its own pair, never one kept from another.
TEST(OverlayFill, ConverterFollowsTheFrameFormatFromFillToFill)
{
    // Both pictures need swscale for each of the sources below, so each step exercises the
    // converter that the picture keeps between fills.
    for (Uint32 code : {SDL_OVERLAY_RV32, SDL_OVERLAY_I420}) {
        vt::Overlay overlay = vt::make_overlay(code, 32, 8);
        uint32_t seed = 1;
        // The order matters. YUV422P and YUVJ422P share a layout but differ in range, so a
        // converter kept from one would give wrong levels for the other. YUV422P returns after
        // RGB24, and the repeated last format covers two fills of the same pair in a row.
        for (AVPixelFormat src : {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV422P,
                                  AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P10LE}) {
            SCOPED_TRACE(vt::fourcc(code) + " from " + vt::pix_fmt_name(src));
            // The size stays 32x8 throughout, so the source format is what has to trigger a new
            // converter.
            vt::Frame frame = vt::make_frame(src, 32, 8, seed++);
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
            EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected_conversion(code, frame.get(), Via::Swscale),
                                                false));
        }
    }
}

TEST(OverlayFill, EachPictureAnnouncesItsSlowConversionOnce)
{
    LogCapture capture;
    vt::Overlay first = vt::make_overlay(SDL_OVERLAY_RV24, 32, 8);
    vt::Overlay second = vt::make_overlay(SDL_OVERLAY_RV24, 32, 8);
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 32, 8, 4);
    // The two pictures take turns, so a single memory of the last pair announced, shared between
    // them, would not pass as one memory per picture.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(first.get(), frame.get()), 0);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(second.get(), frame.get()), 0);
    }
    // Six conversions, two lines: one for each picture.
    EXPECT_EQ(capture.count_exact("non-neon image convert yuv420p -> rgb24"), 2) << capture.dump();
}

TEST(OverlayFill, FillingLeavesTheAspectRatioToTheCaller)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 16, 16);
    // Set before the fill and unlike the frame's 16:11, so a fill that copied the frame's ratio,
    // or reset it to the 0:0 of a new picture, would be seen.
    overlay->sar_num = 4;
    overlay->sar_den = 3;
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 16, 1);
    frame->sample_aspect_ratio = AVRational{16, 11};
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    EXPECT_EQ(overlay->sar_num, 4);
    EXPECT_EQ(overlay->sar_den, 3);
    EXPECT_EQ(overlay->w, 16);
    EXPECT_EQ(overlay->h, 16);
}

TEST(OverlayFill, UnrefWrapperLeavesTheReferenceInPlace)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 16, 16);
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 16, 1);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    // The picture has no unref slot, so the wrapper has nothing to call. Code that wants the
    // frame's memory back has to release the picture or fill it again.
    SDL_VoutUnrefYUVOverlay(overlay.get());
    EXPECT_EQ(ref_count(frame.get()), 2);
    EXPECT_EQ(overlay->pixels[0], frame->data[0]);

    // Releasing the picture gives its reference back.
    overlay.reset();
    // Back to the caller's own reference: the picture gave up exactly one.
    EXPECT_EQ(ref_count(frame.get()), 1);
}

// --- refused fills

TEST(OverlayFill, UnexpectedPictureFormatIsRefusedAndDropsThePreviousReference)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 16, 8);
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 8, 1);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    // Establishes that there is a reference to lose; without this the count of 1 after the refusal
    // would prove nothing.
    ASSERT_EQ(ref_count(frame.get()), 2);

    LogCapture capture;
    // Creation refuses this code, so it is put into a working picture afterwards. The log prints
    // it in decimal: 0x434d415f is 1129136479.
    overlay->format = SDL_OVERLAY__AMC;
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
    EXPECT_EQ(capture.count_exact("SDL_VoutFFmpeg_ConvertPicture: unexpected overlay format _AMC(1129136479)"), 1)
        << capture.dump();
    // The old reference goes before the new fill is judged. It is lost even though the refused
    // frame is the same one the picture was showing.
    EXPECT_EQ(ref_count(frame.get()), 1);

    // A refusal leaves no lasting mark: with its code restored the same picture takes the same
    // frame again.
    overlay->format = SDL_OVERLAY_I420;
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
}

// No frame to show: refused like every other failed fill, so the picture is
// not shown before a later fill succeeds.
TEST(OverlayFill, MissingFrameIsRefusedAndDropsThePreviousReference)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 16, 8);
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 8, 1);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    ASSERT_EQ(ref_count(frame.get()), 2);

    LogCapture capture;
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), nullptr), -1);
    EXPECT_EQ(capture.count_exact("func_fill_frame: no frame\n"), 1) << capture.dump();
    // A picture that kept the old frame here would go on showing it as if the fill had succeeded.
    EXPECT_EQ(ref_count(frame.get()), 1);
}

// Frames the fill cannot read are refused before any converter or
// av_frame_ref sees them. A refused fill drops the previous reference and
// leaves nothing to show: no plane addresses, the own buffer's row lengths.
using vt::RefusedCase;

// Each entry spoils a sound 16x8 frame in one place and expects one line. The row lengths follow
// from the width of 16: 16 bytes for 8-bit luma and for NV12's interleaved chroma, 8 for planar
// chroma, 32 for 10-bit samples and 64 for RGBA. For a flipped frame the size without its sign
// counts, so -60 is too short for 64. The names say which road the frame would have taken, to show
// that the check comes before all of them.
const RefusedCase kRefused[] = {
    {"unset format", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->format = AV_PIX_FMT_NONE; },
     "func_fill_frame: unknown frame format -1\n"},
    {"format FFmpeg does not know", SDL_OVERLAY_RV24, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->format = 100000; },
     "func_fill_frame: unknown frame format 100000\n"},
    {"hardware surface", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->format = AV_PIX_FMT_VAAPI; },
     "func_fill_frame: vaapi frames of width 16 cannot be read\n"},
    {"chroma missing, by reference", SDL_OVERLAY_YV12, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->data[2] = nullptr; },
     "func_fill_frame: plane 2 of the yuv420p frame is missing\n"},
    {"luma missing, by libyuv", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->data[0] = nullptr; },
     "func_fill_frame: plane 0 of the yuv420p frame is missing\n"},
    {"chroma missing, by swscale", SDL_OVERLAY_RV24, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->data[2] = nullptr; },
     "func_fill_frame: plane 2 of the yuv420p frame is missing\n"},
    {"interleaved chroma missing", SDL_OVERLAY_I420, AV_PIX_FMT_NV12, [](AVFrame *f) { f->data[1] = nullptr; },
     "func_fill_frame: plane 1 of the nv12 frame is missing\n"},
    {"palette missing", SDL_OVERLAY_RV32, AV_PIX_FMT_PAL8, [](AVFrame *f) { f->data[1] = nullptr; },
     "func_fill_frame: the palette of the pal8 frame is missing\n"},
    {"luma rows short, by reference", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->linesize[0] = 15; },
     "func_fill_frame: line size 15 of plane 0 is shorter than a row of 16 bytes\n"},
    {"10-bit rows short, by reference", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE,
     [](AVFrame *f) { f->linesize[1] = 16; },
     "func_fill_frame: line size 16 of plane 1 is shorter than a row of 32 bytes\n"},
    {"chroma rows short, by libyuv", SDL_OVERLAY_RV16, AV_PIX_FMT_YUV420P, [](AVFrame *f) { f->linesize[2] = 7; },
     "func_fill_frame: line size 7 of plane 2 is shorter than a row of 8 bytes\n"},
    {"flipped rows short, by swscale", SDL_OVERLAY_RV24, AV_PIX_FMT_RGBA, [](AVFrame *f) { f->linesize[0] = -60; },
     "func_fill_frame: line size -60 of plane 0 is shorter than a row of 64 bytes\n"},
    {"rows of zero length", SDL_OVERLAY_I420, AV_PIX_FMT_NV12, [](AVFrame *f) { f->linesize[1] = 0; },
     "func_fill_frame: line size 0 of plane 1 is shorter than a row of 16 bytes\n"},
};

TEST(OverlayFill, UnreadableFramesAreRefusedAndLeaveNothingToShow)
{
    for (const RefusedCase &c : kRefused) {
        SCOPED_TRACE(c.name);
        vt::Overlay overlay = vt::make_overlay(c.code, 16, 8);
        // Gives the row lengths that the picture has to fall back to once it shows nothing.
        const vt::Image layout = vt::make_image(vt::buffer_format(c.code), vt::stored_width(c.code, 16), 8);
        // The previous fill showed a frame by reference, or the own buffer.
        vt::Frame shown = vt::make_frame(c.code == SDL_OVERLAY_I4AL ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV420P, 16,
                                         8, 1);
        // Starts from a picture that does show something, since a new one has no plane addresses
        // anyway and could not prove that a refusal clears them.
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), shown.get()), 0);
        ASSERT_NE(overlay->pixels[0], nullptr);

        vt::Frame frame = vt::make_frame(c.src, 16, 8, 2);
        ASSERT_NE(frame, nullptr);
        // Only fields of the frame are changed; its buffers stay referenced, so the frame still
        // frees its memory normally and its count can be read below.
        c.spoil(frame.get());
        LogCapture capture;
        EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
        EXPECT_EQ(capture.count_exact(c.line), 1) << capture.dump();
        // Exactly one line: the first fault found ends the fill, and no converter gets as far as
        // announcing itself or complaining.
        EXPECT_EQ(capture.texts().size(), 1u) << capture.dump();

        EXPECT_EQ(ref_count(shown.get()), 1);
        // The refused frame must not be held either, whichever road it was meant for.
        EXPECT_EQ(ref_count(frame.get()), 1);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(overlay->pixels[i], nullptr) << "plane " << i;
            // Row lengths do not go to zero with the addresses; they return to what a new picture
            // reports. Slots past the picture's planes stay 0, and the condition keeps the index
            // within the layout.
            EXPECT_EQ(overlay->pitches[i], i < overlay->planes ? layout.linesize[i] : 0) << "plane " << i;
        }
    }
}

// Not reference-counted: av_frame_ref copies the planes row by row, which
// FFmpeg aborts on when a row length is shorter than the width needs.
TEST(OverlayFill, FrameWithoutBuffersIsCopiedOrRefused)
{
    // Owns the memory that the bare frame points into, so it has to live until the last fill from
    // that frame.
    vt::Frame owner = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 8, 3);
    vt::Frame bare(av_frame_alloc());
    bare->format = owner->format;
    bare->width = 16;
    bare->height = 8;
    // Addresses and row lengths are taken over but no buffers, so there is nothing whose count
    // could be raised: av_frame_ref has to allocate and copy.
    for (int i = 0; i < 3; ++i) {
        bare->data[i] = owner->data[i];
        bare->linesize[i] = owner->linesize[i];
    }
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_YV12, 16, 8);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), bare.get()), 0);
    EXPECT_NE(overlay->pixels[0], owner->data[0]) << "the picture holds a copy";
    // Built from the owner in U, V order; the comparison exchanges the chroma planes for the YV12
    // picture.
    vt::Image image = vt::make_image(AV_PIX_FMT_YUV420P, 16, 8);
    av_image_copy(image.data, image.linesize, (const uint8_t **)owner->data, owner->linesize, AV_PIX_FMT_YUV420P, 16,
                  8);
    EXPECT_TRUE(vt::same_visible_planes(overlay.get(), image, true));

    // A chroma row of a 16-wide frame needs 8 bytes. The check has to stop this before the copy is
    // tried, since an abort inside FFmpeg would end the whole process.
    bare->linesize[1] = 4;
    LogCapture capture;
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), bare.get()), -1);
    EXPECT_EQ(capture.count_exact("func_fill_frame: line size 4 of plane 1 is shorter than a row of 8 bytes\n"), 1)
        << capture.dump();
    // The copy made by the first fill is dropped as well, not just a shared reference.
    EXPECT_EQ(overlay->pixels[0], nullptr);
}

// The two chroma planes of a YV12 picture change places with their row
// lengths: the renderer uploads each with its own.
TEST(OverlayFill, Yv12ExchangesChromaRowLengthsWithThePlanes)
{
    // At 64 pixels wide a chroma row needs 32 bytes, so 48 is a padded U row and 32 a tight V row.
    // Equal lengths would hide a fill that exchanged the addresses and forgot the lengths.
    const int linesizes[3] = {64, 48, 32};
    vt::Frame frame = vt::make_frame_with_linesizes(AV_PIX_FMT_YUV420P, 64, 4, linesizes);
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_YV12, 64, 4);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    EXPECT_EQ(overlay->pixels[1], frame->data[2]);
    EXPECT_EQ(overlay->pitches[1], 32);
    EXPECT_EQ(overlay->pixels[2], frame->data[1]);
    EXPECT_EQ(overlay->pitches[2], 48);
}

// A picture never filled has nothing to show either.
TEST(OverlayFill, NewPictureHasNoPlaneAddresses)
{
    // The row lengths are known from creation on, but there are no addresses until a fill
    // succeeds, so a reader must test the addresses to tell whether there is anything to show.
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 16, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(overlay->pixels[i], nullptr) << "plane " << i;
}

// A larger frame converted would write past the own buffer; one shown by
// reference would let the renderer read past the frame's planes.
TEST(OverlayFill, FrameOfAnotherSizeIsRefused)
{
    // Sizes are compared exactly. A width of 15 is stored in the same 16-byte rows as 16 and would
    // fit the buffer, yet it is refused, as is a frame that is merely one row taller.
    const struct {
        Uint32 code;
        AVPixelFormat src;
        int width;
        int height;
    } cases[] = {
        {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 15, 8},  {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 16, 9},
        {SDL_OVERLAY_YV12, AV_PIX_FMT_YUVJ420P, 32, 8}, {SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, 16, 7},
        {SDL_OVERLAY_I420, AV_PIX_FMT_NV12, 18, 8},     {SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P, 16, 64},
        {SDL_OVERLAY_RV24, AV_PIX_FMT_RGB24, 640, 480},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(vt::fourcc(c.code) + " from " + vt::pix_fmt_name(c.src));
        vt::Overlay overlay = vt::make_overlay(c.code, 16, 8);
        // A first frame of the right size and the same format fills the picture, so the later
        // refusal is due to the size alone.
        vt::Frame shown = vt::make_frame(c.src, 16, 8, 1);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), shown.get()), 0);

        LogCapture capture;
        vt::Frame other = vt::make_frame(c.src, c.width, c.height, 2);
        EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), other.get()), -1);
        EXPECT_EQ(capture.count_exact("func_fill_frame: frame size " + std::to_string(c.width) + "x" +
                                      std::to_string(c.height) + " differs from overlay size 16x8\n"),
                  1)
            << capture.dump();
        EXPECT_EQ(ref_count(other.get()), 1);
        // For the pairs shown by reference this proves that the old frame was let go; for the
        // converted ones the count was 1 already.
        EXPECT_EQ(ref_count(shown.get()), 1);
        // The picture does not adapt to the frame; a new size takes a new picture.
        EXPECT_EQ(overlay->w, 16);
        EXPECT_EQ(overlay->h, 8);
    }
}

// The renderer walks rows downwards with 16-bit row lengths.
TEST(OverlayFill, ReferenceRefusesLineSizesOutside16Bits)
{
    const struct {
        Uint32 code;
        AVPixelFormat src;
        // 65535 is the longest length that fits and 65536 the first that does not: cut to 16 bits
        // it would read 0. A length of -64 is long enough for a row of 64 but has a sign that the
        // picture cannot store.
        int linesizes[3];
        int result;
        // Null marks a case that must succeed, in which the row lengths are compared instead of
        // the log.
        const char *line;
    } cases[] = {
        {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, {64, 32, 32}, 0, nullptr},
        {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, {65535, 65535, 65535}, 0, nullptr},
        {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, {65536, 32, 32}, -1,
         "func_fill_frame: line size 65536 of plane 0 does not fit 16 bits\n"},
        {SDL_OVERLAY_YV12, AV_PIX_FMT_YUVJ420P, {64, 32, 70000}, -1,
         "func_fill_frame: line size 70000 of plane 2 does not fit 16 bits\n"},
        {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, {-64, -32, -32}, -1,
         "func_fill_frame: line size -64 of plane 0 does not fit 16 bits\n"},
        {SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, {128, -128, 128}, -1,
         "func_fill_frame: line size -128 of plane 1 does not fit 16 bits\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.linesizes[0]) + " " + std::to_string(c.linesizes[1]) + " " +
                     std::to_string(c.linesizes[2]));
        vt::Overlay overlay = vt::make_overlay(c.code, 64, 4);
        vt::Frame frame = vt::make_frame_with_linesizes(c.src, 64, 4, c.linesizes);
        LogCapture capture;
        EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), c.result);
        if (c.line) {
            EXPECT_EQ(capture.count_exact(c.line), 1) << capture.dump();
            // The length is checked before the reference is taken, or the reference is given back;
            // either way the caller's is the one left.
            EXPECT_EQ(ref_count(frame.get()), 1);
        } else {
            // Compared in frame order, which works because the accepted cases are I420; a YV12
            // picture would show its two chroma lengths exchanged.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(overlay->pitches[i], c.linesizes[i]);
        }
    }
}

// A converter walks a flipped frame upwards itself, so only the reference
// path cares about the sign of a line size.
TEST(OverlayFill, ConversionTakesFlippedFrames)
{
    // With a negative line size the data pointer marks the top row and the rows below it lie at
    // lower addresses. NV12 has two planes, so two entries are enough.
    const int linesizes[2] = {-64, -64};
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 64, 4);
    vt::Frame frame = vt::make_frame_with_linesizes(AV_PIX_FMT_NV12, 64, 4, linesizes);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    // The expected image is made from the same negative line sizes, so both sides read the rows
    // from top to bottom; a picture left upside down would differ. The result itself lies in the
    // own buffer with ordinary positive row lengths.
    EXPECT_TRUE(vt::same_visible_planes(overlay.get(), expected_conversion(SDL_OVERLAY_I420, frame.get(), Via::Libyuv),
                                        false));
}
