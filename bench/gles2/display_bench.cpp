// SPDX-License-Identifier: Apache-2.0
// One picture shown again and again on a host window through the library's
// video output (SDL_VoutDisplayYUVOverlay on the native-window output: lock,
// make current, renderer reuse, viewport, clear, three plane uploads, one
// quad, swap, release), beside a raw EGL/GLES2 loop on a window of the same
// kind doing the minimum the display needs: three texture uploads of the
// same planes, one draw with a plain sampling shader and a swap.
//
// Both windows are visible, and each frame is timed until the X server
// reports it presented on its window, so the server's share of a frame is
// on both sides. The raw loop runs on a thread of its own with its context
// current there for good, as a player's display thread would keep it: it
// pays for no context switch. The two sides alternate in blocks of frames in
// one process; `ratio` is the library's time per frame over the raw loop's.
// Per-frame counters for each side: GL and EGL calls, bytes uploaded, heap
// allocations (all, and those made by the library's own code: the goal is
// none) and X round trips. Needs an X display ($DISPLAY, e.g. Xvfb).
// BM_SemiPlanar shows an NV12 frame as an NV12 picture beside the I420
// picture of the same frame, both through the library.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <native_window_host/control.h>
#include <string.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gles2/counters.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/veksdl_vout.h"

namespace {

constexpr int kBlockFrames = 4;
constexpr int kPresentTimeoutMillis = 2000;

using Clock = std::chrono::steady_clock;

// A decoder-like frame: rows padded to 64 bytes, a gradient in every plane.
AVFrame *make_frame(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 64) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int p = 0; p < 3 && frame->data[p]; ++p) {
        const int rows = p ? (height + 1) / 2 : height;
        for (int y = 0; y < rows; ++y)
            memset(frame->data[p] + (size_t)y * frame->linesize[p], (y * 7 + p * 60) & 0xff, frame->linesize[p]);
    }
    return frame;
}

// Waits for the frames swapped on one window to be presented. A swap may
// reach the server as more than one drawing request, each reported once, so
// the reports of one swap are counted first and every later swap expects as
// many.
class Presenter {
public:
    explicit Presenter(OHNativeWindow *window) : window_(window) {}

    // After the first swap: how many reports it brought.
    bool calibrate()
    {
        if (NativeWindowHost_WaitForUpdates(window_, 1, kPresentTimeoutMillis) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        per_swap_ = NativeWindowHost_UpdateCount(window_);
        expected_ = per_swap_;
        return per_swap_ > 0;
    }

    // After each later swap.
    bool wait()
    {
        expected_ += per_swap_;
        return NativeWindowHost_WaitForUpdates(window_, expected_, kPresentTimeoutMillis) == 0;
    }

private:
    OHNativeWindow *window_;
    unsigned per_swap_ = 0;
    unsigned expected_ = 0;
};

// The library's side: its video output on one host window.
class LibraryDisplay {
public:
    LibraryDisplay(int width, int height, const AVFrame *frame, Uint32 overlay_format = SDL_OVERLAY_I420)
        : window_(NativeWindowHost_CreateWindow(width, height, 1)), vout_(SDL_VoutOhos_CreateForANativeWindow()),
          presenter_(window_), frame_(frame)
    {
        if (!window_ || !vout_)
            return;
        SDL_VoutOhos_SetNativeWindow(vout_, (EGLNativeWindowType)NativeWindowHost_EGLWindow(window_));
        SDL_VoutSetOverlayFormat(vout_, overlay_format);
        overlay_ = SDL_Vout_CreateOverlay(width, height, frame->format, vout_);
        ok_ = overlay_ && SDL_VoutFillFrameYUVOverlay(overlay_, frame) == 0 &&
              SDL_VoutDisplayYUVOverlay(vout_, overlay_) == 1 && presenter_.calibrate();
    }
    ~LibraryDisplay()
    {
        SDL_VoutFreeYUVOverlay(overlay_);
        SDL_VoutFree(vout_);
        NativeWindowHost_DestroyWindow(window_);
    }
    bool ok() const { return ok_; }
    // Shown and presented.
    bool show() { return SDL_VoutDisplayYUVOverlay(vout_, overlay_) == 1 && presenter_.wait(); }
    // Filled from the frame again, as each decoded frame is, then shown.
    bool fill_and_show() { return SDL_VoutFillFrameYUVOverlay(overlay_, frame_) == 0 && show(); }

private:
    OHNativeWindow *window_;
    SDL_Vout *vout_;
    Presenter presenter_;
    const AVFrame *frame_;
    SDL_VoutOverlay *overlay_ = nullptr;
    bool ok_ = false;
};

constexpr const char *kVertexShader =
    "attribute vec4 position; attribute vec2 texcoord; varying vec2 tc; "
    "void main() { gl_Position = position; tc = texcoord; }";
constexpr const char *kFragmentShader =
    "precision mediump float; varying vec2 tc; uniform sampler2D y; uniform sampler2D u; uniform sampler2D v; "
    "void main() { vec3 yuv = vec3(texture2D(y, tc).r - 0.0625, texture2D(u, tc).r - 0.5, texture2D(v, tc).r - 0.5); "
    "gl_FragColor = vec4(mat3(1.164, 1.164, 1.164, 0.0, -0.213, 2.112, 1.793, -0.533, 0.0) * yuv, 1.0); }";
constexpr GLfloat kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
constexpr GLfloat kTexcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};

// The baseline: its own window, display, surface and context, set up once
// and kept current on the thread that made it.
class RawLoop {
public:
    RawLoop(int width, int height, const AVFrame *frame)
        : window_(NativeWindowHost_CreateWindow(width, height, 1)), frame_(frame), presenter_(window_)
    {
        ok_ = window_ && set_up_egl() && set_up_gl() && swap() && presenter_.calibrate();
    }
    ~RawLoop()
    {
        if (display_ == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        eglReleaseThread();
        NativeWindowHost_DestroyWindow(window_);
    }
    bool ok() const { return ok_; }
    // Shown and presented.
    bool show() { return swap() && presenter_.wait(); }

private:
    bool swap()
    {
        for (int p = 0; p < 3; ++p) {
            const int rows = p ? (frame_->height + 1) / 2 : frame_->height;
            glActiveTexture(GL_TEXTURE0 + p);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, frame_->linesize[p], rows, 0, GL_LUMINANCE,
                         GL_UNSIGNED_BYTE, frame_->data[p]);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return eglSwapBuffers(display_, surface_) == EGL_TRUE;
    }

    bool set_up_egl()
    {
        display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
            return false;
        const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                         EGL_BLUE_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_RED_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        if (!eglChooseConfig(display_, config_attribs, &config, 1, &configs) || configs < 1)
            return false;
        surface_ = eglCreateWindowSurface(display_, config, (EGLNativeWindowType)NativeWindowHost_EGLWindow(window_),
                                          nullptr);
        const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attribs);
        return surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
               eglMakeCurrent(display_, surface_, surface_, context_);
    }

    bool set_up_gl()
    {
        const GLuint program = glCreateProgram();
        const char *sources[2] = {kVertexShader, kFragmentShader};
        const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        for (int i = 0; i < 2; ++i) {
            const GLuint shader = glCreateShader(types[i]);
            glShaderSource(shader, 1, &sources[i], nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        glUseProgram(program);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glViewport(0, 0, frame_->width, frame_->height);

        GLuint textures[3];
        glGenTextures(3, textures);
        const char *samplers[3] = {"y", "u", "v"};
        for (int p = 0; p < 3; ++p) {
            glActiveTexture(GL_TEXTURE0 + p);
            glBindTexture(GL_TEXTURE_2D, textures[p]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glUniform1i(glGetUniformLocation(program, samplers[p]), p);
        }
        const GLint position = glGetAttribLocation(program, "position");
        const GLint texcoord = glGetAttribLocation(program, "texcoord");
        glVertexAttribPointer((GLuint)position, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        glEnableVertexAttribArray((GLuint)position);
        glVertexAttribPointer((GLuint)texcoord, 2, GL_FLOAT, GL_FALSE, 0, kTexcoords);
        glEnableVertexAttribArray((GLuint)texcoord);
        return glGetError() == GL_NO_ERROR;
    }

    OHNativeWindow *window_;
    const AVFrame *frame_;
    Presenter presenter_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool ok_ = false;
};

// A thread that runs what it is handed, one job at a time, while the caller
// waits: the raw loop lives on it from set-up to teardown.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker()
    {
        run({});
        thread_.join();
    }

    // Runs job on the worker and returns when it is done; an empty job ends
    // the worker.
    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = std::move(job);
        stop_ = !job_;
        pending_ = true;
        cond_.notify_all();
        cond_.wait(lock, [this] { return !pending_; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cond_.wait(lock, [this] { return pending_; });
            if (stop_) {
                pending_ = false;
                cond_.notify_all();
                return;
            }
            job_();
            pending_ = false;
            cond_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    std::function<void()> job_;
    bool pending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

struct Side {
    Clock::duration time{};
    FrameCounts counts;
    int64_t frames = 0;
};

// kBlockFrames frames of one side, each shown and presented; the number
// that failed either.
template <typename Fn>
int run_block(Side &side, Fn &&frame)
{
    int failed = 0;
    const FrameCounts before = counts_now();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlockFrames; ++i)
        failed += frame() ? 0 : 1;
    side.time += Clock::now() - start;
    side.counts += counts_now() - before;
    side.frames += kBlockFrames;
    return failed;
}

void report(benchmark::State &state, const char *prefix, const Side &side)
{
    const double frames = (double)side.frames;
    const std::string p(prefix);
    state.counters[p + "_ms"] = std::chrono::duration<double, std::milli>(side.time).count() / frames;
    state.counters[p + "_gl_calls"] = (double)side.counts.gl_calls / frames;
    state.counters[p + "_egl_calls"] = (double)side.counts.egl_calls / frames;
    state.counters[p + "_upload_MB"] = (double)side.counts.upload_bytes / frames / 1e6;
    state.counters[p + "_allocs"] = (double)side.counts.allocations / frames;
    state.counters[p + "_x_round_trips"] = (double)side.counts.x_round_trips / frames;
}

void BM_Display(benchmark::State &state, int width, int height)
{
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    AVFrame *frame = make_frame(width, height);
    {
        // The raw loop is made first and freed last: both use the process's
        // default EGL display, which the library terminates with its last user.
        Worker worker;
        std::unique_ptr<RawLoop> raw;
        if (frame)
            worker.run([&] { raw = std::make_unique<RawLoop>(width, height, frame); });
        const bool ok = raw && raw->ok();
        {
            LibraryDisplay library(width, height, frame);
            if (!ok || !library.ok()) {
                state.SkipWithError("window, EGL, picture or present not made");
            } else {
                Side library_side, raw_side;
                int failed = 0;
                for (auto _ : state) {
                    failed += run_block(library_side, [&] { return library.show(); });
                    worker.run([&] { failed += run_block(raw_side, [&] { return raw->show(); }); });
                }
                if (failed)
                    state.SkipWithError("a frame was refused or not presented in time");
                state.counters["ratio"] = std::chrono::duration<double>(library_side.time).count() /
                                          std::chrono::duration<double>(raw_side.time).count();
                state.counters["lib_own_allocs"] = (double)library_side.counts.library_allocations /
                                                   (double)library_side.frames;
                report(state, "lib", library_side);
                report(state, "raw", raw_side);
            }
        }
        worker.run([&] { raw.reset(); });
    }
    av_frame_free(&frame);
}

// One NV12 frame on two library outputs side by side: as an NV12 picture
// (by reference, drawn as it comes) and as today's I420 picture (converted
// by libyuv, three planes drawn). With fill, each frame is filled again
// before it is shown (the whole frame's cost); without, the pictures are
// filled once and only shown. `ratio` is the NV12 side's time over the
// I420 side's; the two alternate in blocks of frames.
void BM_SemiPlanar(benchmark::State &state, int width, int height, bool fill)
{
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    AVFrame *frame = make_frame(width, height, AV_PIX_FMT_NV12);
    if (frame) {
        LibraryDisplay semiplanar(width, height, frame, SDL_OVERLAY_NV12);
        LibraryDisplay planar(width, height, frame, SDL_OVERLAY_I420);
        if (!semiplanar.ok() || !planar.ok()) {
            state.SkipWithError("window, EGL, picture or present not made");
        } else {
            Side semiplanar_side, planar_side;
            int failed = 0;
            for (auto _ : state) {
                failed += run_block(semiplanar_side,
                                    [&] { return fill ? semiplanar.fill_and_show() : semiplanar.show(); });
                failed += run_block(planar_side, [&] { return fill ? planar.fill_and_show() : planar.show(); });
            }
            if (failed)
                state.SkipWithError("a frame was refused or not presented in time");
            state.counters["ratio"] = std::chrono::duration<double>(semiplanar_side.time).count() /
                                      std::chrono::duration<double>(planar_side.time).count();
            report(state, "nv12", semiplanar_side);
            report(state, "i420", planar_side);
        }
    }
    av_frame_free(&frame);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SemiPlanar, display_1920x1080, 1920, 1080, false)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SemiPlanar, display_1280x720, 1280, 720, false)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SemiPlanar, whole_frame_1920x1080, 1920, 1080, true)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SemiPlanar, whole_frame_1280x720, 1280, 720, true)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Display, I420_1920x1080, 1920, 1080)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Display, I420_1280x720, 1280, 720)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
// Rows padded to 1280 and 640 bytes: what keeping linear filtering off the
// padding costs (the last visible column copied over the first padding one
// in every plane), against the same uploads in the raw loop.
BENCHMARK_CAPTURE(BM_Display, I420_1276x720_padded, 1276, 720)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
