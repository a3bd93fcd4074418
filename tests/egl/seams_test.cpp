// SPDX-License-Identifier: Apache-2.0
// The EGL context's failure paths and call sequences, with the EGL entry
// points interposed by the test binary (passing through to the real driver
// unless a failure is armed), and the long run with its GL names counted.
#include <gtest/gtest.h>

#include <malloc.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "egl/egl_interpose.h"
#include "egl/egl_test_util.h"
#include "support/log_capture.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/veksdl_egl.h"

using eglseam::Call;
using eglseam::Failure;

namespace {

// The single colour these tests draw. It also serves as the padding colour, so a read-back of the
// whole window has one value to match.
constexpr Pixel kTeal{0, 128, 128};

struct EglDeleter {
    // unique_ptr skips the deleter when it holds null, so VEK_EGL_free is not reached if creation
    // failed.
    void operator()(VEK_EGL *egl) const { VEK_EGL_free(egl); }
};
struct VoutDeleter {
    void operator()(SDL_Vout *vout) const { SDL_VoutFree(vout); }
};

// Calls of a first display on a window, in order. Setting the window's format is no EGL call and
// does not appear; the SET_FORMAT failure case places it between GetConfigAttrib and
// CreateWindowSurface.
const std::vector<Call> kSetUp = {Call::GetDisplay,      Call::Initialize,          Call::ChooseConfig,
                                  Call::GetConfigAttrib, Call::CreateWindowSurface, Call::CreateContext,
                                  Call::MakeCurrentBind};
// What follows the bind in a drawn frame. The two queries are width, then height. The frame ends
// with nothing current on the thread, which is why even a cached frame has to start with
// MakeCurrentBind.
const std::vector<Call> kFrame = {Call::QuerySurface, Call::QuerySurface, Call::SwapBuffers,
                                  Call::MakeCurrentRelease, Call::ReleaseThread};
// Order matters here: the context is released before it is destroyed, and the display is
// terminated only once context and surface are gone.
const std::vector<Call> kTeardown = {Call::MakeCurrentRelease, Call::DestroyContext, Call::DestroySurface,
                                     Call::Terminate, Call::ReleaseThread};

// Takes the left list by value and appends to that copy, so the shared constants stay unchanged
// when sequences are built from them.
std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Joins the names into one string, so a failed comparison prints both sequences readably. No calls
// give an empty string.
std::string names(const std::vector<Call> &calls)
{
    std::string out;
    for (Call call : calls)
        out += std::string(out.empty() ? "" : ", ") + eglseam::name(call);
    return out;
}

// Variadic because the commas inside a braced list would otherwise split it into several macro
// arguments. It compares everything recorded since the last eglseam::reset(), so reset before the
// part under test.
#define EXPECT_CALLS(...) EXPECT_EQ(names(eglseam::calls()), names(__VA_ARGS__))

// The object a call of this kind made or took, in the n-th such record.
void *object_of(Call call, int n = 0)
{
    // The && short-circuits, so n counts down only on records of the wanted kind: n = 1 passes
    // over the first match and returns the second. With too few matches the result is null.
    for (const auto &r : eglseam::records())
        if (r.call == call && n-- == 0)
            return r.object;
    return nullptr;
}

// Members are built before SetUp runs and destroyed in reverse order after TearDown, so egl_ is
// freed while its window still exists, and with no failure left armed.
class EglSeams : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(window_.ok()) << window_.why();
        ASSERT_TRUE(egl_);
        // Comes last, so a test's records start with its own first display call.
        eglseam::reset();
    }
    void TearDown() override { eglseam::reset(); }

    // The first call sets up EGL for window_; later calls reuse what it made. It returns EGL_FALSE
    // when a set-up step, the bind or the draw fails.
    EGLBoolean display() { return VEK_EGL_display(egl_.get(), window_.egl(), picture_.get()); }

    // Width and height differ, so a viewport with swapped sides would not pass as {0, 0, 32, 24}.
    HostWindow window_{32, 24};
    std::unique_ptr<VEK_EGL, EglDeleter> egl_{VEK_EGL_create()};
    // The pitch is exactly 16 pixels of 4 bytes, so the rows have no padding. The picture is
    // smaller than the window and is stretched to fill it.
    SolidPicture picture_{16, 16, 16 * 4, kTeal, kTeal};
    LogCapture log_;
};

struct SetUpFailure {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    Failure failure;
    int32_t set_format_error; // SET_FORMAT refuses with this when not 0
    const char *line;
    std::vector<Call> calls; // the whole display call, release included
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetUpFailure.
void PrintTo(const SetUpFailure &f, std::ostream *out)
{
    *out << f.name;
}

// The shared start of the four cases that get as far as GetConfigAttrib or stop at a step between
// it and the bind. It must be defined above the table, which reads it during static
// initialisation.
const std::vector<Call> kUpToConfigAttrib = {Call::GetDisplay, Call::Initialize, Call::ChooseConfig,
                                             Call::GetConfigAttrib};

// Rows follow the order of the set-up steps. The first two end without Terminate because the
// display was never initialised; from eglChooseConfig on, each row ends with it. In the last row
// the failing bind is already the final entry of kSetUp, so no MakeCurrentRelease comes before the
// destroys.
const SetUpFailure kSetUpFailures[] = {
    {"eglGetDisplay", Failure::GetDisplay, 0, "[EGL] eglGetDisplay failed\n", {Call::GetDisplay}},
    {"eglInitialize", Failure::Initialize, 0, "[EGL] eglInitialize failed\n", {Call::GetDisplay, Call::Initialize}},
    {"eglChooseConfig", Failure::ChooseConfig, 0, "[EGL] eglChooseConfig failed\n",
     {Call::GetDisplay, Call::Initialize, Call::ChooseConfig, Call::Terminate}},
    {"eglChooseConfig_no_config", Failure::ChooseConfigNone, 0, "[EGL] eglChooseConfig failed\n",
     {Call::GetDisplay, Call::Initialize, Call::ChooseConfig, Call::Terminate}},
    {"eglGetConfigAttrib", Failure::GetConfigAttrib, 0, "[EGL] eglGetConfigAttrib() returned error 12292",
     kUpToConfigAttrib + std::vector<Call>{Call::Terminate}},
    {"SET_FORMAT", Failure::None, -5, "[EGL] OH_NativeWindow_NativeWindowHandleOpt(format) returned error -5",
     kUpToConfigAttrib + std::vector<Call>{Call::Terminate}},
    {"eglCreateWindowSurface", Failure::CreateWindowSurface, 0, "[EGL] eglCreateWindowSurface failed\n",
     kUpToConfigAttrib + std::vector<Call>{Call::CreateWindowSurface, Call::Terminate}},
    {"eglCreateContext", Failure::CreateContext, 0, "[EGL] eglCreateContext failed\n",
     kUpToConfigAttrib +
         std::vector<Call>{Call::CreateWindowSurface, Call::CreateContext, Call::DestroySurface, Call::Terminate}},
    {"eglMakeCurrent_new", Failure::MakeCurrentBind, 0, "[EGL] elgMakeCurrent() failed (new)\n",
     kSetUp + std::vector<Call>{Call::DestroyContext, Call::DestroySurface, Call::Terminate}},
};

// Adds the parameter through WithParamInterface because EglSeams already derives from Test;
// TestWithParam would bring in a second Test base.
class EglSetUpFailure : public EglSeams, public ::testing::WithParamInterface<SetUpFailure> {};

}  // namespace

// Each failing step logs its line, releases what this attempt made (in
// reverse order, the very objects it made) and nothing else, leaves the
// object empty but for the window, and the next display sets up again.
TEST_P(EglSetUpFailure, LogsReleasesAndIsTriedAgain)
{
    const SetUpFailure &f = GetParam();
    // Each row arms one of the two: the SET_FORMAT row passes Failure::None here, and the others
    // pass 0 as the format error below.
    eglseam::fail_next(f.failure);
    NativeWindowHost_FailSetFormat(window_.native(), f.set_format_error);

    EXPECT_EQ(display(), (EGLBoolean)EGL_FALSE);
    EXPECT_CALLS(f.calls);
    EXPECT_EQ(log_.count_exact(f.line), 1) << log_.dump();
    // The window is kept while the rest is cleared, so an unchanged window alone must not count as
    // set up: the retry below passes the same one and has to run all of kSetUp.
    EXPECT_EQ(egl_->window, window_.egl());
    EXPECT_EQ(egl_->display, EGL_NO_DISPLAY);
    EXPECT_EQ(egl_->surface, EGL_NO_SURFACE);
    EXPECT_EQ(egl_->context, EGL_NO_CONTEXT);
    // When neither call happened both sides are null and match, so these two lines hold for the
    // early failures too.
    EXPECT_EQ(object_of(Call::DestroySurface), object_of(Call::CreateWindowSurface));
    EXPECT_EQ(object_of(Call::DestroyContext), object_of(Call::CreateContext));
    // In the eglInitialize row Initialize is recorded but Terminate is not, so an unguarded
    // comparison would set its object against null.
    if (eglseam::count(Call::Terminate)) {
        EXPECT_EQ(object_of(Call::Terminate), object_of(Call::Initialize));
    }

    NativeWindowHost_FailSetFormat(window_.native(), 0);
    eglseam::reset();
    // The failure line of the eglInitialize row starts with the same text that is counted after
    // the retry, so it has to go first.
    log_.clear();
    EXPECT_EQ(display(), (EGLBoolean)EGL_TRUE) << log_.dump();
    EXPECT_CALLS(kSetUp + kFrame);
    EXPECT_EQ(log_.count("[EGL] eglInitialize "), 1);
    // The failed attempt swapped nothing, so the retry's picture is the window's first.
    EXPECT_TRUE(region_is(window_.read_after(1), 32, 0, 0, 32, 24, kTeal, 1));
}

INSTANTIATE_TEST_SUITE_P(EverySetUpStep, EglSetUpFailure, ::testing::ValuesIn(kSetUpFailures),
                         [](const ::testing::TestParamInfo<SetUpFailure> &info) { return std::string(info.param.name); });

// A frame on a bound window costs one make-current, one size query pair, the
// draw, one swap and one release; nothing is made or destroyed.
TEST_F(EglSeams, CachedFrameOnlyBindsDrawsSwapsAndReleases)
{
    ASSERT_EQ(display(), (EGLBoolean)EGL_TRUE);
    EXPECT_CALLS(kSetUp + kFrame);
    // Drops the set-up calls, so that the second frame is compared alone.
    eglseam::reset();
    ASSERT_EQ(display(), (EGLBoolean)EGL_TRUE);
    EXPECT_CALLS(std::vector<Call>{Call::MakeCurrentBind} + kFrame);
    EXPECT_EQ(eglseam::last_viewport(), (std::vector<int>{0, 0, 32, 24}));
}

// A failed bind on a window already set up stops after that one call: no release, no teardown. The
// next display then needs only a bind, which shows that the old surface and context are still in
// use.
TEST_F(EglSeams, FailedCachedMakeCurrentKeepsEverything)
{
    ASSERT_EQ(display(), (EGLBoolean)EGL_TRUE);
    const EGLSurface surface = egl_->surface;
    const EGLContext context = egl_->context;
    eglseam::reset();
    eglseam::fail_next(Failure::MakeCurrentBind);

    EXPECT_EQ(display(), (EGLBoolean)EGL_FALSE);
    EXPECT_CALLS(std::vector<Call>{Call::MakeCurrentBind});
    EXPECT_EQ(log_.count_exact("[EGL] elgMakeCurrent() failed (cached)\n"), 1) << log_.dump();
    EXPECT_EQ(egl_->surface, surface);
    EXPECT_EQ(egl_->context, context);

    eglseam::reset();
    EXPECT_EQ(display(), (EGLBoolean)EGL_TRUE);
    EXPECT_CALLS(std::vector<Call>{Call::MakeCurrentBind} + kFrame);
}

// A failed size query logs its line and leaves that side of the viewport at
// 0; the frame still counts as drawn.
TEST_F(EglSeams, FailedSurfaceQueryGivesAZeroSizedSide)
{
    // The logged number is this error in decimal: EGL_BAD_SURFACE is 0x300D, which is 12301.
    eglseam::set_error(EGL_BAD_SURFACE);
    struct Case {
        Failure failure;
        const char *line;
        std::vector<int> viewport;
    } cases[] = {
        {Failure::QueryWidth, "[EGL] eglQuerySurface(EGL_WIDTH) returned error 12301", {0, 0, 0, 24}},
        {Failure::QueryHeight, "[EGL] eglQuerySurface(EGL_HEIGHT) returned error 12301", {0, 0, 32, 0}},
    };
    // The first pass includes the set-up and the second runs on the cached window, so the viewport
    // is checked here and not the call list.
    for (const Case &c : cases) {
        eglseam::fail_next(c.failure);
        EXPECT_EQ(display(), (EGLBoolean)EGL_TRUE);
        EXPECT_EQ(log_.count_exact(c.line), 1) << log_.dump();
        EXPECT_EQ(eglseam::last_viewport(), c.viewport);
    }
    EXPECT_EQ(eglseam::calls().back(), Call::ReleaseThread);
}

// The dropped renderer's GL objects go with it: a renderer that cannot be
// used at every frame must not pile them up in the context.
TEST_F(EglSeams, RendererThatCannotBeUsedIsDroppedAndMadeAgain)
{
    eglseam::fail_next(Failure::RendererUse);
    // Baselines for the GL name counters: only the differences made by the next display are
    // compared.
    const long made = eglseam::gl_names_made();
    const long deleted = eglseam::gl_names_deleted();
    EXPECT_EQ(display(), (EGLBoolean)EGL_FALSE);
    EXPECT_GT(eglseam::gl_names_made(), made);
    EXPECT_EQ(eglseam::gl_names_deleted() - deleted, eglseam::gl_names_made() - made);
    // The context survives and is only released. Neither a size query nor a swap happens, since
    // the renderer is prepared before both.
    EXPECT_CALLS(kSetUp + std::vector<Call>{Call::MakeCurrentRelease, Call::ReleaseThread});
    const int use = log_.find("[EGL] Could not use render.");
    ASSERT_GE(use, 0) << log_.dump();
    // Searching from use + 1 makes this a check of order; a missing line fails as well.
    EXPECT_GT(log_.find("[EGL] VEK_EGL_prepareRenderer failed\n", use + 1), use) << log_.dump();

    EXPECT_EQ(display(), (EGLBoolean)EGL_TRUE);
    // The log was not cleared in between: one line is from the dropped renderer, the other from
    // its replacement.
    EXPECT_EQ(log_.count_exact("create render rgbx8888\n"), 2) << log_.dump();
}

TEST_F(EglSeams, FailedDrawIsNotSwappedButReleased)
{
    ASSERT_EQ(display(), (EGLBoolean)EGL_TRUE);
    eglseam::reset();
    eglseam::fail_next(Failure::RendererRender);
    EXPECT_EQ(display(), (EGLBoolean)EGL_FALSE);
    // The size is queried before the draw, so both queries remain and only SwapBuffers is missing
    // from the usual frame.
    EXPECT_CALLS((std::vector<Call>{Call::MakeCurrentBind, Call::QuerySurface, Call::QuerySurface,
                                    Call::MakeCurrentRelease, Call::ReleaseThread}));
    EXPECT_EQ(log_.count_exact("[EGL] VEK_GLES2_render failed\n"), 1) << log_.dump();

    EXPECT_EQ(display(), (EGLBoolean)EGL_TRUE);
    EXPECT_EQ(log_.count_exact("create render rgbx8888\n"), 1) << "the renderer is kept";
}

TEST_F(EglSeams, NullWindowOnlyTearsDown)
{
    ASSERT_EQ(display(), (EGLBoolean)EGL_TRUE);
    // Copied beforehand, to check that the teardown destroys these very objects.
    const void *surface = egl_->surface;
    const void *context = egl_->context;
    eglseam::reset();
    // Value initialisation gives a null window whether the platform's type is a pointer or an
    // integer.
    EXPECT_EQ(VEK_EGL_display(egl_.get(), EGLNativeWindowType{}, picture_.get()), (EGLBoolean)EGL_FALSE);
    EXPECT_CALLS(kTeardown);
    EXPECT_EQ(object_of(Call::DestroySurface), surface);
    EXPECT_EQ(object_of(Call::DestroyContext), context);
}

namespace {

// Runs the same checks through the SDL_Vout layer. The inherited egl_ is never displayed here, so
// the recorded calls come from vout_. As a member of the derived class, vout_ is destroyed before
// window_.
class VoutSeams : public EglSeams {
protected:
    void SetUp() override
    {
        EglSeams::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(vout_);
        SDL_VoutOhos_SetNativeWindow(vout_.get(), window_.egl());
        // Draws one frame so that each test starts with live EGL objects to tear down; the reset
        // then drops its records.
        ASSERT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), picture_.get()), 1);
        eglseam::reset();
    }

    std::unique_ptr<SDL_Vout, VoutDeleter> vout_{SDL_VoutOhos_CreateForANativeWindow()};
};

}  // namespace

// The old window's objects go during the call that changes the window, on
// that thread; the next display sets up the new window.
TEST_F(VoutSeams, WindowChangeTearsDownAtOnce)
{
    HostWindow second(24, 16);
    ASSERT_TRUE(second.ok()) << second.why();
    SDL_VoutOhos_SetNativeWindow(vout_.get(), second.egl());
    EXPECT_CALLS(kTeardown);

    eglseam::reset();
    ASSERT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), picture_.get()), 1);
    EXPECT_CALLS(kSetUp + kFrame);
    // The format is set once per set-up, and this window has had one.
    EXPECT_EQ(second.set_format_calls(), 1u);
}

TEST_F(VoutSeams, AmcTearsDownAndSetsUpWithoutDrawing)
{
    // Changes only the format code; the planes stay as they were. The result is 0 rather than the
    // 1 of a drawn frame, and the calls contain neither a size query nor a swap.
    picture_.set_format(SDL_OVERLAY__AMC);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), picture_.get()), 0);
    EXPECT_CALLS(kTeardown + kSetUp + std::vector<Call>{Call::MakeCurrentRelease, Call::ReleaseThread});
}

TEST_F(VoutSeams, UnknownCodeOnlyTearsDown)
{
    // Unlike the AMC case, nothing is set up again after the teardown.
    picture_.set_format(0x12345678);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout_.get(), picture_.get()), 0);
    EXPECT_CALLS(kTeardown);
}

TEST_F(VoutSeams, ReleaseTearsDown)
{
    // Frees the output inside the test body, while its calls can still be checked; the fixture
    // then has nothing left to free.
    vout_.reset();
    EXPECT_CALLS(kTeardown);
}

// 10 000 frames through one output from decoder-like frames: after the first
// frame nothing more is made, neither EGL objects nor GL names, and the heap
// does not grow.
TEST(NativeWindowVoutLongRun, TenThousandFramesWithoutGrowth)
{
    REQUIRE_DISPLAY();
    constexpr int kFrames = 10000;
    // The heap baseline is read after frame number 100, so allocations made once at the start do
    // not count as growth.
    constexpr int kWarmUp = 100;
    HostWindow window(32, 24);
    ASSERT_TRUE(window.ok()) << window.why();
    std::unique_ptr<SDL_Vout, VoutDeleter> vout(SDL_VoutOhos_CreateForANativeWindow());
    ASSERT_TRUE(vout);
    SDL_VoutOhos_SetNativeWindow(vout.get(), window.egl());
    ASSERT_EQ(SDL_VoutSetOverlayFormat(vout.get(), SDL_OVERLAY__ES2), 0);
    SDL_VoutOverlay *overlay = SDL_Vout_CreateOverlay(32, 24, AV_PIX_FMT_YUV420P, vout.get());
    ASSERT_NE(overlay, nullptr);
    eglseam::reset();
    // At six calls a frame the records would reach about 60 000 entries and show up as heap
    // growth. The per-call counts checked at the end go on without them.
    eglseam::keep_records(false);

    long names_after_first = 0;
    size_t heap_after_warm_up = 0;
    int drawn = 0;
    for (int n = 0; n < kFrames; ++n) {
        FramePtr frame = make_frame(AV_PIX_FMT_YUV420P, 32, 24);
        ASSERT_TRUE(frame);
        // Luma steps through 16 to 215 and starts again at n = 200, while chroma stays at 128.
        // Padding is filled too: make_frame widens 32 to 128 here, giving 128 bytes by 24 luma
        // rows and 64 bytes by 12 rows for each chroma plane.
        for (int plane = 0; plane < 3; ++plane)
            memset(frame->data[plane], plane ? 128 : 16 + n % 200, (size_t)frame->linesize[plane] * (plane ? 12 : 24));
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay, frame.get()), 0);
        frame.reset();
        // Adds 1 only for a result of 1, so an error of -1 cannot offset a drawn frame.
        drawn += SDL_VoutDisplayYUVOverlay(vout.get(), overlay) == 1;
        if (n == 0)
            names_after_first = eglseam::gl_names_made();
        if (n == kWarmUp)
            heap_after_warm_up = mallinfo2().uordblks;
    }
    // Read before the overlay is freed, so that what it holds counts in both heap figures.
    const size_t heap_at_end = mallinfo2().uordblks;
    SDL_VoutFreeYUVOverlay(overlay);

    EXPECT_EQ(drawn, kFrames);
    // Without this, a counter stuck at 0 would satisfy the next check.
    EXPECT_GT(names_after_first, 0);
    EXPECT_EQ(eglseam::gl_names_made(), names_after_first);
    EXPECT_EQ(eglseam::count(Call::CreateWindowSurface), 1);
    EXPECT_EQ(eglseam::count(Call::CreateContext), 1);
    EXPECT_EQ(eglseam::count(Call::SwapBuffers), kFrames);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators do not report through mallinfo2. Generous:
    // 100 bytes kept per frame would already exceed this.
    EXPECT_LT(heap_at_end, heap_after_warm_up + 512 * 1024)
        << "heap grew from " << heap_after_warm_up << " to " << heap_at_end << " bytes";
#else
    (void)heap_after_warm_up;
    (void)heap_at_end;
#endif
    // Swaps reach the window through the X server, so it may still be catching up; the wait is 60
    // seconds, longer than HostWindow::wait_for allows.
    EXPECT_EQ(NativeWindowHost_WaitForUpdates(window.native(), (unsigned)kFrames, 60000), 0);
}
