// SPDX-License-Identifier: Apache-2.0
// The EGL display context on the real EGL driver, drawing into host windows.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "egl/egl_test_util.h"
#include "support/log_capture.h"
#include "veksdl/veksdl_egl.h"

namespace {

constexpr Pixel kTeal{0, 128, 128};
constexpr Pixel kMagenta{255, 0, 255};
constexpr Uint32 kUnknownFormat = SDL_FOURCC('N', 'O', 'P', 'E');

struct EglDeleter {
    void operator()(VEK_EGL *egl) const { VEK_EGL_free(egl); }
};
using EglPtr = std::unique_ptr<VEK_EGL, EglDeleter>;

bool bound(const VEK_EGL *egl)
{
    return egl->display != EGL_NO_DISPLAY && egl->surface != EGL_NO_SURFACE && egl->context != EGL_NO_CONTEXT;
}

bool empty(const VEK_EGL *egl)
{
    return egl->display == EGL_NO_DISPLAY && egl->surface == EGL_NO_SURFACE && egl->context == EGL_NO_CONTEXT;
}

class EglOnWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(window_.ok()) << window_.why();
        ASSERT_TRUE(egl_);
    }

    HostWindow window_{64, 48};
    EglPtr egl_{VEK_EGL_create()};
    LogCapture log_;
};

}  // namespace

TEST(EglObject, LifecycleWithoutWindow)
{
    VEK_EGL *egl = VEK_EGL_create();
    ASSERT_NE(egl, nullptr);
    ASSERT_NE(egl->opaque_class, nullptr);
    EXPECT_STREQ(egl->opaque_class->name, "EGL");
    EXPECT_NE(egl->opaque, nullptr);
    EXPECT_FALSE(egl->window);
    EXPECT_TRUE(empty(egl));
    EXPECT_EQ(egl->width, 0);
    EXPECT_EQ(egl->height, 0);

    // Nothing to release yet: both leave the record as it was.
    VEK_EGL_terminate(egl);
    VEK_EGL_releaseWindow(egl);
    EXPECT_TRUE(empty(egl));
    EXPECT_NE(egl->opaque, nullptr);

    VEK_EGL_freep(&egl);
    EXPECT_EQ(egl, nullptr);
    VEK_EGL_freep(&egl);
    VEK_EGL_freep(nullptr);
    VEK_EGL_free(nullptr);
}

TEST(EglObject, DisplayWithoutObjectOrPrivateRecordTouchesNothing)
{
    SolidPicture picture(8, 8, 32, kTeal, kTeal);
    EXPECT_EQ(VEK_EGL_display(nullptr, (EGLNativeWindowType)1, picture.get()), (EGLBoolean)EGL_FALSE);
    {
        VEK_EGL *without_picture = VEK_EGL_create();
        ASSERT_NE(without_picture, nullptr);
        EXPECT_EQ(VEK_EGL_display(without_picture, (EGLNativeWindowType)1, nullptr), (EGLBoolean)EGL_FALSE);
        EXPECT_FALSE(without_picture->window) << "a null picture touches nothing";
        VEK_EGL_free(without_picture);
    }

    VEK_EGL *egl = VEK_EGL_create();
    ASSERT_NE(egl, nullptr);
    VEK_EGL_Opaque *opaque = egl->opaque;
    egl->opaque = nullptr;
    LogCapture log;
    EXPECT_EQ(VEK_EGL_display(egl, (EGLNativeWindowType)1, picture.get()), (EGLBoolean)EGL_FALSE);
    EXPECT_FALSE(egl->window);
    EXPECT_TRUE(empty(egl));
    EXPECT_EQ(log.count(""), 0) << log.dump();
    egl->opaque = opaque;
    VEK_EGL_free(egl);
}

// The second frame on the same window takes the cached path: one set-up, one
// buffer format, both frames shown; the surface keeps the window's size, not
// the picture's, and padding columns stay off the window.
TEST_F(EglOnWindow, TwoDisplaysOnOneWindowSetUpOnce)
{
    SolidPicture picture(40, 30, 64 * 4, kTeal, kMagenta);

    EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE) << log_.dump();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the context must not stay current on the thread";
    const EGLSurface surface = egl_->surface;
    const EGLContext context = egl_->context;
    EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE) << log_.dump();

    EXPECT_EQ(egl_->surface, surface);
    EXPECT_EQ(egl_->context, context);
    EXPECT_EQ(egl_->window, window_.egl());
    EXPECT_EQ(egl_->width, 64);
    EXPECT_EQ(egl_->height, 48);
    EXPECT_EQ(log_.count("[EGL] eglInitialize "), 1) << log_.dump();
    EXPECT_EQ(window_.set_format_calls(), 1u);

    // The format given to the window is the configuration's native visual id.
    int32_t format = -1;
    ASSERT_EQ(NativeWindowHost_GetLastFormat(window_.native(), &format), 0);
    EXPECT_EQ(log_.count_exact("[EGL] OH_NativeWindow_NativeWindowHandleOpt(f=" + std::to_string(format) + ");"), 1)
        << log_.dump();

    // Scaled up to the window, every column shows the picture, the last one
    // too: linear filtering at the right edge never reaches the padding.
    const auto image = window_.read_after(2);
    EXPECT_TRUE(region_is(image, 64, 0, 0, 64, 48, kTeal, 1));
}

TEST_F(EglOnWindow, SecondWindowReplacesTheFirst)
{
    HostWindow second(32, 24);
    ASSERT_TRUE(second.ok()) << second.why();
    SolidPicture picture(16, 16, 16 * 4, kTeal, kMagenta);

    ASSERT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE) << log_.dump();
    ASSERT_EQ(VEK_EGL_display(egl_.get(), second.egl(), picture.get()), (EGLBoolean)EGL_TRUE) << log_.dump();

    EXPECT_EQ(egl_->window, second.egl());
    EXPECT_EQ(egl_->width, 32);
    EXPECT_EQ(egl_->height, 24);
    EXPECT_EQ(log_.count("[EGL] eglInitialize "), 2);
    EXPECT_EQ(window_.set_format_calls(), 1u);
    EXPECT_EQ(second.set_format_calls(), 1u);
    EXPECT_TRUE(region_is(second.read_after(1), 32, 0, 0, 32, 24, kTeal, 1));
}

TEST_F(EglOnWindow, NullWindowTearsDownQuietly)
{
    SolidPicture picture(16, 16, 16 * 4, kTeal, kMagenta);
    ASSERT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE);
    ASSERT_TRUE(bound(egl_.get()));
    log_.clear();

    EXPECT_EQ(VEK_EGL_display(egl_.get(), EGLNativeWindowType{}, picture.get()), (EGLBoolean)EGL_FALSE);
    EXPECT_TRUE(empty(egl_.get()));
    EXPECT_FALSE(egl_->window);
    EXPECT_EQ(log_.count(""), 0) << log_.dump();

    // The window is set up again when it comes back.
    EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE);
    EXPECT_EQ(window_.set_format_calls(), 2u);
}

// Alternating formats replace the renderer at each change; a run of one
// format keeps it and puts it to use only once.
TEST_F(EglOnWindow, RendererFollowsThePictureFormat)
{
    SolidPicture rgb(16, 16, 16 * 4, kTeal, kMagenta);
    SolidYuvPicture i420(SDL_OVERLAY_I420, 16, 16, 126, 128, 128);
    SolidYuvPicture yv12(SDL_OVERLAY_YV12, 16, 16, 126, 128, 128);

    SDL_VoutOverlay *sequence[] = {rgb.get(), rgb.get(), rgb.get(), i420.get(), rgb.get(), i420.get(), yv12.get()};
    for (SDL_VoutOverlay *overlay : sequence)
        ASSERT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), overlay), (EGLBoolean)EGL_TRUE) << log_.dump();

    EXPECT_EQ(log_.count_exact("create render rgbx8888\n"), 2) << log_.dump();
    EXPECT_EQ(log_.count_exact("create render yuv420p\n"), 3) << log_.dump();
    EXPECT_EQ(log_.count_exact("use render rgb\n"), 2) << log_.dump();
    EXPECT_EQ(log_.count_exact("use render yuv420p\n"), 3) << log_.dump();
    EXPECT_EQ(log_.count("[EGL] eglInitialize "), 1);

    const auto image = window_.read_after(7);
    EXPECT_TRUE(region_is(image, 64, 0, 0, 64, 48, untagged_expected(16, 126, 128, 128, 255), 3));
}

// No renderer for the code: not drawn, the context released, the EGL objects
// kept without a renderer, so releasing the window does nothing until a
// renderer exists again.
TEST_F(EglOnWindow, UndrawableFormatKeepsTheObjectsWithoutRenderer)
{
    SolidPicture picture(16, 16, 16 * 4, kTeal, kMagenta);
    picture.set_format(kUnknownFormat);

    EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_FALSE);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    const int create = log_.find("[EGL] Could not create render.");
    ASSERT_GE(create, 0) << log_.dump();
    EXPECT_GE(log_.find("[EGL] VEK_EGL_prepareRenderer failed\n", create + 1), create + 1) << log_.dump();
    EXPECT_TRUE(bound(egl_.get()));

    VEK_EGL_releaseWindow(egl_.get());
    EXPECT_TRUE(bound(egl_.get()));

    picture.set_format(SDL_OVERLAY_RV32);
    ASSERT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE);
    EXPECT_EQ(window_.set_format_calls(), 1u);
    VEK_EGL_releaseWindow(egl_.get());
    EXPECT_TRUE(empty(egl_.get()));
    EXPECT_EQ(egl_->window, window_.egl());
}

// A window that refuses the buffer format is set up again, and logged again,
// at every display until it accepts.
TEST_F(EglOnWindow, RefusedBufferFormatIsTriedAgainAtEveryDisplay)
{
    SolidPicture picture(16, 16, 16 * 4, kTeal, kMagenta);
    NativeWindowHost_FailSetFormat(window_.native(), 7);
    const std::string line = "[EGL] OH_NativeWindow_NativeWindowHandleOpt(format) returned error 7";

    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_FALSE);
        EXPECT_EQ(log_.count_exact(line), attempt) << log_.dump();
        EXPECT_EQ(log_.count("[EGL] eglInitialize "), attempt);
        EXPECT_TRUE(empty(egl_.get()));
        EXPECT_EQ(egl_->window, window_.egl());
    }

    NativeWindowHost_FailSetFormat(window_.native(), 0);
    EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE) << log_.dump();
    EXPECT_EQ(window_.set_format_calls(), 3u);
    EXPECT_TRUE(region_is(window_.read_after(1), 64, 0, 0, 64, 48, kTeal, 1));
}

TEST_F(EglOnWindow, FreeTearsDownABoundObject)
{
    SolidPicture picture(16, 16, 16 * 4, kTeal, kMagenta);
    VEK_EGL *egl = VEK_EGL_create();
    ASSERT_EQ(VEK_EGL_display(egl, window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE);
    VEK_EGL_freep(&egl);
    EXPECT_EQ(egl, nullptr);

    // The display is usable again by the next object.
    EXPECT_EQ(VEK_EGL_display(egl_.get(), window_.egl(), picture.get()), (EGLBoolean)EGL_TRUE) << log_.dump();
}

namespace {

VEK_EGL *g_bound_at_exit = nullptr;

void free_bound_at_exit()
{
    VEK_EGL_freep(&g_bound_at_exit);
}

}  // namespace

// A player may release its output from an exit handler that it registered
// before its first frame, so after the library's own statics of that first
// frame are gone: the teardown must still find the display's bookkeeping.
TEST(EglObjectDeathTest, BoundObjectFreedByAnEarlierExitHandler)
{
    REQUIRE_DISPLAY();
    // A fresh process, so that the handler comes before anything the first
    // frame sets up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            atexit(free_bound_at_exit);
            // Left open: the exit handler may not use the host layer's statics either.
            HostWindow *window = new HostWindow(16, 16);
            SolidPicture picture(16, 16, 16 * 4, kTeal, kTeal);
            g_bound_at_exit = VEK_EGL_create();
            if (!window->ok() || VEK_EGL_display(g_bound_at_exit, window->egl(), picture.get()) != EGL_TRUE)
                _exit(3);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
