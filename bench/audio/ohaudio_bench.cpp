// SPDX-License-Identifier: Apache-2.0
// The OHAudio output per second of audio, beside the same work done other
// ways on the same host layers, all on manual clocks into the null sink:
//
//   direct    a renderer made with OHAudio's own calls whose write-data
//             callback calls the pull callback itself: the baseline;
//   library   SDL_AoutOhos_CreateForOHAudio, which pulls from the renderer's
//             write-data thread too;
//   thread    a renderer fed from a ring of four periods that a plain
//             thread of ours fills with the pull callback (the other way
//             the library could have fed it);
//   opensles  SDL_AoutOhos_CreateForOpenSLES on the host OpenSL ES layer,
//             its feeder thread filling 10 ms buffers.
//
// Each side plays one second (the renderer's 20 ms periods, or 100 OpenSL
// ES buffers) after its queue is full; what is measured is the CPU time of
// every thread but the driving one, and their voluntary context switches
// (each a wake-up), over that second alone. The latency is how much audio
// sits between the pull callback and the sink at the end of it.
//
// Counters: ratio (library CPU / direct CPU), thread_ratio and
// opensles_ratio (each over direct), wake-ups per second of audio for each
// side and the latency of each in ms.
#include <benchmark/benchmark.h>
#include <ohaudio/native_audiorenderer.h>
#include <ohaudio/native_audiostreambuilder.h>
#include <ohaudio_host/control.h>
#include <slhost/control.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "veksdl/ohos/veksdl_aout_ohos_ohaudio.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/veksdl_aout.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;
constexpr uint32_t kPeriodsPerSecond = 50;  // the host renderer's 20 ms
constexpr int kPeriodBytes = kRate / 50 * kFrameBytes;
constexpr int kRingPeriods = 4;
constexpr uint64_t kOpenSLESBuffers = 255;
constexpr uint64_t kOpenSLESBuffersPerSecond = 100;

// The player's pull callback: silence, counted.
struct Source {
    std::atomic<uint64_t> calls{0};
    static void pull(void *userdata, Uint8 *stream, int len)
    {
        memset(stream, 0, (size_t)len);
        static_cast<Source *>(userdata)->calls.fetch_add(1, std::memory_order_release);
    }
    // What the outputs open with: the bench's format, pulled from here.
    SDL_AudioSpec spec()
    {
        SDL_AudioSpec spec{};
        spec.freq = kRate;
        spec.format = AUDIO_S16SYS;
        spec.channels = kChannels;
        spec.callback = pull;
        spec.userdata = this;
        return spec;
    }
};

bool wait_for(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

double seconds_of(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

long switches(int who)
{
    rusage usage;
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

// CPU and wake-ups of every thread but the calling (driving) one.
struct Usage {
    double cpu = 0.0;
    long wakeups = 0;
    static Usage others()
    {
        Usage u;
        u.cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - seconds_of(CLOCK_THREAD_CPUTIME_ID);
        u.wakeups = switches(RUSAGE_SELF) - switches(RUSAGE_THREAD);
        return u;
    }
};

struct Totals {
    double cpu = 0.0;
    long wakeups = 0;
    double latency = 0.0;
    void add(const Usage &before, const Usage &after)
    {
        cpu += after.cpu - before.cpu;
        wakeups += after.wakeups - before.wakeups;
    }
};

OHAudioHostRendererInfo renderer_info()
{
    OHAudioHostRendererInfo info = {};
    OHAudioHost_GetRendererInfo(&info);
    return info;
}

double device_pending_seconds()
{
    const OHAudioHostRendererInfo info = renderer_info();
    return (double)info.pendingFrames / kRate;
}

// One second of renderer periods, each waited for with `settled`.
bool play_periods(const std::function<bool()> &settled, Totals *totals)
{
    const Usage before = Usage::others();
    for (uint32_t i = 0; i < kPeriodsPerSecond; ++i) {
        if (OHAudioHost_Tick(1) != 1 || !wait_for(settled))
            return false;
    }
    totals->add(before, Usage::others());
    return true;
}

// ---- renderers made with OHAudio's own calls

class RawRenderer {
public:
    RawRenderer(OH_AudioRenderer_OnWriteDataCallback callback, void *user)
    {
        OH_AudioStreamBuilder *builder = nullptr;
        if (OH_AudioStreamBuilder_Create(&builder, AUDIOSTREAM_TYPE_RENDERER) != AUDIOSTREAM_SUCCESS)
            return;
        OH_AudioStreamBuilder_SetSamplingRate(builder, kRate);
        OH_AudioStreamBuilder_SetChannelCount(builder, kChannels);
        OH_AudioStreamBuilder_SetSampleFormat(builder, AUDIOSTREAM_SAMPLE_S16LE);
        OH_AudioStreamBuilder_SetRendererWriteDataCallback(builder, callback, user);
        if (OH_AudioStreamBuilder_GenerateRenderer(builder, &renderer_) != AUDIOSTREAM_SUCCESS)
            renderer_ = nullptr;
        OH_AudioStreamBuilder_Destroy(builder);
    }
    ~RawRenderer()
    {
        if (renderer_)
            OH_AudioRenderer_Release(renderer_);
    }
    RawRenderer(const RawRenderer &) = delete;
    RawRenderer &operator=(const RawRenderer &) = delete;
    bool start() { return renderer_ && OH_AudioRenderer_Start(renderer_) == AUDIOSTREAM_SUCCESS; }

private:
    OH_AudioRenderer *renderer_ = nullptr;
};

OH_AudioData_Callback_Result direct_write(OH_AudioRenderer *, void *user, void *data, int32_t size)
{
    Source::pull(user, static_cast<Uint8 *>(data), size);
    return AUDIO_DATA_CALLBACK_RESULT_VALID;
}

bool direct_second(Totals *totals)
{
    Source source;
    RawRenderer renderer(direct_write, &source);
    if (!renderer.start())
        return false;
    OHAudioHost_Tick(1);  // the queue fills
    uint64_t expected = source.calls.load();
    const bool ok = play_periods([&] { return source.calls.load() >= ++expected; }, totals);
    totals->latency += device_pending_seconds();
    return ok;
}

bool library_second(Totals *totals)
{
    Source source;
    const SDL_AudioSpec spec = source.spec();
    SDL_Aout *aout = SDL_AoutOhos_CreateForOHAudio();
    bool ok = aout && SDL_AoutOpenAudio(aout, &spec, nullptr) > 0;
    if (ok) {
        SDL_AoutPauseAudio(aout, 0);
        OHAudioHost_Tick(1);
        uint64_t expected = source.calls.load();
        ok = play_periods([&] { return source.calls.load() >= ++expected; }, totals);
        totals->latency += SDL_AoutGetLatencySeconds(aout);
    }
    SDL_AoutFree(aout);
    return ok;
}

// A ring of periods between a feeding thread of ours and the write-data
// callback, which takes the oldest and wakes the thread.
class ThreadFed {
public:
    ThreadFed() : ring_((size_t)kRingPeriods * kPeriodBytes), renderer_(write, this) {}
    ~ThreadFed()
    {
        {
            std::lock_guard<std::mutex> guard(mu_);
            stop_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    ThreadFed(const ThreadFed &) = delete;
    ThreadFed &operator=(const ThreadFed &) = delete;

    bool start()
    {
        thread_ = std::thread([this] { run(); });
        return wait_for([this] { return full(); }) && renderer_.start();
    }
    bool full()
    {
        std::lock_guard<std::mutex> guard(mu_);
        return filled_ == kRingPeriods;
    }
    double held_seconds()
    {
        std::lock_guard<std::mutex> guard(mu_);
        return (double)filled_ * kPeriodBytes / kFrameBytes / kRate;
    }

private:
    static OH_AudioData_Callback_Result write(OH_AudioRenderer *, void *user, void *data, int32_t size)
    {
        ThreadFed *self = static_cast<ThreadFed *>(user);
        std::lock_guard<std::mutex> guard(self->mu_);
        if (self->filled_ == 0 || size != kPeriodBytes) {
            memset(data, 0, (size_t)size);
        } else {
            memcpy(data, self->ring_.data() + (size_t)self->head_ * kPeriodBytes, (size_t)size);
            self->head_ = (self->head_ + 1) % kRingPeriods;
            --self->filled_;
        }
        self->cv_.notify_one();
        return AUDIO_DATA_CALLBACK_RESULT_VALID;
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(mu_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || filled_ < kRingPeriods; });
            if (stop_)
                return;
            const int slot = (head_ + filled_) % kRingPeriods;
            lock.unlock();
            Source::pull(&source_, ring_.data() + (size_t)slot * kPeriodBytes, kPeriodBytes);
            lock.lock();
            ++filled_;
        }
    }

    Source source_;
    std::vector<Uint8> ring_;
    std::mutex mu_;
    std::condition_variable cv_;
    int head_ = 0;
    int filled_ = 0;
    bool stop_ = false;
    std::thread thread_;
    RawRenderer renderer_;
};

bool thread_second(Totals *totals)
{
    ThreadFed fed;
    if (!fed.start())
        return false;
    OHAudioHost_Tick(1);
    if (!wait_for([&] { return fed.full(); }))
        return false;
    const bool ok = play_periods([&] { return fed.full(); }, totals);
    totals->latency += fed.held_seconds() + device_pending_seconds();
    return ok;
}

// ---- the OpenSL ES output on its host layer

bool sl_player_paused()
{
    SLHostPlayerInfo info;
    return SLHost_GetPlayerInfo(&info) == SL_RESULT_SUCCESS && info.playState == SL_PLAYSTATE_PAUSED;
}

bool opensles_second(Totals *totals)
{
    Source source;
    const SDL_AudioSpec spec = source.spec();
    SDL_Aout *aout = SDL_AoutOhos_CreateForOpenSLES();
    bool ok = aout && SDL_AoutOpenAudio(aout, &spec, nullptr) > 0 && wait_for(sl_player_paused);
    if (ok) {
        SDL_AoutPauseAudio(aout, 0);
        ok = wait_for([&] { return source.calls.load() >= kOpenSLESBuffers; });
    }
    if (ok) {
        const Usage before = Usage::others();
        for (uint64_t i = 0; ok && i < kOpenSLESBuffersPerSecond; ++i) {
            const uint64_t target = source.calls.load() + 1;
            ok = SLHost_FinishBuffers(1) == 1 && wait_for([&] { return source.calls.load() >= target; });
        }
        totals->add(before, Usage::others());
        totals->latency += SDL_AoutGetLatencySeconds(aout);
    }
    SDL_AoutFree(aout);
    return ok;
}

void BM_OHAudioPerAudioSecond(benchmark::State &state)
{
    OHAudioHost_Reset();
    OHAudioHost_SetManualClock(true);
    SLHost_Reset();
    SLHost_SetManualClock(SL_BOOLEAN_TRUE);
    Totals direct, library, thread, opensles;
    bool library_first = false;
    for (auto _ : state) {
        // The baseline and the library take turns at going first, so that
        // neither always runs just after another side's teardown.
        library_first = !library_first;
        const bool pair = library_first ? library_second(&library) && direct_second(&direct)
                                        : direct_second(&direct) && library_second(&library);
        if (!pair || !thread_second(&thread) || !opensles_second(&opensles)) {
            state.SkipWithError("a side stalled or did not start");
            break;
        }
    }
    const double seconds = (double)state.iterations();
    if (seconds > 0 && direct.cpu > 0) {
        state.counters["ratio"] = library.cpu / direct.cpu;
        state.counters["thread_ratio"] = thread.cpu / direct.cpu;
        state.counters["opensles_ratio"] = opensles.cpu / direct.cpu;
        state.counters["direct_cpu_us_per_s"] = direct.cpu / seconds * 1e6;
        state.counters["library_cpu_us_per_s"] = library.cpu / seconds * 1e6;
        state.counters["direct_wakeups_per_s"] = (double)direct.wakeups / seconds;
        state.counters["library_wakeups_per_s"] = (double)library.wakeups / seconds;
        state.counters["thread_wakeups_per_s"] = (double)thread.wakeups / seconds;
        state.counters["opensles_wakeups_per_s"] = (double)opensles.wakeups / seconds;
        state.counters["direct_latency_ms"] = direct.latency / seconds * 1e3;
        state.counters["library_latency_ms"] = library.latency / seconds * 1e3;
        state.counters["thread_latency_ms"] = thread.latency / seconds * 1e3;
        state.counters["opensles_latency_ms"] = opensles.latency / seconds * 1e3;
    }
    OHAudioHost_Reset();
    SLHost_Reset();
}

}  // namespace

BENCHMARK(BM_OHAudioPerAudioSecond)->UseRealTime()->Iterations(20);

BENCHMARK_MAIN();
