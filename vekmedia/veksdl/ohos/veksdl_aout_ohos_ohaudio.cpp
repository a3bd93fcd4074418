// SPDX-License-Identifier: Apache-2.0
/* The audio output on OHAudio.
 *
 * libohaudio.so is loaded at run time (the library keeps loading on devices
 * without it); API level 10 is the minimum, newer entry points are looked
 * up one by one and have a fallback where they are missing.
 *
 * Threads and locks: the controls (open, pause, flush, volume, close,
 * free) run on the player's threads, serialised by control_mutex, and call
 * the renderer directly. The player's callback runs on the renderer's own
 * write-data thread (no feeder thread of ours: one hop less, and the bench
 * shows fewer wake-ups and less CPU), which takes no lock at all: it reads
 * the status, counts itself in `writers` and pulls. The interruption,
 * device-change and error callbacks arrive on the audio system's threads;
 * they too take no lock, change the status with compare-and-swap, and
 * reach the renderer only through `shared_renderer`, counted in `users`,
 * which close retires and drains before it releases the renderer. They are
 * counted in `events` as well, so that a resume or pause lets one under way
 * land before it trusts the renderer's state. The latency query reads the
 * renderer the same way, so it never blocks.
 *
 * This output never touches AUDIO_PAUSE_STATUS or AUDIO_CLOSE_STATUS: its
 * state is its own.
 *
 * A host build without the SDK's OHAudio headers (VEKSDL_HAVE_OHAUDIO
 * unset) keeps the interface, with a factory that returns null. */
#include "veksdl/ohos/veksdl_aout_ohos_ohaudio.h"

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

#ifdef VEKSDL_HAVE_OHAUDIO

#include <assert.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <initializer_list>
#include <new>

#include "veksdl/ohos/veksdl_aout_ohos_callback_thread_internal.h"
#include "veksdl/ohos/veksdl_aout_ohos_ohaudio_internal.h"
#include "veksdl/ohos/veksdl_aout_ohos_open_internal.h"
#include "veksdl/veksdl_aout_internal.h"
#include "veksdl/veksdl_mutex_internal.h"

namespace {

SDL_Class g_ohaudio_class = {"OHAudio"};

constexpr const char *kLibrary = "libohaudio.so";
constexpr const char *kCreateName = "SDL_AoutOhos_CreateForOHAudio";
constexpr const char *kOpenName = "aout_ohaudio_open";
// Frames of one write-data request when the renderer does not say.
constexpr int kDefaultCallbackMillis = 20;
constexpr int64_t kNanosPerSecond = 1000000000;

/* ---- loading libohaudio.so */

pthread_mutex_t g_load_mutex = PTHREAD_MUTEX_INITIALIZER;
VekOHAudioApi g_api;
std::atomic<const VekOHAudioApi *> g_loaded{nullptr};

template <typename Pointer>
void look_up(void *handle, const char *name, Pointer *slot)
{
    *slot = reinterpret_cast<Pointer>(dlsym(handle, name));
}

// Fills g_api from the library; false when a required entry point is
// missing. Optional ones that are missing stay null and are logged once.
bool load_api(void *handle)
{
    VekOHAudioApi api = {};
    bool complete = true;
#define VEK_LOOK_UP_REQUIRED(name)                                        \
    look_up(handle, #name, &api.name);                                    \
    if (!api.name) {                                                      \
        ALOGE("%s: %s lacks %s", kCreateName, kLibrary, #name);           \
        complete = false;                                                 \
    }
#define VEK_LOOK_UP_OPTIONAL(name)                                        \
    look_up(handle, #name, &api.name);                                    \
    if (!api.name)                                                        \
        ALOGE("audio->%s: %s lacks %s, using the fallback", kCreateName, kLibrary, #name);
    VEK_OHAUDIO_REQUIRED(VEK_LOOK_UP_REQUIRED)
    VEK_OHAUDIO_OPTIONAL(VEK_LOOK_UP_OPTIONAL)
#undef VEK_LOOK_UP_REQUIRED
#undef VEK_LOOK_UP_OPTIONAL
    if (complete)
        g_api = api;
    return complete;
}

}  // namespace

// Loaded once per process; a failure is tried again at the next call, and
// the library, once loaded, stays (callbacks may still be on their way).
const VekOHAudioApi *vek_ohaudio_api()
{
    if (const VekOHAudioApi *api = g_loaded.load(std::memory_order_acquire))
        return api;
    pthread_mutex_lock(&g_load_mutex);
    const VekOHAudioApi *api = g_loaded.load(std::memory_order_acquire);
    if (!api) {
        void *handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = dlerror();
            ALOGE("%s: %s does not load: %s", kCreateName, kLibrary, why ? why : "?");
        } else if (load_api(handle)) {
            api = &g_api;
            g_loaded.store(api, std::memory_order_release);
        } else {
            dlclose(handle);
        }
    }
    pthread_mutex_unlock(&g_load_mutex);
    return api;
}

namespace {

/* ---- the private record */

struct OHAudioOutput {
    explicit OHAudioOutput(const VekOHAudioApi *loaded) : api(loaded) {}

    const VekOHAudioApi *const api;
    // Serialises the controls; no callback ever takes it.
    SDL_mutex *control_mutex = nullptr;

    // Written by open under control_mutex, read by the callbacks while the
    // renderer lives.
    SDL_AudioSpec spec = {};
    int bytes_per_frame = 0;
    int frames_per_callback = 0;
    double device_latency_seconds = 0.0;
    OH_AudioRenderer *renderer = nullptr;  // the controls' own reference

    // Controls only (under control_mutex).
    bool want_low_latency = false;
    bool have_volume = false;
    float level = 1.0f;

    std::atomic<int> status{SDL_AOUT_OHOS_CLOSED};
    std::atomic<bool> low_latency{false};
    // The renderer as the callbacks and the latency query may reach it;
    // close takes it away and waits for `users` to reach 0.
    std::atomic<OH_AudioRenderer *> shared_renderer{nullptr};
    std::atomic<int> users{0};
    // Write-data callbacks between their status check and their return.
    std::atomic<int> writers{0};
    // Interruption, device-change and error callbacks between their entry
    // and their return: a resume or pause lets them finish before it
    // compares the renderer with the status.
    std::atomic<int> events{0};
    // The gain applied to the PCM where the renderer has no volume of its own.
    std::atomic<float> software_gain{1.0f};
    // Frames pulled since open or the last flush.
    std::atomic<int64_t> frames_out{0};
};

OHAudioOutput *output_of(SDL_Aout *aout)
{
    return reinterpret_cast<OHAudioOutput *>(aout->opaque);
}

bool is_ohaudio(SDL_Aout *aout)
{
    return aout && aout->opaque_class == &g_ohaudio_class && aout->opaque;
}

bool change_status(OHAudioOutput *out, SDL_AoutOhosStatus from, SDL_AoutOhosStatus to)
{
    int expected = from;
    return out->status.compare_exchange_strong(expected, to);
}

// Runs fn on the renderer unless close has taken it away; close waits for
// every such call to return before it releases the renderer.
template <typename Fn>
void with_shared_renderer(OHAudioOutput *out, Fn fn)
{
    out->users.fetch_add(1);
    if (OH_AudioRenderer *renderer = out->shared_renderer.load())
        fn(renderer);
    out->users.fetch_sub(1);
}

// On the player's thread: until the callbacks counted in count have
// returned; none of them waits for the control that waits here.
void wait_until_none(const std::atomic<int> &count)
{
    while (count.load() != 0)
        sched_yield();
}

int64_t monotonic_nanos()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * kNanosPerSecond + now.tv_nsec;
}

/* ---- the write-data callback, on the renderer's thread */

void scale_s16(uint8_t *pcm, int32_t length, float gain)
{
    for (int32_t i = 0; i + 1 < length; i += 2) {
        int16_t sample;
        memcpy(&sample, pcm + i, 2);
        sample = (int16_t)((float)sample * gain);
        memcpy(pcm + i, &sample, 2);
    }
}

// Pulls one request from the player while playing; otherwise fills
// silence and pulls nothing. No lock, no allocation, no log.
bool pull(OHAudioOutput *out, void *buffer, int32_t length)
{
    bool pulled = false;
    out->writers.fetch_add(1);
    if (out->status.load() == SDL_AOUT_OHOS_PLAYING && length > 0) {
        {
            AoutCallbackThread callback_thread(out);
            out->spec.callback(out->spec.userdata, static_cast<Uint8 *>(buffer), length);
        }
        const float gain = out->software_gain.load(std::memory_order_relaxed);
        if (gain < 1.0f)
            scale_s16(static_cast<uint8_t *>(buffer), length, gain);
        out->frames_out.fetch_add(length / out->bytes_per_frame, std::memory_order_relaxed);
        pulled = true;
    }
    out->writers.fetch_sub(1);
    if (!pulled && length > 0)
        memset(buffer, 0, (size_t)length);
    return pulled;
}

extern "C" int32_t on_write_data_record(OH_AudioRenderer *, void *userData, void *buffer, int32_t length) noexcept
{
    pull(static_cast<OHAudioOutput *>(userData), buffer, length);
    return 0;
}

extern "C" OH_AudioData_Callback_Result on_write_data(OH_AudioRenderer *, void *userData, void *audioData,
                                                      int32_t audioDataSize) noexcept
{
    return pull(static_cast<OHAudioOutput *>(userData), audioData, audioDataSize) ? AUDIO_DATA_CALLBACK_RESULT_VALID
                                                                                 : AUDIO_DATA_CALLBACK_RESULT_INVALID;
}

/* ---- events, on the audio system's threads */

// Counts an event callback in for its lifetime.
class EventInFlight {
public:
    explicit EventInFlight(OHAudioOutput *out) : out_(out) { out_->events.fetch_add(1); }
    ~EventInFlight() { out_->events.fetch_sub(1); }
    EventInFlight(const EventInFlight &) = delete;
    EventInFlight &operator=(const EventInFlight &) = delete;

private:
    OHAudioOutput *out_;
};

// On the player's thread: an event changes the status before it pauses or
// stops the renderer, and takes no lock; a control waits for the few
// instructions between the two.
void wait_for_events(OHAudioOutput *out)
{
    wait_until_none(out->events);
}

void interrupted(OHAudioOutput *out, OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint)
{
    EventInFlight in_flight(out);
    ALOGE("audio->aout_ohaudio interrupt: type=%d hint=%d", (int)type, (int)hint);
    switch (hint) {
    case AUDIOSTREAM_INTERRUPT_HINT_PAUSE:
    case AUDIOSTREAM_INTERRUPT_HINT_STOP:
        if (!change_status(out, SDL_AOUT_OHOS_PLAYING, SDL_AOUT_OHOS_INTERRUPTED))
            return;
        // A forced interruption has paused the stream already; a shared one
        // leaves that to us.
        if (type == AUDIOSTREAM_INTERRUPT_SHARE)
            with_shared_renderer(out, [out](OH_AudioRenderer *r) { out->api->OH_AudioRenderer_Pause(r); });
        ALOGE("audio->aout_ohaudio interrupted: paused until the player resumes");
        return;
    case AUDIOSTREAM_INTERRUPT_HINT_RESUME:
        ALOGE("audio->aout_ohaudio interruption over: resumes when the player does");
        return;
    default:
        return;
    }
}

void device_changed(OHAudioOutput *out, OH_AudioStream_DeviceChangeReason reason)
{
    EventInFlight in_flight(out);
    ALOGE("audio->aout_ohaudio output device changed: reason=%d", (int)reason);
    if (reason != REASON_OLD_DEVICE_UNAVAILABLE)
        return;
    if (!change_status(out, SDL_AOUT_OHOS_PLAYING, SDL_AOUT_OHOS_DEVICE_LOST))
        return;
    with_shared_renderer(out, [out](OH_AudioRenderer *r) { out->api->OH_AudioRenderer_Pause(r); });
    ALOGE("audio->aout_ohaudio output device removed: paused until the player resumes");
}

// The stream stops here; the player's close releases it.
void failed(OHAudioOutput *out, OH_AudioStream_Result error)
{
    EventInFlight in_flight(out);
    int status = out->status.load();
    do {
        if (status == SDL_AOUT_OHOS_CLOSED || status == SDL_AOUT_OHOS_ERROR)
            return;
    } while (!out->status.compare_exchange_weak(status, SDL_AOUT_OHOS_ERROR));
    with_shared_renderer(out, [out](OH_AudioRenderer *r) { out->api->OH_AudioRenderer_Stop(r); });
    ALOGE("audio->aout_ohaudio error %d: stream stopped", (int)error);
}

extern "C" int32_t on_stream_event_record(OH_AudioRenderer *, void *, OH_AudioStream_Event event) noexcept
{
    // Says a route changed, not why: a removed device is only known from
    // the device-change callback (API 11).
    ALOGE("audio->aout_ohaudio stream event %d", (int)event);
    return 0;
}

extern "C" int32_t on_interrupt_record(OH_AudioRenderer *, void *userData, OH_AudioInterrupt_ForceType type,
                                       OH_AudioInterrupt_Hint hint) noexcept
{
    interrupted(static_cast<OHAudioOutput *>(userData), type, hint);
    return 0;
}

extern "C" int32_t on_error_record(OH_AudioRenderer *, void *userData, OH_AudioStream_Result error) noexcept
{
    failed(static_cast<OHAudioOutput *>(userData), error);
    return 0;
}

extern "C" void on_interrupt(OH_AudioRenderer *, void *userData, OH_AudioInterrupt_ForceType type,
                             OH_AudioInterrupt_Hint hint) noexcept
{
    interrupted(static_cast<OHAudioOutput *>(userData), type, hint);
}

extern "C" void on_error(OH_AudioRenderer *, void *userData, OH_AudioStream_Result error) noexcept
{
    failed(static_cast<OHAudioOutput *>(userData), error);
}

extern "C" void on_device_change(OH_AudioRenderer *, void *userData, OH_AudioStream_DeviceChangeReason reason) noexcept
{
    device_changed(static_cast<OHAudioOutput *>(userData), reason);
}

/* ---- open */

// Traces one OHAudio step of open and logs its failure.
bool open_step(OH_AudioStream_Result ret, const char *step)
{
    return aout_ohos_open_step((int)ret, ret == AUDIOSTREAM_SUCCESS, kOpenName, step);
}

class BuilderOwner {
public:
    explicit BuilderOwner(const VekOHAudioApi *api) : api_(api) {}
    ~BuilderOwner()
    {
        if (builder_)
            api_->OH_AudioStreamBuilder_Destroy(builder_);
    }
    BuilderOwner(const BuilderOwner &) = delete;
    BuilderOwner &operator=(const BuilderOwner &) = delete;
    OH_AudioStreamBuilder **address() { return &builder_; }
    OH_AudioStreamBuilder *get() const { return builder_; }

private:
    const VekOHAudioApi *api_;
    OH_AudioStreamBuilder *builder_ = nullptr;
};

bool describe_stream(OHAudioOutput *out, OH_AudioStreamBuilder *builder, OH_AudioStream_LatencyMode mode)
{
    const VekOHAudioApi *api = out->api;
    return open_step(api->OH_AudioStreamBuilder_SetSamplingRate(builder, out->spec.freq), "SetSamplingRate()") &&
           open_step(api->OH_AudioStreamBuilder_SetChannelCount(builder, out->spec.channels), "SetChannelCount()") &&
           open_step(api->OH_AudioStreamBuilder_SetSampleFormat(builder, AUDIOSTREAM_SAMPLE_S16LE),
                     "SetSampleFormat()") &&
           open_step(api->OH_AudioStreamBuilder_SetEncodingType(builder, AUDIOSTREAM_ENCODING_TYPE_RAW),
                     "SetEncodingType()") &&
           open_step(api->OH_AudioStreamBuilder_SetRendererInfo(builder, AUDIOSTREAM_USAGE_MOVIE),
                     "SetRendererInfo()") &&
           open_step(api->OH_AudioStreamBuilder_SetLatencyMode(builder, mode), "SetLatencyMode()");
}

// The API 10 record carries every callback; where the separate setters
// exist they replace its entries (the most recent setter wins), and the
// device-change callback (API 11) is the only way to learn why a route
// changed. A separate setter that fails leaves the record's entry in place.
bool register_callbacks(OHAudioOutput *out, OH_AudioStreamBuilder *builder)
{
    const VekOHAudioApi *api = out->api;
    OH_AudioRenderer_Callbacks record;
    record.OH_AudioRenderer_OnWriteData = on_write_data_record;
    record.OH_AudioRenderer_OnStreamEvent = on_stream_event_record;
    record.OH_AudioRenderer_OnInterruptEvent = on_interrupt_record;
    record.OH_AudioRenderer_OnError = on_error_record;
    if (!open_step(api->OH_AudioStreamBuilder_SetRendererCallback(builder, record, out), "SetRendererCallback()"))
        return false;
    if (api->OH_AudioStreamBuilder_SetRendererOutputDeviceChangeCallback)
        open_step(api->OH_AudioStreamBuilder_SetRendererOutputDeviceChangeCallback(builder, on_device_change, out),
                  "SetRendererOutputDeviceChangeCallback()");
    if (api->OH_AudioStreamBuilder_SetRendererWriteDataCallback)
        open_step(api->OH_AudioStreamBuilder_SetRendererWriteDataCallback(builder, on_write_data, out),
                  "SetRendererWriteDataCallback()");
    if (api->OH_AudioStreamBuilder_SetRendererInterruptCallback)
        open_step(api->OH_AudioStreamBuilder_SetRendererInterruptCallback(builder, on_interrupt, out),
                  "SetRendererInterruptCallback()");
    if (api->OH_AudioStreamBuilder_SetRendererErrorCallback)
        open_step(api->OH_AudioStreamBuilder_SetRendererErrorCallback(builder, on_error, out),
                  "SetRendererErrorCallback()");
    return true;
}

// A fast stream the device refuses becomes a normal one.
bool generate_renderer(OHAudioOutput *out, OH_AudioStreamBuilder *builder, OH_AudioRenderer **renderer)
{
    const VekOHAudioApi *api = out->api;
    if (open_step(api->OH_AudioStreamBuilder_GenerateRenderer(builder, renderer), "GenerateRenderer()"))
        return true;
    if (!out->want_low_latency)
        return false;
    ALOGE("audio->%s: low latency refused, trying the normal mode", kOpenName);
    return open_step(api->OH_AudioStreamBuilder_SetLatencyMode(builder, AUDIOSTREAM_LATENCY_MODE_NORMAL),
                     "SetLatencyMode(NORMAL)") &&
           open_step(api->OH_AudioStreamBuilder_GenerateRenderer(builder, renderer), "GenerateRenderer(NORMAL)");
}

// Under control_mutex. SetVolume (API 12) where the renderer has it, else a
// gain on the PCM in the write-data callback.
void apply_volume_l(OHAudioOutput *out)
{
    if (!out->renderer)
        return;
    if (out->api->OH_AudioRenderer_SetVolume) {
        const OH_AudioStream_Result ret = out->api->OH_AudioRenderer_SetVolume(out->renderer, out->level);
        if (ret != AUDIOSTREAM_SUCCESS)
            ALOGE("audio->OH_AudioRenderer_SetVolume(%f) failed %d\n", (double)out->level, (int)ret);
        return;
    }
    out->software_gain.store(out->level, std::memory_order_relaxed);
}

// What the renderer says once it exists: the mode it granted, the rate, the
// request size and (API 23) the device's own latency.
void read_renderer(OHAudioOutput *out)
{
    const VekOHAudioApi *api = out->api;
    OH_AudioStream_LatencyMode mode = AUDIOSTREAM_LATENCY_MODE_NORMAL;
    if (api->OH_AudioRenderer_GetLatencyMode(out->renderer, &mode) != AUDIOSTREAM_SUCCESS)
        mode = AUDIOSTREAM_LATENCY_MODE_NORMAL;
    out->low_latency.store(mode == AUDIOSTREAM_LATENCY_MODE_FAST);

    int32_t rate = 0;
    if (api->OH_AudioRenderer_GetSamplingRate(out->renderer, &rate) == AUDIOSTREAM_SUCCESS && rate > 0)
        out->spec.freq = rate;
    int32_t frames = 0;
    if (api->OH_AudioRenderer_GetFrameSizeInCallback(out->renderer, &frames) != AUDIOSTREAM_SUCCESS || frames <= 0)
        frames = out->spec.freq * kDefaultCallbackMillis / 1000;
    out->frames_per_callback = frames;

    int32_t latency_ms = 0;
    if (api->OH_AudioRenderer_GetLatency &&
        api->OH_AudioRenderer_GetLatency(out->renderer, AUDIOSTREAM_LATENCY_TYPE_ALL, &latency_ms) ==
            AUDIOSTREAM_SUCCESS &&
        latency_ms > 0)
        out->device_latency_seconds = latency_ms / 1000.0;
    else
        out->device_latency_seconds = (double)frames / out->spec.freq;
    ALOGE("audio->%s: rate=%d frames_per_callback=%d low_latency=%d device_latency=%f", kOpenName,
          out->spec.freq, frames, (int)out->low_latency.load(), out->device_latency_seconds);
}

// Steps that a failure undoes through close.
bool open_renderer_l(OHAudioOutput *out)
{
    const VekOHAudioApi *api = out->api;
    BuilderOwner builder(api);
    if (!open_step(api->OH_AudioStreamBuilder_Create(builder.address(), AUDIOSTREAM_TYPE_RENDERER),
                   "OH_AudioStreamBuilder_Create()"))
        return false;
    const OH_AudioStream_LatencyMode mode =
        out->want_low_latency ? AUDIOSTREAM_LATENCY_MODE_FAST : AUDIOSTREAM_LATENCY_MODE_NORMAL;
    if (!describe_stream(out, builder.get(), mode) || !register_callbacks(out, builder.get()))
        return false;

    out->bytes_per_frame = out->spec.channels * 2;
    out->frames_out.store(0);
    OH_AudioRenderer *renderer = nullptr;
    if (!generate_renderer(out, builder.get(), &renderer))
        return false;
    // From here events may arrive: they find a paused output. The latency
    // query reaches the renderer once the sizes it reads are in place.
    out->renderer = renderer;
    out->status.store(SDL_AOUT_OHOS_PAUSED);
    read_renderer(out);
    out->shared_renderer.store(renderer);
    if (out->have_volume)
        apply_volume_l(out);
    return true;
}

void close_l(OHAudioOutput *out);

int open_l(OHAudioOutput *out, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    if (out->renderer) {
        ALOGE("%s: already open", kOpenName);
        return -1;
    }
    out->spec = *desired;
    ALOGE("audio->aout_ohaudio_open channels=%d", (int)desired->channels);
    if (!aout_ohos_check_spec(out->spec, kOpenName))
        return -1;
    // An error reported while opening fails the open.
    if (!open_renderer_l(out) || out->status.load() != SDL_AOUT_OHOS_PAUSED) {
        ALOGE("audio->aout_ohaudio_open fail->close");
        close_l(out);
        return -1;
    }
    const int capacity = out->frames_per_callback * out->bytes_per_frame;
    if (obtained) {
        *obtained = *desired;
        obtained->freq = out->spec.freq;
        obtained->size = (Uint32)capacity;
    }
    ALOGE("audio->aout_ohaudio_open end");
    return capacity;
}

int aout_open_audio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    ALOGE("audio->aout_ohaudio_open");
    assert(desired);
    OHAudioOutput *out = output_of(aout);
    SDL_MutexGuard guard(out->control_mutex);
    return open_l(out, desired, obtained);
}

/* ---- requests from the player's threads */

// Whether the renderer runs; if_unknown where its state cannot be read.
bool renderer_runs(OHAudioOutput *out, bool if_unknown)
{
    OH_AudioStream_State state = AUDIOSTREAM_STATE_INVALID;
    if (out->api->OH_AudioRenderer_GetCurrentState(out->renderer, &state) != AUDIOSTREAM_SUCCESS)
        return if_unknown;
    return state == AUDIOSTREAM_STATE_RUNNING;
}

// An event that arrived after the status became playing and before the
// start took effect paused or stopped a renderer that the start then ran
// again: it is done once more, so the renderer is as the status says.
void follow_event_during_start_l(OHAudioOutput *out)
{
    switch (out->status.load()) {
    case SDL_AOUT_OHOS_INTERRUPTED:
    case SDL_AOUT_OHOS_DEVICE_LOST:
        out->api->OH_AudioRenderer_Pause(out->renderer);
        ALOGE("audio->aout_ohaudio resume overtaken by an interruption or a lost device: paused again");
        return;
    case SDL_AOUT_OHOS_ERROR:
        out->api->OH_AudioRenderer_Stop(out->renderer);
        ALOGE("audio->aout_ohaudio resume overtaken by an error: stopped again");
        return;
    default:
        return;
    }
}

// A resume restarts a stream the player, the system or a lost device
// paused. The status turns to playing before the start, so that an event
// during the start finds a playing output to interrupt; an event that had
// changed the status before lands its pause first, so it cannot stop the
// renderer this start runs. A start the device refuses leaves the status
// as it was, unless the renderer runs anyway.
void resume_l(OHAudioOutput *out)
{
    for (SDL_AoutOhosStatus from : {SDL_AOUT_OHOS_PAUSED, SDL_AOUT_OHOS_INTERRUPTED, SDL_AOUT_OHOS_DEVICE_LOST}) {
        if (!change_status(out, from, SDL_AOUT_OHOS_PLAYING))
            continue;
        wait_for_events(out);
        const OH_AudioStream_Result ret = out->api->OH_AudioRenderer_Start(out->renderer);
        wait_for_events(out);
        if (ret != AUDIOSTREAM_SUCCESS) {
            ALOGE("audio->OH_AudioRenderer_Start failed %d", (int)ret);
            if (!renderer_runs(out, false)) {
                change_status(out, SDL_AOUT_OHOS_PLAYING, from);
                return;
            }
        }
        follow_event_during_start_l(out);
        return;
    }
}

// The player's pause also acknowledges an interruption or a lost device,
// whose renderer is paused or stopped already. A pause the device refuses
// leaves a running renderer, and so the output, playing.
void pause_l(OHAudioOutput *out)
{
    if (change_status(out, SDL_AOUT_OHOS_PLAYING, SDL_AOUT_OHOS_PAUSED)) {
        const OH_AudioStream_Result ret = out->api->OH_AudioRenderer_Pause(out->renderer);
        if (ret != AUDIOSTREAM_SUCCESS) {
            ALOGE("audio->OH_AudioRenderer_Pause failed %d", (int)ret);
            if (renderer_runs(out, true))
                change_status(out, SDL_AOUT_OHOS_PAUSED, SDL_AOUT_OHOS_PLAYING);
        }
        return;
    }
    if (!change_status(out, SDL_AOUT_OHOS_INTERRUPTED, SDL_AOUT_OHOS_PAUSED))
        change_status(out, SDL_AOUT_OHOS_DEVICE_LOST, SDL_AOUT_OHOS_PAUSED);
    wait_for_events(out);
}

void aout_pause_audio(SDL_Aout *aout, int pause_on)
{
    ALOGE("audio->aout_ohaudio_pause(%d)", pause_on);
    OHAudioOutput *out = output_of(aout);
    SDL_MutexGuard guard(out->control_mutex);
    if (!out->renderer)
        return;
    if (pause_on)
        pause_l(out);
    else
        resume_l(out);
}

void aout_flush_audio(SDL_Aout *aout)
{
    ALOGE("audio->aout_ohaudio_flush");
    OHAudioOutput *out = output_of(aout);
    SDL_MutexGuard guard(out->control_mutex);
    if (!out->renderer)
        return;
    const OH_AudioStream_Result ret = out->api->OH_AudioRenderer_Flush(out->renderer);
    if (ret != AUDIOSTREAM_SUCCESS)
        ALOGE("audio->OH_AudioRenderer_Flush failed %d", (int)ret);
    out->frames_out.store(0);
}

// One level for both channels, as the OpenSL ES output: the right volume
// decides when both are positive, two volumes of 0 or less keep the level.
// The renderer takes 0.0 to 1.0.
void aout_set_volume(SDL_Aout *aout, float left_volume, float right_volume)
{
    ALOGE("audio->aout_ohaudio_set_volume(%f, %f)", (double)left_volume, (double)right_volume);
    OHAudioOutput *out = output_of(aout);
    SDL_MutexGuard guard(out->control_mutex);
    if (right_volume > 0)
        out->level = right_volume;
    else if (left_volume > 0)
        out->level = left_volume;
    if (out->level > 1.0f)
        out->level = 1.0f;
    out->have_volume = true;
    apply_volume_l(out);
}

/* ---- latency, any thread */

// Frames pulled and not yet presented, from the device's position and the
// time it was taken (a running stream has played on since, by at most one
// request). Without a timestamp (a stream that has not really run yet),
// what was pulled, bounded by the device's latency.
double latency_of(OHAudioOutput *out, OH_AudioRenderer *renderer)
{
    int64_t position = 0;
    int64_t stamp = 0;
    const bool have_stamp = out->api->OH_AudioRenderer_GetTimestamp(renderer, CLOCK_MONOTONIC, &position, &stamp) ==
                            AUDIOSTREAM_SUCCESS;
    const double rate = out->spec.freq;
    const double pulled = (double)out->frames_out.load(std::memory_order_relaxed);
    if (!have_stamp) {
        const double seconds = pulled / rate;
        return seconds < out->device_latency_seconds ? seconds : out->device_latency_seconds;
    }
    double pending = pulled - (double)position;
    if (out->status.load() == SDL_AOUT_OHOS_PLAYING && position > 0) {
        double since = (double)(monotonic_nanos() - stamp) * rate / kNanosPerSecond;
        if (since > out->frames_per_callback)
            since = out->frames_per_callback;
        if (since > 0)
            pending -= since;
    }
    return pending > 0 ? pending / rate : 0.0;
}

// The sizes of the open are stable while the renderer is held.
double aout_get_latency_seconds(SDL_Aout *aout)
{
    OHAudioOutput *out = output_of(aout);
    double latency = 0.0;
    with_shared_renderer(out, [&](OH_AudioRenderer *r) { latency = latency_of(out, r); });
    return latency;
}

/* ---- close and release */

// Under control_mutex. Stops the pulls first and waits for one under way
// (so the player's callback is never called once close returns), then
// takes the renderer from the callbacks and the latency query and waits
// for those inside it, and only then stops and releases it.
void close_l(OHAudioOutput *out)
{
    out->status.store(SDL_AOUT_OHOS_CLOSED);
    OH_AudioRenderer *renderer = out->renderer;
    if (!renderer)
        return;
    wait_until_none(out->writers);
    out->shared_renderer.store(nullptr);
    wait_until_none(out->users);
    out->api->OH_AudioRenderer_Stop(renderer);
    const OH_AudioStream_Result ret = out->api->OH_AudioRenderer_Release(renderer);
    if (ret != AUDIOSTREAM_SUCCESS)
        ALOGE("audio->OH_AudioRenderer_Release failed %d", (int)ret);
    out->renderer = nullptr;
    out->low_latency.store(false);
}

// Stops the pulls and waits for one under way before it takes the lock, so
// a player's callback that calls a control meanwhile finds it free. A close
// from the callback itself would wait for its own pull: it is refused and
// changes nothing.
void aout_close_audio(SDL_Aout *aout)
{
    OHAudioOutput *out = output_of(aout);
    if (aout_ohos_refuse_on_callback_thread(out, "aout_ohaudio_close"))
        return;
    ALOGE("audio->aout_ohaudio_close");
    out->status.store(SDL_AOUT_OHOS_CLOSED);
    wait_until_none(out->writers);
    SDL_MutexGuard guard(out->control_mutex);
    close_l(out);
    ALOGE("audio->aout_ohaudio_close end");
}

// A free from the player's callback is refused as its close is: the
// output stays, since the pull under way still reads it.
void aout_free_l(SDL_Aout *aout)
{
    if (!aout || aout_ohos_refuse_on_callback_thread(output_of(aout), "aout_ohaudio_free_l"))
        return;
    ALOGE("audio->aout_ohaudio_free_l");
    if (OHAudioOutput *out = output_of(aout)) {
        if (out->control_mutex) {
            aout_close_audio(aout);
            SDL_DestroyMutexP(&out->control_mutex);
        }
        out->~OHAudioOutput();
    }
    SDL_Aout_FreeInternal(aout);
}

}  // namespace

extern "C" {

SDL_Aout *SDL_AoutOhos_CreateForOHAudio(void)
{
    ALOGE("audio->SDL_AoutOhos_CreateForOHAudio");
    const VekOHAudioApi *api = vek_ohaudio_api();
    if (!api)
        return nullptr;
    SDL_Aout *aout = SDL_Aout_CreateInternal(sizeof(OHAudioOutput));
    if (!aout)
        return nullptr;
    OHAudioOutput *out = new (aout->opaque) OHAudioOutput(api);
    out->control_mutex = SDL_CreateMutex();
    if (!out->control_mutex) {
        ALOGE("%s: SDL_CreateMutex failed", kCreateName);
        aout_free_l(aout);
        return nullptr;
    }

    aout->opaque_class = &g_ohaudio_class;
    aout->free_l = aout_free_l;
    aout->open_audio = aout_open_audio;
    aout->pause_audio = aout_pause_audio;
    aout->flush_audio = aout_flush_audio;
    aout->set_volume = aout_set_volume;
    aout->close_audio = aout_close_audio;
    aout->func_get_latency_seconds = aout_get_latency_seconds;
    ALOGE("audio->SDL_AoutOhos_CreateForOHAudio end");
    return aout;
}

bool SDL_AoutOhos_IsObjectOfOHAudio(SDL_Aout *aout)
{
    return aout && aout->opaque_class == &g_ohaudio_class;
}

void SDL_AoutOhos_SetOHAudioLowLatency(SDL_Aout *aout, bool on)
{
    if (!is_ohaudio(aout))
        return;
    OHAudioOutput *out = output_of(aout);
    SDL_MutexGuard guard(out->control_mutex);
    out->want_low_latency = on;
}

bool SDL_AoutOhos_IsOHAudioLowLatency(SDL_Aout *aout)
{
    return is_ohaudio(aout) && output_of(aout)->low_latency.load();
}

SDL_AoutOhosStatus SDL_AoutOhos_GetOHAudioStatus(SDL_Aout *aout)
{
    if (!is_ohaudio(aout))
        return SDL_AOUT_OHOS_CLOSED;
    return (SDL_AoutOhosStatus)output_of(aout)->status.load();
}

}  // extern "C"

#else  // VEKSDL_HAVE_OHAUDIO

extern "C" {

SDL_Aout *SDL_AoutOhos_CreateForOHAudio(void)
{
    ALOGE("SDL_AoutOhos_CreateForOHAudio: built without the OHAudio headers");
    return nullptr;
}

bool SDL_AoutOhos_IsObjectOfOHAudio(SDL_Aout *) { return false; }
void SDL_AoutOhos_SetOHAudioLowLatency(SDL_Aout *, bool) {}
bool SDL_AoutOhos_IsOHAudioLowLatency(SDL_Aout *) { return false; }
SDL_AoutOhosStatus SDL_AoutOhos_GetOHAudioStatus(SDL_Aout *) { return SDL_AOUT_OHOS_CLOSED; }

}  // extern "C"

#endif  // VEKSDL_HAVE_OHAUDIO
