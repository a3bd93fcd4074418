// How many cycles per second the audio feeder thread sustains through the
// host OpenSL ES layer: one cycle takes a ring slot, calls the player's
// callback, enqueues the slot and waits for the next finished buffer. The
// host runs on its manual clock into the null sink, so buffers finish as fast
// as the benchmark asks and nothing but the feeder, its lock and wake-ups and
// the host's queue is timed. Logging stays off, as on a device in use.
#include <benchmark/benchmark.h>
#include <slhost/control.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/veksdl_aout.h"

namespace {

constexpr uint64_t kQueueBuffers = 255;

// The player's pull callback, on the feeder thread: fills the slot with
// silence, as a player with nothing to say would, and counts the call.
struct Source {
    std::atomic<uint64_t> calls{0};

    static void pull(void *userdata, Uint8 *stream, int len)
    {
        memset(stream, 0, (size_t)len);
        static_cast<Source *>(userdata)->calls.fetch_add(1, std::memory_order_release);
    }
};

// Spins until the feeder has made `target` callback calls; false after a
// bound that only a hang reaches.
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

bool host_player_paused()
{
    SLHostPlayerInfo info;
    return SLHost_GetPlayerInfo(&info) == SL_RESULT_SUCCESS && info.playState == SL_PLAYSTATE_PAUSED;
}

// Resumes once the feeder has paused the device after its first wait, so
// that the feeder switches the device to playing and the buffer-queue
// callback signals under the lock, as in steady playback.
bool start_playing(SDL_Aout *aout, const Source &source)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!host_player_paused()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SDL_AoutPauseAudio(aout, 0);
    return wait_for_calls(source, kQueueBuffers);
}

// Per iteration the host finishes `batch` queued buffers (calling back after
// each) while the feeder refills; the benchmark lets the feeder lag by up to
// kSlackBuffers slots, so a wake-up the feeder misses (it reads the queue
// count before it takes its lock) is made good by the next finished buffer,
// as on a device, rather than by its 1000 ms timeout.
constexpr uint64_t kSlackBuffers = 32;

void BM_FeederCycle(benchmark::State &state)
{
    const uint64_t batch = (uint64_t)state.range(0);
    SLHost_Reset();
    SLHost_SetNullSink();
    SLHost_SetManualClock(SL_BOOLEAN_TRUE);

    Source source;
    SDL_Aout *aout = SDL_AoutOhos_CreateForOpenSLES();
    SDL_AudioSpec spec{};
    spec.freq = 44100;
    spec.format = AUDIO_S16SYS;
    spec.channels = 2;
    spec.callback = Source::pull;
    spec.userdata = &source;
    if (!aout || SDL_AoutOpenAudio(aout, &spec, nullptr) <= 0) {
        state.SkipWithError("audio output not opened");
    } else if (!start_playing(aout, source)) {
        state.SkipWithError("queue never filled");
    } else {
        uint64_t finished = 0;
        for (auto _ : state) {
            finished += SLHost_FinishBuffers((SLuint32)batch);
            if (!wait_for_calls(source, kQueueBuffers + finished - kSlackBuffers)) {
                state.SkipWithError("feeder stalled");
                break;
            }
        }
        state.counters["callbacks/s"] =
            benchmark::Counter((double)(source.calls.load() - kQueueBuffers), benchmark::Counter::kIsRate);
    }
    SDL_AoutFree(aout);
    SLHost_Reset();
}

}  // namespace

BENCHMARK(BM_FeederCycle)->Arg(1)->Arg(16)->Arg(64)->UseRealTime();

BENCHMARK_MAIN();
