// SPDX-License-Identifier: Apache-2.0
// The exported output and picture wrappers, the format codes and the output
// that displays nothing.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/log_capture.h"
#include "veksdl/dummy/veksdl_vout_dummy.h"
#include "veksdl/veksdl_vout.h"

namespace {

// Slots that record what reached them and answer with fixed values.
struct Calls {
    // Every member has a default, so assigning a fresh Calls{} clears all counts and recorded
    // arguments at once.
    int create = 0, display = 0, lock = 0, unlock = 0, fill = 0, unref = 0;
    int width = 0, height = 0, frame_format = 0;
    SDL_Vout *vout = nullptr;
    SDL_VoutOverlay *overlay = nullptr;
    const AVFrame *frame = nullptr;
};
// Global because the slots are plain function pointers and have no way to carry a test's own
// state.
Calls g_calls;
// Only its address matters: it is what fake_create returns, so a test can tell that the wrapper
// passed the slot's pointer through.
SDL_VoutOverlay g_made{};

SDL_VoutOverlay *fake_create(int width, int height, int frame_format, SDL_Vout *vout)
{
    ++g_calls.create;
    g_calls.width = width;
    g_calls.height = height;
    g_calls.frame_format = frame_format;
    g_calls.vout = vout;
    return &g_made;
}
// The fakes return 7, 11, 12 and 13, all different and neither 0 nor the wrappers' -1, so a
// swapped slot or a default answer cannot pass for the right result.
int fake_display(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    ++g_calls.display;
    g_calls.vout = vout;
    g_calls.overlay = overlay;
    return 7;
}
int fake_lock(SDL_VoutOverlay *overlay)
{
    ++g_calls.lock;
    g_calls.overlay = overlay;
    return 11;
}
int fake_unlock(SDL_VoutOverlay *overlay)
{
    ++g_calls.unlock;
    g_calls.overlay = overlay;
    return 12;
}
int fake_fill(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    ++g_calls.fill;
    g_calls.overlay = overlay;
    g_calls.frame = frame;
    return 13;
}
void fake_unref(SDL_VoutOverlay *overlay)
{
    ++g_calls.unref;
    g_calls.overlay = overlay;
}

class Wrappers : public ::testing::Test {
protected:
    void SetUp() override { g_calls = Calls{}; }
};

}  // namespace

TEST_F(Wrappers, ForwardEveryArgumentToTheSlotAndReturnItsResult)
{
    SDL_Vout vout{};
    vout.create_overlay = fake_create;
    vout.display_overlay = fake_display;
    SDL_VoutOverlay overlay{};
    overlay.lock = fake_lock;
    overlay.unlock = fake_unlock;
    overlay.func_fill_frame = fake_fill;
    overlay.unref = fake_unref;
    // Never dereferenced, only compared, so any non-null address will do as a frame.
    const AVFrame *frame = reinterpret_cast<const AVFrame *>(&overlay);

    EXPECT_EQ(SDL_Vout_CreateOverlay(640, 360, AV_PIX_FMT_NV12, &vout), &g_made);
    EXPECT_EQ(g_calls.width, 640);
    EXPECT_EQ(g_calls.height, 360);
    EXPECT_EQ(g_calls.frame_format, AV_PIX_FMT_NV12);
    EXPECT_EQ(g_calls.vout, &vout);

    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(&vout, &overlay), 7);
    EXPECT_EQ(g_calls.overlay, &overlay);
    EXPECT_EQ(SDL_VoutLockYUVOverlay(&overlay), 11);
    EXPECT_EQ(SDL_VoutUnlockYUVOverlay(&overlay), 12);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(&overlay, frame), 13);
    EXPECT_EQ(g_calls.frame, frame);
    SDL_VoutUnrefYUVOverlay(&overlay);
    // This wrapper returns nothing, so the count is the only sign that the slot was reached.
    EXPECT_EQ(g_calls.unref, 1);

    // The frame is not checked by the wrapper: the slot decides.
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(&overlay, nullptr), 13);
    EXPECT_EQ(g_calls.frame, nullptr);
}

// Covers two cases for the wrappers: a null object, and a zeroed object whose slot is null. Those
// with a result give null or -1; for those without one, coming back at all is the check.
TEST_F(Wrappers, MissingObjectOrSlotGivesTheDefaultWithoutCallingOrLogging)
{
    LogCapture capture;
    SDL_Vout empty_vout{};
    SDL_Vout vout{};
    // The display slot is set here so that a null picture is the only reason left to refuse. The
    // zero display count at the end then shows that the wrapper refused before calling the slot.
    vout.display_overlay = fake_display;
    SDL_VoutOverlay empty_overlay{};
    SDL_VoutOverlay overlay{};

    EXPECT_EQ(SDL_Vout_CreateOverlay(16, 16, AV_PIX_FMT_YUV420P, nullptr), nullptr);
    EXPECT_EQ(SDL_Vout_CreateOverlay(16, 16, AV_PIX_FMT_YUV420P, &empty_vout), nullptr);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(nullptr, &overlay), -1);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(&vout, nullptr), -1);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(&empty_vout, &overlay), -1);
    EXPECT_EQ(SDL_VoutLockYUVOverlay(nullptr), -1);
    EXPECT_EQ(SDL_VoutLockYUVOverlay(&empty_overlay), -1);
    EXPECT_EQ(SDL_VoutUnlockYUVOverlay(nullptr), -1);
    EXPECT_EQ(SDL_VoutUnlockYUVOverlay(&empty_overlay), -1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(nullptr, nullptr), -1);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(&empty_overlay, nullptr), -1);
    SDL_VoutUnrefYUVOverlay(nullptr);
    SDL_VoutUnrefYUVOverlay(&empty_overlay);
    EXPECT_EQ(SDL_VoutSetOverlayFormat(nullptr, SDL_OVERLAY_I420), -1);
    SDL_VoutFree(nullptr);
    SDL_VoutFreeP(nullptr);
    SDL_VoutFreeYUVOverlay(nullptr);

    EXPECT_EQ(g_calls.display, 0);
    EXPECT_TRUE(capture.texts().empty()) << capture.dump();
}

TEST_F(Wrappers, SetOverlayFormatStoresAnyCodeUnchecked)
{
    SDL_Vout vout{};
    // Mixes a special code, zero, a value that is no format code and an ordinary code; each must
    // be accepted and stored as it is.
    for (Uint32 code : {SDL_OVERLAY__ES2, 0u, 0xdeadbeefu, SDL_OVERLAY_RV24}) {
        EXPECT_EQ(SDL_VoutSetOverlayFormat(&vout, code), 0);
        EXPECT_EQ(vout.overlay_format, code);
    }
}

// Records without a release slot go back to the C library; the sanitizer
// build reports a leak or a mismatched release otherwise.
TEST_F(Wrappers, RecordsWithoutReleaseSlotAreFreed)
{
    // calloc leaves free_l null, which selects the plain release. The records must come from the
    // heap, because the wrapper hands them to free.
    SDL_VoutFree(static_cast<SDL_Vout *>(calloc(1, sizeof(SDL_Vout))));
    SDL_VoutFreeYUVOverlay(static_cast<SDL_VoutOverlay *>(calloc(1, sizeof(SDL_VoutOverlay))));

    SDL_Vout *vout = static_cast<SDL_Vout *>(calloc(1, sizeof(SDL_Vout)));
    SDL_VoutFreeP(&vout);
    EXPECT_EQ(vout, nullptr);
    // The first call nulled the caller's pointer, so the second finds nothing to release and does
    // no harm.
    SDL_VoutFreeP(&vout);
    EXPECT_EQ(vout, nullptr);
}

namespace {
// Shared by both release functions below. The fixture does not reset it, so the test using it
// does.
int g_released = 0;
void count_vout_release(SDL_Vout *vout)
{
    ++g_released;
    // A release slot takes over the whole release, including the record's own memory. If the
    // wrapper freed it as well, that would be a double free.
    free(vout);
}
void count_overlay_release(SDL_VoutOverlay *overlay)
{
    ++g_released;
    free(overlay);
}
}  // namespace

TEST_F(Wrappers, ReleaseSlotIsUsedWhenSet)
{
    g_released = 0;
    SDL_Vout *vout = static_cast<SDL_Vout *>(calloc(1, sizeof(SDL_Vout)));
    vout->free_l = count_vout_release;
    SDL_VoutFreeP(&vout);
    SDL_VoutOverlay *overlay = static_cast<SDL_VoutOverlay *>(calloc(1, sizeof(SDL_VoutOverlay)));
    overlay->free_l = count_overlay_release;
    SDL_VoutFreeYUVOverlay(overlay);
    // One call for the output and one for the picture.
    EXPECT_EQ(g_released, 2);
}

// The first character sits in the lowest byte: for YV12, Y is 0x59, V is 0x56, 1 is 0x31 and 2 is
// 0x32, which gives 0x32315659. Printing the code's bytes in memory order therefore reads
// correctly on a little-endian machine.
TEST(FormatCodes, AreTheirFourCharactersInReadingOrder)
{
    const struct {
        Uint32 code;
        Uint32 value;
        const char *text;
    } codes[] = {
        {SDL_OVERLAY_YV12, 0x32315659, "YV12"}, {SDL_OVERLAY_I420, 0x30323449, "I420"},
        {SDL_OVERLAY_I4AL, 0x4c413449, "I4AL"}, {SDL_OVERLAY_RV16, 0x36315652, "RV16"},
        {SDL_OVERLAY_RV24, 0x34325652, "RV24"}, {SDL_OVERLAY_RV32, 0x32335652, "RV32"},
        {SDL_OVERLAY__AMC, 0x434d415f, "_AMC"}, {SDL_OVERLAY__ES2, 0x3253455f, "_ES2"},
    };
    for (const auto &c : codes) {
        EXPECT_EQ(c.code, c.value) << c.text;
        char printed[8];
        // A code has no terminating zero, so the precision of 4 keeps snprintf from reading past
        // it.
        snprintf(printed, sizeof(printed), "%.4s", reinterpret_cast<const char *>(&c.code));
        EXPECT_STREQ(printed, c.text);
    }
}

TEST(DummyVout, AcceptsEveryPictureDisplaysNothingAndMakesNone)
{
    LogCapture capture;
    SDL_Vout *vout = SDL_VoutDummy_Create();
    ASSERT_NE(vout, nullptr);
    EXPECT_NE(vout->mutex, nullptr);
    EXPECT_NE(vout->opaque, nullptr);
    EXPECT_EQ(vout->opaque_class, nullptr);
    EXPECT_EQ(vout->create_overlay, nullptr);
    EXPECT_EQ(vout->overlay_format, 0u);

    // The output has no create slot, so the wrapper itself answers null. Setting an overlay format
    // next only stores the code and does not change that.
    EXPECT_EQ(SDL_Vout_CreateOverlay(320, 240, AV_PIX_FMT_YUV420P, vout), nullptr);
    EXPECT_EQ(SDL_VoutSetOverlayFormat(vout, SDL_OVERLAY__ES2), 0);
    EXPECT_EQ(SDL_Vout_CreateOverlay(320, 240, AV_PIX_FMT_YUV420P, vout), nullptr);

    // Not read, locked or released: any bytes at all are accepted untouched.
    SDL_VoutOverlay picture;
    // Fills the slots and pointers with junk too, so a display that called or followed one of them
    // would most likely crash, and one that wrote to the picture would show in the comparison
    // below.
    memset(&picture, 0xa5, sizeof(picture));
    SDL_VoutOverlay before;
    memcpy(&before, &picture, sizeof(picture));
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, &picture), 0);
    EXPECT_EQ(memcmp(&before, &picture, sizeof(picture)), 0);
    // Refused by the wrapper because the picture is null, although the output accepts any picture
    // it is given.
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, nullptr), -1);

    // The display gave the output's mutex back.
    ASSERT_EQ(pthread_mutex_trylock(&vout->mutex->id), 0);
    pthread_mutex_unlock(&vout->mutex->id);

    SDL_VoutFreeP(&vout);
    EXPECT_EQ(vout, nullptr);
    SDL_VoutFreeP(&vout);
    // Covers the whole life of the output, from creation to the second release: none of it may
    // log.
    EXPECT_TRUE(capture.texts().empty()) << capture.dump();
}
