// SPDX-License-Identifier: Apache-2.0
// The native module of an OpenHarmony application that plays through
// libveksdl: the XComponent's surface becomes the video output's window, a
// render thread draws a moving test pattern on it, and the audio output
// plays a tone. Laid out as DevEco's native C++ template writes it; the page
// that shows the XComponent is ets/pages/Index.ets, and the ability
// (ets/entryability/EntryAbility.ets) calls pause() and resume() when the
// application goes to the background and comes back.
//
// Every entry point here runs on the application's main thread (ArkUI makes
// the surface callbacks there, ArkTS calls pause and resume there); only the
// render thread and the audio output's feeder thread run beside it.
#include <ace/xcomponent/native_interface_xcomponent.h>
#include <hilog/log.h>
#include <napi/native_api.h>
#include <native_window/external_window.h>

// FFmpeg's headers declare C functions without saying so to C++.
extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdint>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_thread.h"
#include "veksdl/veksdl_timer.h"

namespace {

constexpr unsigned int kLogDomain = 0xFF00;
constexpr const char *kLogTag = "vekapp";
constexpr int kPatternWidth = 320;
constexpr int kPatternHeight = 180;
constexpr Uint32 kFrameMillis = 16;
constexpr int kToneRate = 48000;
constexpr double kToneHz = 440.0;

// What the module keeps between the callbacks. The render thread reads
// `vout` (set before it starts, kept until it has ended) and, under `mutex`,
// `paused` and `stopping`; it waits on `wake` while paused.
struct App {
    SDL_Vout *vout = nullptr;
    SDL_Aout *aout = nullptr;
    SDL_Thread render_thread{};
    bool render_thread_running = false;
    SDL_mutex *mutex = nullptr;
    SDL_cond *wake = nullptr;
    bool paused = false;
    bool stopping = false;
    double tone_phase = 0.0; // the audio feeder thread's alone
};
App g_app;

void log_error(const char *what)
{
    OH_LOG_Print(LOG_APP, LOG_ERROR, kLogDomain, kLogTag, "%{public}s", what);
}

// The pattern of frame n: a luma ramp that moves one pixel a frame over
// chroma quadrants.
void paint_pattern(AVFrame *frame, int n)
{
    for (int y = 0; y < frame->height; y++)
        for (int x = 0; x < frame->width; x++)
            frame->data[0][y * frame->linesize[0] + x] = (uint8_t)(16 + 219 * ((x + n) % frame->width) / frame->width);
    for (int y = 0; y < frame->height / 2; y++)
        for (int x = 0; x < frame->width / 2; x++) {
            frame->data[1][y * frame->linesize[1] + x] = x < frame->width / 4 ? 64 : 192;
            frame->data[2][y * frame->linesize[2] + x] = y < frame->height / 4 ? 64 : 192;
        }
}

AVFrame *make_pattern_frame()
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kPatternWidth;
    frame->height = kPatternHeight;
    if (av_frame_get_buffer(frame, 64) < 0)
        av_frame_free(&frame);
    return frame;
}

// Blocks while the application is in the background; false once the
// surface is going.
bool wait_until_drawing()
{
    SDL_LockMutex(g_app.mutex);
    while (g_app.paused && !g_app.stopping)
        SDL_CondWait(g_app.wake, g_app.mutex);
    const bool draw = !g_app.stopping;
    SDL_UnlockMutex(g_app.mutex);
    return draw;
}

void show_frame(AVFrame *frame)
{
    SDL_VoutOverlay *overlay = SDL_Vout_CreateOverlay(frame->width, frame->height, frame->format, g_app.vout);
    if (!overlay)
        return;
    if (SDL_VoutFillFrameYUVOverlay(overlay, frame) == 0)
        SDL_VoutDisplayYUVOverlay(g_app.vout, overlay);
    SDL_VoutFreeYUVOverlay(overlay);
}

// The render thread: shows the moving pattern until the surface goes,
// drawing nothing while the application is in the background.
int render(void *)
{
    AVFrame *frame = make_pattern_frame();
    if (!frame) {
        log_error("no frame for the test pattern");
        return -1;
    }
    for (int n = 0; wait_until_drawing(); n++) {
        paint_pattern(frame, n);
        show_frame(frame);
        SDL_Delay(kFrameMillis);
    }
    av_frame_free(&frame);
    return 0;
}

// Tells the render thread whether to stop, and wakes it if it waits.
void set_stopping(bool stopping)
{
    SDL_LockMutex(g_app.mutex);
    g_app.stopping = stopping;
    SDL_CondSignal(g_app.wake);
    SDL_UnlockMutex(g_app.mutex);
}

void start_render_thread()
{
    // Without its mutex and condition (Init logged why) the thread could
    // neither pause nor be told to stop.
    if (g_app.render_thread_running || !g_app.mutex)
        return;
    set_stopping(false);
    g_app.render_thread_running = SDL_CreateThreadEx(&g_app.render_thread, render, nullptr, "vekapp_render") != nullptr;
    if (!g_app.render_thread_running)
        log_error("no render thread");
}

// Returns once the render thread has ended, so the window can go.
void stop_render_thread()
{
    if (!g_app.render_thread_running)
        return;
    set_stopping(true);
    SDL_WaitThread(&g_app.render_thread, nullptr);
    g_app.render_thread_running = false;
}

// The audio feeder thread's pull: a sine tone in 16-bit stereo.
void fill_tone(void *, Uint8 *stream, int len)
{
    auto *samples = reinterpret_cast<int16_t *>(stream);
    const int frames = len / (2 * (int)sizeof(int16_t));
    for (int i = 0; i < frames; i++) {
        const auto value = (int16_t)(8000.0 * std::sin(g_app.tone_phase));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
        g_app.tone_phase = std::fmod(g_app.tone_phase + 2.0 * M_PI * kToneHz / kToneRate, 2.0 * M_PI);
    }
}

// The audio output opens paused; it plays unless the application is in the
// background.
void start_tone()
{
    if (g_app.aout)
        return;
    g_app.aout = SDL_AoutOhos_CreateForOpenSLES();
    SDL_AudioSpec want{};
    want.freq = kToneRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.callback = fill_tone;
    SDL_AudioSpec got{};
    if (!g_app.aout || SDL_AoutOpenAudio(g_app.aout, &want, &got) < 0) {
        log_error("the audio output did not open");
        SDL_AoutFreeP(&g_app.aout);
        return;
    }
    SDL_AoutPauseAudio(g_app.aout, g_app.paused ? 1 : 0);
}

// pause() and resume() from ArkTS: the picture and the sound stop and go on
// together.
void set_paused(bool paused)
{
    if (!g_app.mutex) {
        g_app.paused = paused; // no render thread to tell (Init logged why)
    } else {
        SDL_LockMutex(g_app.mutex);
        g_app.paused = paused;
        SDL_CondSignal(g_app.wake);
        SDL_UnlockMutex(g_app.mutex);
    }
    if (g_app.aout)
        SDL_AoutPauseAudio(g_app.aout, paused ? 1 : 0);
}

// The window's buffers take the component's size.
void size_window(OH_NativeXComponent *component, void *window)
{
    uint64_t width = 0;
    uint64_t height = 0;
    if (OH_NativeXComponent_GetXComponentSize(component, window, &width, &height) == OH_NATIVEXCOMPONENT_RESULT_SUCCESS)
        OH_NativeWindow_NativeWindowHandleOpt(static_cast<OHNativeWindow *>(window), SET_BUFFER_GEOMETRY,
                                              (int32_t)width, (int32_t)height);
}

void on_surface_created(OH_NativeXComponent *component, void *window)
{
    if (!g_app.vout) {
        g_app.vout = SDL_VoutOhos_CreateForANativeWindow();
        if (!g_app.vout) {
            log_error("no video output");
            return;
        }
        SDL_VoutSetOverlayFormat(g_app.vout, SDL_OVERLAY__ES2);
    }
    size_window(component, window);
    SDL_VoutOhos_SetNativeWindow(g_app.vout, static_cast<OHNativeWindow *>(window));
    start_render_thread();
    start_tone();
}

void on_surface_changed(OH_NativeXComponent *component, void *window)
{
    size_window(component, window);
}

// The window is going: the render thread ends before the output lets go of
// it, and the tone stops with the picture.
void on_surface_destroyed(OH_NativeXComponent *, void *)
{
    stop_render_thread();
    if (g_app.vout)
        SDL_VoutOhos_SetNativeWindow(g_app.vout, nullptr);
    SDL_AoutFreeP(&g_app.aout);
}

void on_touch(OH_NativeXComponent *, void *) {}

OH_NativeXComponent_Callback g_callbacks = {on_surface_created, on_surface_changed, on_surface_destroyed, on_touch};

napi_value Pause(napi_env, napi_callback_info)
{
    set_paused(true);
    return nullptr;
}

napi_value Resume(napi_env, napi_callback_info)
{
    set_paused(false);
    return nullptr;
}

// The XComponent behind the exports, or null when ArkTS code imported the
// module (import entry from 'libentry.so'), which is not an error.
OH_NativeXComponent *xcomponent_of(napi_env env, napi_value exports)
{
    napi_value object = nullptr;
    napi_valuetype type = napi_undefined;
    if (napi_get_named_property(env, exports, OH_NATIVE_XCOMPONENT_OBJ, &object) != napi_ok ||
        napi_typeof(env, object, &type) != napi_ok || type != napi_object)
        return nullptr;
    OH_NativeXComponent *component = nullptr;
    if (napi_unwrap(env, object, reinterpret_cast<void **>(&component)) != napi_ok || !component) {
        log_error("the exports carry an XComponent object without a component");
        return nullptr;
    }
    return component;
}

napi_value Init(napi_env env, napi_value exports)
{
    // Both or neither: the render thread is started only with both, and a
    // later Init tries again.
    if (!g_app.mutex) {
        g_app.mutex = SDL_CreateMutex();
        g_app.wake = SDL_CreateCond();
        if (!g_app.mutex || !g_app.wake) {
            log_error("no mutex or condition for the render thread");
            SDL_DestroyMutexP(&g_app.mutex);
            SDL_DestroyCondP(&g_app.wake);
        }
    }
    napi_property_descriptor functions[] = {
        {"pause", nullptr, Pause, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"resume", nullptr, Resume, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
    if (OH_NativeXComponent *component = xcomponent_of(env, exports))
        OH_NativeXComponent_RegisterCallback(component, &g_callbacks);
    return exports;
}

napi_module g_module = {
    1,       // nm_version
    0,       // nm_flags
    nullptr, // nm_filename
    Init,
    "entry", // the library's name, libentry.so, as the XComponent and the import name it
    nullptr,
    {nullptr},
};

} // namespace

extern "C" __attribute__((constructor)) void RegisterEntryModule(void)
{
    napi_module_register(&g_module);
}
