// SPDX-License-Identifier: Apache-2.0
// The native-window video output on the real EGL driver: results, log lines,
// window changes and the surface-named aliases.
#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <string>

#include "egl/egl_test_util.h"
#include "support/log_capture.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/ohos/veksdl_vout_ohos_surface.h"
#include "veksdl/dummy/veksdl_vout_dummy.h"

namespace {

constexpr Pixel kTeal{0, 128, 128};
// Logged once for each picture that reaches the output's display slot, drawn or not. The
// missing-window line starts with the same text, so the tests count this one with count_exact,
// which takes whole lines.
const char kOffered[] = "func_display_overlay_l";
const char kNoWindow[] = "func_display_overlay_l: NULL native_window";

// unique_ptr skips its deleter when it holds null, so a failed creation never reaches
// SDL_VoutFree.
struct VoutDeleter {
    void operator()(SDL_Vout *vout) const { SDL_VoutFree(vout); }
};
using VoutPtr = std::unique_ptr<SDL_Vout, VoutDeleter>;

// Gives each test a fresh output with no window bound, so a test that wants to draw must call
// set_window first.
class NativeWindowVout : public ::testing::Test {
protected:
    // The members are built before this runs, so it can only check them. A fatal failure here
    // keeps the test body from running.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(vout_);
        ASSERT_TRUE(window_.ok()) << window_.why();
    }

    // The tests expect 1 for a drawn picture, 0 for one that was accepted but not drawn (no
    // renderer, failed set-up), and -1 for one refused beforehand (no window, bad size, no
    // planes).
    int display(SDL_VoutOverlay *overlay) { return SDL_VoutDisplayYUVOverlay(vout_.get(), overlay); }
    void set_window(const HostWindow &window) { SDL_VoutOhos_SetNativeWindow(vout_.get(), window.egl()); }
    // Value-initialisation gives the empty handle whether the platform's EGL headers make this
    // type a pointer or an integer.
    void set_no_window() { SDL_VoutOhos_SetNativeWindow(vout_.get(), EGLNativeWindowType{}); }
    // Counts EGL set-ups since the log was last cleared, so after log_.clear() the window's
    // set_format_calls() is the figure that still covers the whole test.
    int setups() const { return log_.count("[EGL] eglInitialize "); }

    VoutPtr vout_{SDL_VoutOhos_CreateForANativeWindow()};
    HostWindow window_{32, 24};
    // Rows are 128 bytes long while 16 pixels of 4 bytes fill only 64, so drawing has to respect
    // the row length.
    SolidPicture picture_{16, 16, 32 * 4, kTeal, kTeal};
    LogCapture log_;
};

}  // namespace

TEST_F(NativeWindowVout, NewOutputHasNoWindowAndNoPictureFormat)
{
    ASSERT_NE(vout_->opaque_class, nullptr);
    EXPECT_STREQ(vout_->opaque_class->name, "ANativeWindow_Vout");
    EXPECT_EQ(vout_->overlay_format, 0u);
    // With overlay_format still 0 the output has no format to make an overlay in, so null is
    // expected.
    EXPECT_EQ(SDL_Vout_CreateOverlay(16, 16, AV_PIX_FMT_YUV420P, vout_.get()), nullptr);

    EXPECT_EQ(display(picture_.get()), -1);
    EXPECT_EQ(display(picture_.get()), -1);
    EXPECT_EQ(log_.count_exact(kOffered), 2) << log_.dump();
    EXPECT_EQ(log_.count_exact(kNoWindow), 1) << log_.dump();
}

// The missing-window line comes back after each change of window, and only
// then: setting null twice is no change.
TEST_F(NativeWindowVout, MissingWindowLineOnceUntilTheWindowChanges)
{
    EXPECT_EQ(display(picture_.get()), -1);
    set_window(window_);
    EXPECT_EQ(display(picture_.get()), 1) << log_.dump();
    set_no_window();
    EXPECT_EQ(display(picture_.get()), -1);
    EXPECT_EQ(display(picture_.get()), -1);
    set_no_window();
    EXPECT_EQ(display(picture_.get()), -1);
    // Two lines for four refused displays: one before the window was set, one after it was taken
    // away. The display after the second set_no_window() adds none.
    EXPECT_EQ(log_.count_exact(kNoWindow), 2) << log_.dump();
    EXPECT_EQ(log_.count_exact(kOffered), 5);
}

TEST_F(NativeWindowVout, PicturesRefusedBeforeDrawing)
{
    // With a window bound, the -1 results below can only come from the picture, not from a missing
    // window.
    set_window(window_);
    struct Case {
        int w, h;
        const char *line;
    } cases[] = {
        {0, 480, "func_display_overlay_l: invalid overlay dimensions(0, 480)"},
        {640, -1, "func_display_overlay_l: invalid overlay dimensions(640, -1)"},
    };
    for (const Case &c : cases) {
        // A new picture for each case, because its size is overwritten and picture_ is needed
        // intact further down.
        SolidPicture picture(16, 16, 16 * 4, kTeal, kTeal);
        picture.get()->w = c.w;
        picture.get()->h = c.h;
        EXPECT_EQ(display(picture.get()), -1);
        EXPECT_EQ(log_.count_exact(c.line), 1) << log_.dump();
    }
    // The exported wrapper refuses a null picture itself; the slot says why.
    EXPECT_EQ(display(nullptr), -1);
    // Calling the slot directly gets past the wrapper's own null check. The count of 1 shows that
    // the wrapper's refusal did not log this line.
    EXPECT_EQ(vout_->display_overlay(vout_.get(), nullptr), -1);
    EXPECT_EQ(log_.count_exact("func_display_overlay_l: NULL overlay"), 1) << log_.dump();

    // A picture whose fill was refused holds no planes: nothing is drawn.
    struct NoPlanes {
        const char *what;
        Uint32 format;
        int plane;  // the plane taken away, or -1 for the whole table
    } no_planes[] = {
        {"RV32 plane 0", SDL_OVERLAY_RV32, 0},
        {"I420 plane 2", SDL_OVERLAY_I420, 2},
        {"YV12 plane 1", SDL_OVERLAY_YV12, 1},
        {"I420 without a plane table", SDL_OVERLAY_I420, -1},
    };
    for (const NoPlanes &c : no_planes) {
        SCOPED_TRACE(c.what);
        // The RV32 case uses picture_ instead, so for it this I420 picture is only a filler.
        SolidYuvPicture yuv(c.format == SDL_OVERLAY_RV32 ? SDL_OVERLAY_I420 : c.format, 16, 16, 126, 128, 128);
        SDL_VoutOverlay *overlay = c.format == SDL_OVERLAY_RV32 ? picture_.get() : yuv.get();
        // Plane -1 stands for the whole table and must not be used as an index, hence the test
        // here and in the two branches below.
        Uint8 *kept = c.plane >= 0 ? overlay->pixels[c.plane] : nullptr;
        Uint8 **table = overlay->pixels;
        if (c.plane >= 0)
            overlay->pixels[c.plane] = nullptr;
        else
            overlay->pixels = nullptr;
        log_.clear();
        EXPECT_EQ(display(overlay), -1);
        EXPECT_EQ(log_.count_exact("func_display_overlay_l: overlay without planes"), 1) << log_.dump();
        // The table goes back first, since the plane pointer is restored through it. picture_
        // belongs to the fixture and must leave the loop whole.
        overlay->pixels = table;
        if (c.plane >= 0)
            overlay->pixels[c.plane] = kept;
    }
    // A window was bound throughout, so zero set-ups show that pictures are checked before any EGL
    // work starts.
    EXPECT_EQ(setups(), 0);
    EXPECT_EQ(window_.set_format_calls(), 0u);
}

TEST_F(NativeWindowVout, SameWindowAgainKeepsTheEglObjects)
{
    set_window(window_);
    ASSERT_EQ(display(picture_.get()), 1);
    set_window(window_);
    ASSERT_EQ(display(picture_.get()), 1);
    EXPECT_EQ(setups(), 1) << log_.dump();
    // One format call for two displays: binding the window already in use did not discard its
    // set-up.
    EXPECT_EQ(window_.set_format_calls(), 1u);
    EXPECT_TRUE(region_is(window_.read_after(2), 32, 0, 0, 32, 24, kTeal, 1));
}

TEST_F(NativeWindowVout, NewWindowIsSetUpAtTheNextDisplay)
{
    HostWindow second(24, 16);
    ASSERT_TRUE(second.ok()) << second.why();
    set_window(window_);
    ASSERT_EQ(display(picture_.get()), 1);
    set_window(second);
    EXPECT_EQ(second.set_format_calls(), 0u) << "set-up waits for the next display";
    ASSERT_EQ(display(picture_.get()), 1);
    EXPECT_EQ(setups(), 2);
    EXPECT_EQ(second.set_format_calls(), 1u);
    // Updates are counted per window: the first picture went to window_, so this one has a single
    // frame to wait for.
    EXPECT_TRUE(region_is(second.read_after(1), 24, 0, 0, 24, 16, kTeal, 1));
}

// _AMC resets the EGL objects and offers the picture to a fresh set-up, which
// has no renderer for it; other unknown codes only reset. Either way the next
// drawable picture is set up afresh.
TEST_F(NativeWindowVout, AmcAndUnknownCodesTearDownAndAreNotDrawn)
{
    set_window(window_);
    ASSERT_EQ(display(picture_.get()), 1);

    picture_.set_format(SDL_OVERLAY__AMC);
    EXPECT_EQ(display(picture_.get()), 0);
    // One set-up for the RV32 picture and one for the _AMC attempt.
    EXPECT_EQ(setups(), 2) << log_.dump();
    EXPECT_EQ(window_.set_format_calls(), 2u);
    EXPECT_EQ(log_.count_exact("[EGL] Could not create render."), 1) << log_.dump();

    for (Uint32 code : {Uint32{0}, SDL_FOURCC('Y', 'U', 'Y', '2')}) {
        picture_.set_format(code);
        log_.clear();
        EXPECT_EQ(display(picture_.get()), 0);
        // Comparing the whole log shows that these codes start no set-up: nothing follows the
        // offer line.
        EXPECT_EQ(log_.texts(), std::vector<std::string>{kOffered}) << log_.dump();
    }

    picture_.set_format(SDL_OVERLAY_RV32);
    EXPECT_EQ(display(picture_.get()), 1);
    EXPECT_EQ(window_.set_format_calls(), 3u);
    // Only the first and last displays presented a frame, so two updates are awaited although the
    // format was set three times.
    EXPECT_TRUE(region_is(window_.read_after(2), 32, 0, 0, 32, 24, kTeal, 1));
}

TEST_F(NativeWindowVout, FailedSetUpGivesZeroAndIsTriedAgain)
{
    set_window(window_);
    // Makes the host's format call return error 3 until it is set back to 0.
    NativeWindowHost_FailSetFormat(window_.native(), 3);
    EXPECT_EQ(display(picture_.get()), 0);
    EXPECT_EQ(display(picture_.get()), 0);
    NativeWindowHost_FailSetFormat(window_.native(), 0);
    EXPECT_EQ(display(picture_.get()), 1);
    EXPECT_EQ(log_.count_exact("[EGL] OH_NativeWindow_NativeWindowHandleOpt(format) returned error 3"), 2);
    // Failed calls count too: two failures and the success make three.
    EXPECT_EQ(window_.set_format_calls(), 3u);
}

// Another kind of output has no window to set: the call is refused by the
// class tag instead of writing past that output's private record.
TEST(NativeWindowVoutMend, SetNativeWindowOnlyOnNativeWindowOutputs)
{
    // Null outputs must simply be tolerated; these two calls pass by returning.
    SDL_VoutOhos_SetNativeWindow(nullptr, (EGLNativeWindowType)1);
    SDL_VoutOhos_SetOhosSurface(nullptr, nullptr);

    VoutPtr dummy(SDL_VoutDummy_Create());
    ASSERT_TRUE(dummy);
    LogCapture log;
    // The handle 1 is not a real window. It only has to be non-null, as the call is refused before
    // using it.
    SDL_VoutOhos_SetNativeWindow(dummy.get(), (EGLNativeWindowType)1);
    SDL_VoutOhos_SetOhosSurface(dummy.get(), (int *)1);
    // One line from each call: the surface alias reports under the native-window name as well.
    EXPECT_EQ(log.count_exact("SDL_VoutOhos_SetNativeWindow: not a native-window output"), 2) << log.dump();
    SolidPicture picture(8, 8, 32, kTeal, kTeal);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(dummy.get(), picture.get()), 0) << "the dummy output still works";
}

TEST(NativeWindowVoutSurface, AliasesBehaveAsTheNativeWindowCalls)
{
    REQUIRE_DISPLAY();
    HostWindow window(16, 16);
    ASSERT_TRUE(window.ok()) << window.why();
    VoutPtr vout(SDL_VoutOhos_CreateForOhosSurface());
    ASSERT_TRUE(vout);
    ASSERT_NE(vout->opaque_class, nullptr);
    EXPECT_STREQ(vout->opaque_class->name, "ANativeWindow_Vout");

    // The surface call takes the window through an int pointer, unchanged.
    SDL_VoutOhos_SetOhosSurface(vout.get(), reinterpret_cast<int *>((uintptr_t)window.egl()));
    SolidPicture picture(16, 16, 16 * 4, kTeal, kTeal);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout.get(), picture.get()), 1);
    EXPECT_TRUE(region_is(window.read_after(1), 16, 0, 0, 16, 16, kTeal, 1));

    // Null through the alias unbinds the window, so the next display is refused with -1.
    SDL_VoutOhos_SetOhosSurface(vout.get(), nullptr);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout.get(), picture.get()), -1);
}

TEST(NativeWindowVoutRelease, FreeReleasesABoundOutput)
{
    REQUIRE_DISPLAY();
    HostWindow window(16, 16);
    // A raw pointer, because SDL_VoutFreeP takes its address and clears it; a VoutPtr would free
    // the output a second time.
    SDL_Vout *vout = SDL_VoutOhos_CreateForANativeWindow();
    ASSERT_NE(vout, nullptr);
    SDL_VoutOhos_SetNativeWindow(vout, window.egl());
    SolidPicture picture(16, 16, 16 * 4, kTeal, kTeal);
    // Drawing once first gives the output live EGL objects to release.
    ASSERT_EQ(SDL_VoutDisplayYUVOverlay(vout, picture.get()), 1);
    SDL_VoutFreeP(&vout);
    EXPECT_EQ(vout, nullptr);
}

// Every output of the process draws through the same default EGL display:
// one output letting its objects go must not end the display under another.
TEST(NativeWindowVoutTwoOutputs, TearingOneDownLeavesTheOtherDrawing)
{
    REQUIRE_DISPLAY();
    HostWindow first(16, 16);
    HostWindow second(16, 16);
    ASSERT_TRUE(first.ok() && second.ok()) << first.why() << second.why();
    VoutPtr a(SDL_VoutOhos_CreateForANativeWindow());
    VoutPtr b(SDL_VoutOhos_CreateForANativeWindow());
    SDL_VoutOhos_SetNativeWindow(a.get(), first.egl());
    SDL_VoutOhos_SetNativeWindow(b.get(), second.egl());
    SolidPicture teal(16, 16, 16 * 4, kTeal, kTeal);
    ASSERT_EQ(SDL_VoutDisplayYUVOverlay(a.get(), teal.get()), 1);
    ASSERT_EQ(SDL_VoutDisplayYUVOverlay(b.get(), teal.get()), 1);

    // Capture starts after both outputs have drawn, so the check for "failed" covers only the
    // teardown and what follows.
    LogCapture log;
    // A different colour from the first frames, so a stale teal frame cannot pass for a new one.
    const Pixel red{255, 0, 0};
    SolidPicture picture(16, 16, 16 * 4, red, red);
    SDL_VoutOhos_SetNativeWindow(a.get(), EGLNativeWindowType{});  // tears a's objects down
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(b.get(), picture.get()), 1);
    a.reset();
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(b.get(), picture.get()), 1);
    EXPECT_EQ(log.count("failed"), 0) << log.dump();
    // Three frames reached this window: one teal, then red after a lost its window and red again
    // after a was freed.
    EXPECT_TRUE(region_is(second.read_after(3), 16, 0, 0, 16, 16, red, 1));

    // The last user still ends the display: a new output sets it up afresh.
    b.reset();
    VoutPtr c(SDL_VoutOhos_CreateForANativeWindow());
    SDL_VoutOhos_SetNativeWindow(c.get(), first.egl());
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(c.get(), picture.get()), 1);
    // The first update here was a's teal frame, so the second is the red one drawn by c.
    EXPECT_TRUE(region_is(first.read_after(2), 16, 0, 0, 16, 16, red, 1));
}
