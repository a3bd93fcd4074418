// SPDX-License-Identifier: Apache-2.0
// The audio feeder's CPU time per second of audio, beside a plain thread that
// does the least a feeder can: it waits for a finished buffer, fills the next
// slot of a ring of 255 with the same pull callback and enqueues it, on the
// same host OpenSL ES layer. Both run on the host's manual clock into the
// null sink, driven the same way: the benchmark finishes `batch` buffers at a
// time and waits for the refill, so each side sees the same wake-ups. In
// every iteration one second of audio (100 buffers of 10 ms) goes through the
// library's output, then one through a fresh plain thread; only the consuming
// thread's own CPU clock is read, over the playing second alone (set-up and
// the first fill of the queue are left out), and both consumers run on the
// same CPU, apart from the driving thread. Logging stays off, as on a device
// in use.
//
// Counters: ratio (library CPU / plain thread CPU), and each side's CPU
// microseconds per second of audio.
#include <benchmark/benchmark.h>
#include <slhost/control.h>

#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles_internal.h"
#include "veksdl/veksdl_aout.h"

namespace {

constexpr SLuint32 kQueueBuffers = 255;
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBytesPerBuffer = kRate / 100 * kChannels * 2;  // 10 ms
constexpr uint64_t kBuffersPerSecond = 100;

// The player's pull callback, on the consuming thread: fills the slot with
// silence, as a player with nothing to say would, and counts the call.
struct Source {
    std::atomic<uint64_t> calls{0};

    static void pull(void *userdata, Uint8 *stream, int len)
    {
        memset(stream, 0, (size_t)len);
        static_cast<Source *>(userdata)->calls.fetch_add(1, std::memory_order_release);
    }
};

// Spins until the consumer has made `target` pulls; false after a bound that
// only a hang reaches.
bool wait_for_calls(const Source &source, uint64_t target)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (source.calls.load(std::memory_order_acquire) < target) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The two consumers run in turn on one CPU, away from the driving thread, so
// that neither gains from a quieter CPU than the other (these machines share
// their CPUs with other work). Off when the process may use only one CPU.
struct Placement {
    int driver = -1;
    int consumer = -1;
};

Placement choose_placement()
{
    cpu_set_t allowed;
    Placement placement;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return placement;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (placement.driver < 0)
            placement.driver = cpu;
        placement.consumer = cpu;
    }
    return placement;
}

void pin(pthread_t thread, int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(thread, sizeof(one), &one);
}

double thread_cpu_seconds(pthread_t thread)
{
    clockid_t clock;
    struct timespec now;
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0)
        return 0.0;
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// One second of audio through whichever player is current: `batch` buffers
// finish, then the consumer refills them. The consumer's CPU time over it.
bool play_one_second(const Source &source, uint64_t batch, pthread_t consumer, double *cpu)
{
    const uint64_t first = source.calls.load();
    const double start = thread_cpu_seconds(consumer);
    for (uint64_t done = 0; done < kBuffersPerSecond; done += batch) {
        if (SLHost_FinishBuffers((SLuint32)batch) != batch || !wait_for_calls(source, first + done + batch))
            return false;
    }
    *cpu += thread_cpu_seconds(consumer) - start;
    return true;
}

bool host_player_state(SLuint32 state)
{
    SLHostPlayerInfo info;
    return SLHost_GetPlayerInfo(&info) == SL_RESULT_SUCCESS && info.playState == state;
}

bool wait_for_state(SLuint32 state)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!host_player_state(state)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---- the library's output

// An output opened, resumed and filled for the whole benchmark. The resume
// comes once the feeder has paused the device after its first wait, so that
// it switches the device to playing and the buffer-queue callback signals
// under the lock, as in steady playback.
class LibraryOutput {
public:
    LibraryOutput()
    {
        SDL_AudioSpec spec{};
        spec.freq = kRate;
        spec.format = AUDIO_S16SYS;
        spec.channels = kChannels;
        spec.callback = Source::pull;
        spec.userdata = &source_;
        aout_ = SDL_AoutOhos_CreateForOpenSLES();
        ok_ = aout_ && SDL_AoutOpenAudio(aout_, &spec, nullptr) > 0 && wait_for_state(SL_PLAYSTATE_PAUSED);
        if (ok_) {
            SDL_AoutPauseAudio(aout_, 0);
            ok_ = wait_for_calls(source_, kQueueBuffers);
        }
    }
    ~LibraryOutput() { SDL_AoutFree(aout_); }
    LibraryOutput(const LibraryOutput &) = delete;
    LibraryOutput &operator=(const LibraryOutput &) = delete;

    bool ok() const { return ok_; }
    pthread_t feeder() const { return aout_->opaque->_audio_tid.id; }
    // Its player must be the host's current one (the last realized one left).
    bool play_second(uint64_t batch, double *cpu)
    {
        return play_one_second(source_, batch, feeder(), cpu);
    }

private:
    Source source_;
    SDL_Aout *aout_ = nullptr;
    bool ok_ = false;
};

// ---- the plain thread

// Engine, mix and a player on a queue of 255 buffers; a thread that fills
// the next ring slot whenever the queue has room and otherwise waits for the
// queue's callback.
class PlainFeeder {
public:
    explicit PlainFeeder(Source &source) : source_(source), ring_(kQueueBuffers * kBytesPerBuffer) {}
    ~PlainFeeder() { stop(); }
    PlainFeeder(const PlainFeeder &) = delete;
    PlainFeeder &operator=(const PlainFeeder &) = delete;

    bool start()
    {
        if (!create_player())
            return false;
        (*play_)->SetPlayState(play_, SL_PLAYSTATE_PLAYING);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    pthread_t native() { return thread_.native_handle(); }

private:
    static void on_finished(SLOHBufferQueueItf, void *context, SLuint32)
    {
        PlainFeeder *self = static_cast<PlainFeeder *>(context);
        std::lock_guard<std::mutex> guard(self->mu_);
        self->cv_.notify_one();
    }

    bool create_player()
    {
        SLEngineItf engine_itf;
        if (slCreateEngine(&engine_, 0, nullptr, 0, nullptr, nullptr) != SL_RESULT_SUCCESS ||
            (*engine_)->Realize(engine_, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS ||
            (*engine_)->GetInterface(engine_, SL_IID_ENGINE, &engine_itf) != SL_RESULT_SUCCESS ||
            (*engine_itf)->CreateOutputMix(engine_itf, &mix_, 0, nullptr, nullptr) != SL_RESULT_SUCCESS ||
            (*mix_)->Realize(mix_, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS)
            return false;
        SLDataLocator_BufferQueue locator = {SL_DATALOCATOR_BUFFERQUEUE, kQueueBuffers};
        SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM,          kChannels, kRate * 1000, 16, 16,
                                SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT, SL_BYTEORDER_LITTLEENDIAN};
        SLDataSource source = {&locator, &pcm};
        SLDataLocator_OutputMix mix_locator = {SL_DATALOCATOR_OUTPUTMIX, mix_};
        SLDataSink sink = {&mix_locator, nullptr};
        const SLInterfaceID ids[2] = {SL_IID_OH_BUFFERQUEUE, SL_IID_PLAY};
        const SLboolean req[2] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
        return (*engine_itf)->CreateAudioPlayer(engine_itf, &player_, &source, &sink, 2, ids, req) ==
                   SL_RESULT_SUCCESS &&
               (*player_)->Realize(player_, SL_BOOLEAN_FALSE) == SL_RESULT_SUCCESS &&
               (*player_)->GetInterface(player_, SL_IID_PLAY, &play_) == SL_RESULT_SUCCESS &&
               (*player_)->GetInterface(player_, SL_IID_OH_BUFFERQUEUE, &queue_) == SL_RESULT_SUCCESS &&
               (*queue_)->RegisterCallback(queue_, on_finished, this) == SL_RESULT_SUCCESS;
    }

    SLuint32 queued()
    {
        SLOHBufferQueueState state = {};
        (*queue_)->GetState(queue_, &state);
        return state.count;
    }

    void run()
    {
        SLuint32 next = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mu_);
                cv_.wait(lock, [this] { return stop_ || queued() < kQueueBuffers; });
                if (stop_)
                    return;
            }
            Uint8 *slot = ring_.data() + (size_t)next * kBytesPerBuffer;
            next = (next + 1) % kQueueBuffers;
            Source::pull(&source_, slot, kBytesPerBuffer);
            (*queue_)->Enqueue(queue_, slot, kBytesPerBuffer);
        }
    }

    void stop()
    {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> guard(mu_);
                stop_ = true;
            }
            cv_.notify_one();
            thread_.join();
        }
        if (player_)
            (*player_)->Destroy(player_);
        if (mix_)
            (*mix_)->Destroy(mix_);
        if (engine_)
            (*engine_)->Destroy(engine_);
        player_ = mix_ = engine_ = nullptr;
    }

    Source &source_;
    std::vector<Uint8> ring_;
    SLObjectItf engine_ = nullptr;
    SLObjectItf mix_ = nullptr;
    SLObjectItf player_ = nullptr;
    SLPlayItf play_ = nullptr;
    SLOHBufferQueueItf queue_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// A plain player made for one second: while it lives, it is the host's
// current player; once destroyed, the library's output is again.
bool plain_second(uint64_t batch, int consumer_cpu, double *cpu)
{
    Source source;
    PlainFeeder feeder(source);
    if (!feeder.start())
        return false;
    pin(feeder.native(), consumer_cpu);
    return wait_for_calls(source, kQueueBuffers) && play_one_second(source, batch, feeder.native(), cpu);
}

void BM_FeederCpuPerAudioSecond(benchmark::State &state)
{
    const uint64_t batch = (uint64_t)state.range(0);
    SLHost_Reset();
    SLHost_SetNullSink();
    SLHost_SetManualClock(SL_BOOLEAN_TRUE);

    cpu_set_t driver_was;
    const bool restore = pthread_getaffinity_np(pthread_self(), sizeof(driver_was), &driver_was) == 0;
    const Placement placement = choose_placement();
    pin(pthread_self(), placement.driver);

    double library_cpu = 0.0, plain_cpu = 0.0;
    {
        LibraryOutput library;
        if (!library.ok())
            state.SkipWithError("audio output not opened");
        else
            pin(library.feeder(), placement.consumer);
        for (auto _ : state) {
            if (!library.ok())
                break;
            if (!library.play_second(batch, &library_cpu) ||
                !plain_second(batch, placement.consumer, &plain_cpu)) {
                state.SkipWithError("a feeder stalled or did not start");
                break;
            }
        }
    }
    const double seconds = (double)state.iterations();
    if (seconds > 0 && plain_cpu > 0) {
        state.counters["ratio"] = library_cpu / plain_cpu;
        state.counters["library_cpu_us_per_s"] = library_cpu / seconds * 1e6;
        state.counters["plain_cpu_us_per_s"] = plain_cpu / seconds * 1e6;
    }
    if (restore)
        pthread_setaffinity_np(pthread_self(), sizeof(driver_was), &driver_was);
    SLHost_Reset();
}

}  // namespace

// Buffers finishing one at a time, as on a device, and in bursts of 20.
BENCHMARK(BM_FeederCpuPerAudioSecond)->Arg(1)->Arg(20)->UseRealTime();

BENCHMARK_MAIN();
