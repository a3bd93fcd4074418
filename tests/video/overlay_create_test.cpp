// SPDX-License-Identifier: Apache-2.0
// Making frame-backed pictures: the format table, the stored row widths, the
// _ES2 request and the codes that are refused.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "support/log_capture.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "video/frames.h"

namespace {

// Expected log lines are built with the same %p conversion that prints addresses, so a captured
// line can be compared as a whole. A 64-bit address takes 18 characters with its 0x, which leaves
// room in the 32 bytes.
std::string pointer_text(const void *p)
{
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

// Takes a plain address and prints it without reading through it, so it may be called after the
// picture has been released.
std::string free_line(const void *overlay)
{
    return "SDL_Overlay(ffmpeg): overlay_free_l(" + pointer_text(overlay) + ")\n";
}

struct LayoutCase {
    Uint32 code;
    int width;
    int height;
    int planes;
    // Bytes, not pixels. RV16 at 1270 wide is stored as 1272 pixels of 2 bytes, 2544; RV24 at 20
    // as 32 pixels of 3 bytes, 96; RV32 at 5 as 8 pixels of 4 bytes, 32; I4AL at 1270 as 1280
    // samples of 2 bytes, 2560. A one-plane entry leaves the rest zero.
    int pitches[3];
};

// Row lengths before the first fill describe the tightly packed own buffer
// at the rounded row width.
const LayoutCase kLayouts[] = {
    {SDL_OVERLAY_I420, 1, 1, 3, {16, 8, 8}},
    {SDL_OVERLAY_I420, 5, 3, 3, {16, 8, 8}},
    {SDL_OVERLAY_I420, 1270, 720, 3, {1280, 640, 640}},
    {SDL_OVERLAY_I420, 1920, 1080, 3, {1920, 960, 960}},
    {SDL_OVERLAY_YV12, 1, 1, 3, {16, 8, 8}},
    {SDL_OVERLAY_YV12, 720, 576, 3, {720, 360, 360}},
    {SDL_OVERLAY_I4AL, 1, 1, 3, {32, 32, 32}},
    {SDL_OVERLAY_I4AL, 1270, 720, 3, {2560, 2560, 2560}},
    {SDL_OVERLAY_RV16, 1, 1, 1, {16}},
    {SDL_OVERLAY_RV16, 1270, 720, 1, {2544}},
    {SDL_OVERLAY_RV24, 20, 4, 1, {96}},
    {SDL_OVERLAY_RV24, 5, 3, 1, {48}},
    {SDL_OVERLAY_RV32, 5, 3, 1, {32}},
    {SDL_OVERLAY_RV32, 1, 1, 1, {16}},
    {SDL_OVERLAY_RV32, 1920, 1080, 1, {7680}},
};

}  // namespace

TEST(OverlayCreate, FormatTableGivesPlanesAndRowLengthsBeforeTheFirstFill)
{
    for (const LayoutCase &c : kLayouts) {
        SCOPED_TRACE(vt::fourcc(c.code) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        vt::Overlay overlay = vt::make_overlay(c.code, c.width, c.height);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->w, c.width);
        EXPECT_EQ(overlay->h, c.height);
        EXPECT_EQ(overlay->format, c.code);
        EXPECT_EQ(overlay->planes, c.planes);
        // Runs over eight slots although a case lists three lengths: slots past the picture's
        // planes must read 0, and the condition keeps the index inside the case's array.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(overlay->pitches[i], i < c.planes ? c.pitches[i] : 0) << "plane " << i;
    }
}

TEST(OverlayCreate, RecordCarriesClassSlotsAndZeroAspect)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 64, 32);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(overlay->opaque_class, nullptr);
    EXPECT_STREQ(overlay->opaque_class->name, "FFmpegVoutOverlay");
    EXPECT_NE(overlay->opaque, nullptr);
    EXPECT_NE(overlay->pitches, nullptr);
    EXPECT_NE(overlay->pixels, nullptr);
    EXPECT_NE(overlay->free_l, nullptr);
    EXPECT_NE(overlay->lock, nullptr);
    EXPECT_NE(overlay->unlock, nullptr);
    EXPECT_NE(overlay->func_fill_frame, nullptr);
    // The slot stays empty; the fill tests show that the unref wrapper then leaves the picture's
    // reference where it is.
    EXPECT_EQ(overlay->unref, nullptr);
    EXPECT_EQ(overlay->is_private, 0);
    EXPECT_EQ(overlay->sar_num, 0);
    EXPECT_EQ(overlay->sar_den, 0);

    // Every picture of this kind shares one class tag.
    vt::Overlay other = vt::make_overlay(SDL_OVERLAY_RV24, 8, 8);
    EXPECT_EQ(other->opaque_class, overlay->opaque_class);

    EXPECT_EQ(SDL_VoutLockYUVOverlay(overlay.get()), 0);
    EXPECT_EQ(SDL_VoutUnlockYUVOverlay(overlay.get()), 0);
}

TEST(OverlayCreate, LogsTheChosenCodeAndReleaseLogsThePicture)
{
    LogCapture capture;
    // The code comes from the display, not from the frame format passed below. Its first character
    // sits in the lowest byte, so RV32 reads 0x32335652 in the log.
    vt::Display display(SDL_OVERLAY_RV32);
    // Held as a raw pointer so that the release happens at a chosen point, while the capture is
    // still listening.
    SDL_VoutOverlay *overlay = SDL_VoutFFmpeg_CreateOverlay(5, 3, AV_PIX_FMT_YUV420P, &display.vout);
    ASSERT_NE(overlay, nullptr);
    const std::string created =
        "SDL_VoutFFmpeg_CreateOverlay(w=5, h=3, fmt=RV32(0x32335652, dp=" + pointer_text(&display.vout) + ")\n";
    EXPECT_EQ(capture.count_exact(created), 1) << capture.dump();
    EXPECT_EQ(capture.texts().size(), 1u) << capture.dump();

    SDL_VoutFreeYUVOverlay(overlay);
    // The picture is gone here; its address serves as text and nothing more.
    EXPECT_EQ(capture.count_exact(free_line(overlay)), 1) << capture.dump();
}

// The request is settled once, at creation, from the frame format handed over with the size. From
// then on the picture carries the chosen code, and that code, not _ES2, is what the log shows.
TEST(OverlayCreate, Es2RequestChoosesI4alForTenBit444AndI420ForTheRest)
{
    const struct {
        AVPixelFormat frame_format;
        Uint32 chosen;
    } cases[] = {
        {AV_PIX_FMT_YUV444P10LE, SDL_OVERLAY_I4AL}, {AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420},
        {AV_PIX_FMT_YUVJ420P, SDL_OVERLAY_I420},    {AV_PIX_FMT_NV12, SDL_OVERLAY_I420},
        {AV_PIX_FMT_RGBA, SDL_OVERLAY_I420},
    };
    for (const auto &c : cases) {
        LogCapture capture;
        vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY__ES2, 1270, 720, c.frame_format);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->format, c.chosen) << vt::pix_fmt_name(c.frame_format);
        EXPECT_EQ(capture.count("fmt=" + vt::fourcc(c.chosen) + "("), 1) << capture.dump();
    }
}

TEST(OverlayCreate, UnknownCodesAreRefusedWithTheLineAndTheHalfMadePictureReleased)
{
    const struct {
        Uint32 code;
        const char *line;
    } cases[] = {
        // A format never set: the four-character field prints empty.
        {0, "SDL_VoutFFmpeg_CreateOverlay(...): unknown format (0x0)\n"},
        {SDL_OVERLAY__AMC, "SDL_VoutFFmpeg_CreateOverlay(...): unknown format _AMC(0x434d415f)\n"},
        {SDL_FOURCC('Y', 'U', 'Y', '2'), "SDL_VoutFFmpeg_CreateOverlay(...): unknown format YUY2(0x32595559)\n"},
    };
    for (const auto &c : cases) {
        LogCapture capture;
        vt::Overlay overlay = vt::make_overlay(c.code, 64, 64);
        EXPECT_EQ(overlay, nullptr);
        EXPECT_EQ(capture.count_exact(c.line), 1) << capture.dump();
        // The caller gets null and so has no address to compare with; the start of the line has to
        // do. One such line means the record was made and then given back.
        EXPECT_EQ(capture.count("SDL_Overlay(ffmpeg): overlay_free_l(0x"), 1) << capture.dump();
        // The creation line is logged before the code is looked up, so it appears even for a code
        // that is refused.
        EXPECT_LT(capture.find("SDL_VoutFFmpeg_CreateOverlay(w=64"), capture.find("unknown format")) << capture.dump();
    }
}

// Row lengths are kept in 16 bits: a picture whose stored rows would be
// longer is refused rather than shown with wrapped row lengths.
TEST(OverlayCreate, PicturesWhoseRowsExceed16BitsAreRefused)
{
    const struct {
        // Each pair straddles one rounding step. I420 rounds to 16 pixels: 65520 stays 65520
        // bytes, 65521 becomes 65536. RV24 stores 21840 pixels in 65520 bytes, while 21841 rounds
        // to 21856 pixels and 65568 bytes.
        Uint32 code;
        int widest;    // stored row of 65535 bytes or just under
        int too_wide;  // stored row of 65536 bytes or more
    } cases[] = {
        {SDL_OVERLAY_I420, 65520, 65521}, {SDL_OVERLAY_YV12, 65520, 65521}, {SDL_OVERLAY_I4AL, 32752, 32753},
        {SDL_OVERLAY_RV16, 32760, 32761}, {SDL_OVERLAY_RV24, 21840, 21841}, {SDL_OVERLAY_RV32, 16380, 16381},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(vt::fourcc(c.code));
        vt::Overlay widest = vt::make_overlay(c.code, c.widest, 2);
        ASSERT_NE(widest, nullptr);
        // The lowest bound among the cases is I4AL's: 32752 samples of 2 bytes make 65504.
        EXPECT_GE(widest->pitches[0], 65504);

        LogCapture capture;
        EXPECT_EQ(vt::make_overlay(c.code, c.too_wide, 2), nullptr);
        EXPECT_EQ(capture.count_exact("SDL_VoutFFmpeg_CreateOverlay(...): rows of width " +
                                      std::to_string(c.too_wide) + " do not fit 16 bits\n"),
                  1)
            << capture.dump();
        // The largest int cannot be rounded up or multiplied in int without overflowing, so the
        // width check has to hold here too.
        EXPECT_EQ(vt::make_overlay(c.code, 0x7fffffff, 2), nullptr);
    }
}

TEST(OverlayCreate, ThroughTheOutputWrapperForAnOutputThatMakesThem)
{
    SDL_Vout vout{};
    // An explicit code is taken as it is: the NV12 frame format below does not change it.
    vout.overlay_format = SDL_OVERLAY_YV12;
    vout.create_overlay = SDL_VoutFFmpeg_CreateOverlay;
    vt::Overlay overlay(SDL_Vout_CreateOverlay(48, 16, AV_PIX_FMT_NV12, &vout));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->format, SDL_OVERLAY_YV12);
    EXPECT_EQ(overlay->pitches[0], 48);
}
