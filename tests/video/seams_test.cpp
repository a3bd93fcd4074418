// SPDX-License-Identifier: Apache-2.0
// Picture and output cases that need failing allocations or a count of
// them: FFmpeg and pthread entry points interposed in this binary, and the
// C library's calloc/free renamed for this file's copy of the construction
// helpers.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_vout.h"

// This file's private copy of the construction helpers allocates and
// releases through the counting functions below.
namespace {
// Both functions are declared ahead of the helper header because its code, once renamed by the
// macros below, calls them by these names. Their definitions follow the #undef lines, so the
// calloc and free inside them are the C library's; defined under the macros they would call
// themselves.
void *counted_calloc(size_t count, size_t size);
void counted_free(void *mem);
}  // namespace
// stdlib.h is included before these macros, since reading it with them in force would declare the
// renamed functions instead of the real ones.
#define calloc counted_calloc
#define free counted_free
#include "veksdl/veksdl_vout_internal.h"
#undef calloc
#undef free

#include "support/interpose.h"
#include "support/log_capture.h"
#include "veksdl/dummy/veksdl_vout_dummy.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "video/ffmpeg_interpose.h"
#include "video/frames.h"

namespace {

// Zero means no failure is armed. The counter is back at zero once the failure has been given, so
// each arming fails a single call.
int g_fail_calloc_at = 0;  // the n-th calloc from now fails
int g_nonzero_records_freed = 0;
// Compared by address only. Set it together with g_watched_size, which the fixture leaves alone
// because a null record never matches.
const void *g_watched_record = nullptr;
size_t g_watched_size = 0;

void *counted_calloc(size_t count, size_t size)
{
    // With the counter at 2, the first call lowers it to 1 and allocates, the second lowers it to
    // 0 and returns null, and the third finds 0 and allocates again.
    if (g_fail_calloc_at > 0 && --g_fail_calloc_at == 0)
        return nullptr;
    return calloc(count, size);
}

// Counts a watched record that reaches the C library with a byte still set.
void counted_free(void *mem)
{
    // The bytes have to be read before the release below. Without the null test, freeing a null
    // pointer while nothing is watched would match the null g_watched_record and read through it.
    if (mem && mem == g_watched_record) {
        const unsigned char *bytes = static_cast<const unsigned char *>(mem);
        for (size_t i = 0; i < g_watched_size; ++i)
            if (bytes[i]) {
                ++g_nonzero_records_freed;
                // One byte is enough: a record counts once, however many of its bytes are set.
                break;
            }
    }
    free(mem);
}

// The armed failures and counters are globals of the whole binary, so each test starts from a
// state where nothing fails and nothing is watched.
class PictureSeams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ffseam::reset();
        interpose::fail_mutex_init(0);
        g_fail_calloc_at = 0;
        g_nonzero_records_freed = 0;
        g_watched_record = nullptr;
    }
    // Disarms again at the end, so a failure still armed when an ASSERT leaves a test early cannot
    // hit whatever runs next.
    void TearDown() override { SetUp(); }
};

}  // namespace

// --- construction helpers; leaks of a half-made record show in the
// sanitizer build.

using VoutInternal = PictureSeams;

TEST_F(VoutInternal, OutputCreationReleasesWhatItMadeWhenAStepFails)
{
    // Step 1 fails the first calloc, and step 2 lets that one succeed and fails the second, which
    // leaves a record to be released. A helper making fewer than two callocs would return non-null
    // at step 2 and fail the test.
    for (int step = 1; step <= 2; ++step) {
        g_fail_calloc_at = step;
        EXPECT_EQ(SDL_Vout_CreateInternal(16), nullptr) << "calloc " << step;
    }
    interpose::fail_mutex_init(1);
    EXPECT_EQ(SDL_Vout_CreateInternal(16), nullptr);

    // No reset comes before this call, so it also shows that the mutex failure armed above was
    // spent on one creation.
    SDL_Vout *vout = SDL_Vout_CreateInternal(16);
    ASSERT_NE(vout, nullptr);
    EXPECT_NE(vout->mutex, nullptr);
    EXPECT_NE(vout->opaque, nullptr);
    // The class, the slots and the format come back zeroed; whoever calls the helper has to set
    // those it supports.
    EXPECT_EQ(vout->opaque_class, nullptr);
    EXPECT_EQ(vout->create_overlay, nullptr);
    EXPECT_EQ(vout->free_l, nullptr);
    EXPECT_EQ(vout->display_overlay, nullptr);
    EXPECT_EQ(vout->overlay_format, 0u);

    // Only the record itself is watched. The opaque block is released through the same function
    // but has another address, so its content is not checked.
    g_watched_record = vout;
    g_watched_size = sizeof(SDL_Vout);
    SDL_Vout_FreeInternal(vout);
    EXPECT_EQ(g_nonzero_records_freed, 0) << "the record is wiped before release";
    SDL_Vout_FreeInternal(nullptr);
}

// Same scheme as for the output, without a mutex step: the first calloc fails, then the second
// with one block already made.
TEST_F(VoutInternal, PictureCreationReleasesWhatItMadeWhenAStepFails)
{
    for (int step = 1; step <= 2; ++step) {
        g_fail_calloc_at = step;
        EXPECT_EQ(SDL_VoutOverlay_CreateInternal(16), nullptr) << "calloc " << step;
    }

    SDL_VoutOverlay *overlay = SDL_VoutOverlay_CreateInternal(16);
    ASSERT_NE(overlay, nullptr);
    EXPECT_NE(overlay->opaque, nullptr);
    g_watched_record = overlay;
    g_watched_size = sizeof(SDL_VoutOverlay);
    SDL_VoutOverlay_FreeInternal(overlay);
    EXPECT_EQ(g_nonzero_records_freed, 0);
    SDL_VoutOverlay_FreeInternal(nullptr);
}

TEST_F(PictureSeams, DummyOutputWithoutItsMutexIsNotMade)
{
    // The calloc countdown works only on this file's copy of the helpers and cannot reach the
    // dummy output's own source, so the failure is injected at the pthread level.
    interpose::fail_mutex_init(1);
    EXPECT_EQ(SDL_VoutDummy_Create(), nullptr);
    SDL_Vout *vout = SDL_VoutDummy_Create();
    ASSERT_NE(vout, nullptr);
    SDL_VoutFree(vout);
}

// --- picture creation

TEST_F(PictureSeams, PictureWhoseMutexCannotBeMadeIsRefused)
{
    LogCapture capture;
    interpose::fail_mutex_init(1);
    EXPECT_EQ(vt::make_overlay(SDL_OVERLAY_I420, 64, 32), nullptr);
    EXPECT_EQ(capture.count_exact("SDL_VoutFFmpeg_CreateOverlay(...): SDL_CreateMutex failed\n"), 1)
        << capture.dump();
    // An address follows this text, so only the part before it is compared. A count of one means
    // the half-made picture went through its release function exactly once.
    EXPECT_EQ(capture.count("SDL_Overlay(ffmpeg): overlay_free_l(0x"), 1) << capture.dump();
}

TEST_F(PictureSeams, PictureWithoutItsFrameRecordsIsRefused)
{
    // The first frame allocation is the managed frame and the second the linked one. On the second
    // pass the managed frame already exists when creation gives up. Both passes expect the same
    // message.
    for (int which = 1; which <= 2; ++which) {
        SCOPED_TRACE(which == 1 ? "managed frame" : "linked frame");
        LogCapture capture;
        ffseam::fail_frame_alloc_at(which);
        EXPECT_EQ(vt::make_overlay(SDL_OVERLAY_RV32, 64, 32), nullptr);
        EXPECT_EQ(capture.count_exact("overlay->opaque->frame allocation failed\n"), 1) << capture.dump();
        EXPECT_EQ(capture.count("SDL_Overlay(ffmpeg): overlay_free_l(0x"), 1) << capture.dump();
    }
}

// --- own buffer

TEST_F(PictureSeams, OwnBufferIsAllocatedOnceAndNeverForReferenceFills)
{
    vt::Overlay converting = vt::make_overlay(SDL_OVERLAY_RV32, 64, 32);
    vt::Overlay mixed = vt::make_overlay(SDL_OVERLAY_I420, 64, 32);
    vt::Frame planar = vt::make_frame(AV_PIX_FMT_YUV420P, 64, 32, 1);
    vt::Frame nv12 = vt::make_frame(AV_PIX_FMT_NV12, 64, 32, 2);
    vt::Frame rgba = vt::make_frame(AV_PIX_FMT_RGBA, 64, 32, 3);

    // Starts the count here, so that nothing allocated while making the pictures and frames above
    // is included.
    ffseam::reset();
    // YUV420P already has the layout of an I420 picture, so these fills only reference the frame
    // and need no buffer.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(mixed.get(), planar.get()), 0);
    EXPECT_EQ(ffseam::buffer_allocs(), 0);

    // NV12 and RGBA need converting, and the first NV12 fill makes the buffer. The planar fills in
    // between go back to referencing; if they dropped the buffer, the RGBA and last NV12 fills
    // would raise the count above one.
    for (const AVFrame *frame : {nv12.get(), planar.get(), rgba.get(), planar.get(), nv12.get()})
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(mixed.get(), frame), 0);
    EXPECT_EQ(ffseam::buffer_allocs(), 1);

    for (const AVFrame *frame : {planar.get(), rgba.get(), planar.get()})
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(converting.get(), frame), 0);
    // The count was not reset, so two is one buffer for the mixed picture plus one for the RV32
    // picture, which converts from both formats.
    EXPECT_EQ(ffseam::buffer_allocs(), 2);
}

TEST_F(PictureSeams, OwnBufferThatCannotBeMadeFailsTheFillAndIsTriedAgain)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 64, 32);
    vt::Frame planar = vt::make_frame(AV_PIX_FMT_YUV420P, 64, 32, 1);
    vt::Frame nv12 = vt::make_frame(AV_PIX_FMT_NV12, 64, 32, 2);
    // Filled by reference first, so the failing fill below has an old reference to give up.
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), planar.get()), 0);

    LogCapture capture;
    ffseam::fail_buffer_alloc(1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), nv12.get()), -1);
    EXPECT_EQ(capture.count_exact("OOM in opaque_obtain_managed_frame_buffer"), 1) << capture.dump();
    // The reference of the previous fill was dropped, and nothing is shown.
    EXPECT_EQ(av_buffer_get_ref_count(planar->buf[0]), 1);
    EXPECT_EQ(overlay->pixels[0], nullptr);

    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), nv12.get()), 0);
    EXPECT_EQ(ffseam::buffer_allocs(), 1);
}

// 16-bit RGB into a YUV picture is widened in a frame of the picture's own,
// made once; when it cannot be made the fill fails and the next one tries
// again.
TEST_F(PictureSeams, WidenedFrameThatCannotBeMadeFailsTheFillAndIsTriedAgain)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 32, 8);
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_RGB555LE, 32, 8, 1);

    LogCapture capture;
    ffseam::fail_frame_alloc_at(1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
    EXPECT_EQ(capture.count_exact("func_fill_frame: no frame for the widened samples\n"), 1) << capture.dump();
    EXPECT_EQ(overlay->pixels[0], nullptr);

    ffseam::reset();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    EXPECT_NE(overlay->pixels[0], nullptr);
    // The capture spans the failed fill and the three good ones, so a single line means the
    // conversion is logged on the first success and not for every frame.
    EXPECT_EQ(capture.count_exact("non-neon image convert rgb555le -> yuv420p"), 1) << capture.dump();
}

// The frames and rows a conversion works in instead of the caller's frame
// or the picture's own buffer, and the trial of swscale on the picture's
// rows, are made at their first use; when one cannot be made the fill
// fails, the next one tries again, and once made it is kept: later fills
// allocate nothing.
TEST_F(PictureSeams, ScratchThatCannotBeMadeFailsTheFillAndIsKeptOnceMade)
{
    const struct {
        const char *name;
        Uint32 code;
        AVPixelFormat src;
        int width;
        int height;
        bool bare;  // planes without buffers: no room known after them
        bool frame; // a frame record fails, else a buffer
        const char *line;
    } cases[] = {
        {"padded copy of a frame without buffers", SDL_OVERLAY_RV24, AV_PIX_FMT_YUV422P, 32, 8, true, true,
         "func_fill_frame: no padded copy of the frame (-12)\n"},
        {"swscale tried on a tight picture", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV422P, 20, 8, false, true,
         "func_fill_frame: swscale could not be tried\n"},
        // The padded copy and the extended frame both, at every fill.
        {"padded copy, then the frame extended", SDL_OVERLAY_I420, AV_PIX_FMT_YUYV422, 21, 7, true, true,
         "func_fill_frame: no padded copy of the frame (-12)\n"},
        {"rows for 16-bit RGB", SDL_OVERLAY_RV24, AV_PIX_FMT_RGB565LE, 32, 8, false, false,
         "func_fill_frame: no rows for the widened samples\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ffseam::reset();
        vt::Overlay overlay = vt::make_overlay(c.code, c.width, c.height);
        // The own buffer exists before the case's allocation is failed.
        vt::Frame first = vt::make_frame(AV_PIX_FMT_YUV420P, c.width, c.height, 1);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), first.get()), 0);
        vt::Frame owner = vt::make_frame(c.src, c.width, c.height, 2);
        vt::Frame frame(av_frame_alloc());
        ASSERT_EQ(av_frame_ref(frame.get(), owner.get()), 0);
        if (c.bare)
            for (AVBufferRef *&buffer : frame->buf)
                av_buffer_unref(&buffer);

        LogCapture capture;
        if (c.frame)
            ffseam::fail_frame_alloc_at(1);
        else
            ffseam::fail_buffer_alloc(1);
        EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
        EXPECT_EQ(capture.count_exact(c.line), 1) << capture.dump();
        EXPECT_EQ(overlay->pixels[0], nullptr);

        ffseam::reset();
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
        const int made = ffseam::allocations();
        EXPECT_GT(made, 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
        EXPECT_EQ(ffseam::allocations(), made) << "later fills allocate nothing";
    }
}

// --- swscale context

TEST_F(PictureSeams, ScalerIsCachedAndAFailedOneIsMadeAfreshNextTime)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_RV24, 32, 8);
    vt::Frame first = vt::make_frame(AV_PIX_FMT_YUV420P, 32, 8, 1);
    vt::Frame second = vt::make_frame(AV_PIX_FMT_YUV420P, 32, 8, 2);

    LogCapture capture;
    ffseam::fail_sws_context(1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), first.get()), -1);
    EXPECT_EQ(capture.count_exact("sws_getCachedContext failed"), 1) << capture.dump();
    // The conversion message is held back until a converter exists.
    EXPECT_EQ(capture.count("non-neon"), 0);

    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), first.get()), 0);
    // This is the context the fill handed to sws_getCachedContext. That function may free the
    // context it is given, so a stale pointer must never be passed to it again.
    EXPECT_EQ(ffseam::last_sws_context_passed(), nullptr) << "a failed context is not kept";
    // The expected picture comes from a separate swscale run over the same frame, not from the
    // picture under test.
    const vt::Image converted = [&] {
        vt::Image image = vt::make_image(AV_PIX_FMT_RGB24, 32, 8);
        EXPECT_TRUE(vt::swscale_into(first.get(), image));
        return image;
    }();
    EXPECT_TRUE(vt::same_visible_planes(overlay.get(), converted, false));

    // Size and formats match the previous fill, so the same context can serve again.
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), second.get()), 0);
    SwsContext *cached = ffseam::last_sws_context_passed();
    EXPECT_NE(cached, nullptr) << "the second fill hands the cached context back";

    // A failure now shows nothing, not the last fill's content as if new;
    // the next fill writes the same own buffer again.
    Uint8 *const own = overlay->pixels[0];
    ffseam::fail_sws_context(1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), first.get()), -1);
    EXPECT_EQ(overlay->pixels[0], nullptr);
    // Only the pixel pointers are cleared; the pitch stays at 32 pixels times 3 bytes, which is
    // 96.
    EXPECT_EQ(overlay->pitches[0], 96);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), first.get()), 0);
    EXPECT_EQ(overlay->pixels[0], own);
    // Three fills have succeeded by now, yet the conversion was logged once.
    EXPECT_EQ(capture.count("non-neon image convert"), 1) << capture.dump();
}

// Every picture format from every format swscale reads: after the first
// fill has made what the pair needs (own buffer, converter), filling the
// same frame again allocates no more than the frame reference itself takes.
TEST_F(PictureSeams, RepeatedFillsOfOneFrameAllocateOnlyTheReference)
{
    constexpr int kWidth = 64, kHeight = 16, kRepeats = 3;
    const Uint32 codes[] = {SDL_OVERLAY_I420, SDL_OVERLAY_YV12, SDL_OVERLAY_I4AL,
                            SDL_OVERLAY_RV16, SDL_OVERLAY_RV24, SDL_OVERLAY_RV32};
    int pairs = 0;
    for (const AVPixFmtDescriptor *desc = av_pix_fmt_desc_next(nullptr); desc; desc = av_pix_fmt_desc_next(desc)) {
        const AVPixelFormat src = av_pix_fmt_desc_get_id(desc);
        // Hardware formats hold no pixels in ordinary memory that swscale could read.
        if ((desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || !sws_isSupportedInput(src))
            continue;
        vt::Frame frame = vt::make_frame(src, kWidth, kHeight, 7);
        ASSERT_NE(frame, nullptr) << desc->name;
        vt::Frame held(av_frame_alloc());
        ffseam::reset();
        // Measures the baseline: what the same number of plain av_frame_ref rounds allocates for
        // this format. The unref comes first because av_frame_ref needs an empty destination; on
        // the first round it does nothing.
        for (int i = 0; i < kRepeats; ++i) {
            av_frame_unref(held.get());
            ASSERT_EQ(av_frame_ref(held.get(), frame.get()), 0);
        }
        const int reference_allocations = ffseam::allocations();
        for (Uint32 code : codes) {
            SCOPED_TRACE(vt::fourcc(code) + " from " + desc->name);
            vt::Overlay overlay = vt::make_overlay(code, kWidth, kHeight, src);
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
            ffseam::reset();
            for (int i = 0; i < kRepeats; ++i)
                ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
            // At most, not exactly: a fill that takes no reference may allocate less.
            EXPECT_LE(ffseam::allocations(), reference_allocations);
            ++pairs;
        }
    }
    // Guards against passing because the filter above skipped every format.
    EXPECT_GT(pairs, 0);
}

// --- reference

TEST_F(PictureSeams, FailedFrameReferenceIsReportedAsFailure)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 16, 16);
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 16, 1);

    LogCapture capture;
    ffseam::fail_frame_ref(1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), -1);
    // The code is put together at run time because errno values depend on the platform; where
    // ENOMEM is 12 the message ends in (-12).
    EXPECT_EQ(capture.count_exact("func_fill_frame: av_frame_ref failed (" + std::to_string(AVERROR(ENOMEM)) + ")\n"),
              1)
        << capture.dump();
    // Only the test's own reference is left, so the failed fill kept none.
    EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 1);
    EXPECT_EQ(overlay->pixels[0], nullptr);

    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
    // The same address shows that the picture points into the frame's memory instead of copying
    // it.
    EXPECT_EQ(overlay->pixels[0], frame->data[0]);
}
