// SPDX-License-Identifier: Apache-2.0
// Storms of the OHAudio output's controls against its callbacks on the host
// layer's real clock: the renderer's thread pulling, the player's threads
// pausing, flushing, changing the volume and asking the latency, the audio
// system's threads interrupting, taking the device away and reporting
// errors, and opens and closes in between. Bounded by counts, not by time;
// the ThreadSanitizer build runs them.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "audio/ohaudio_support.h"

using namespace ohaudio_test;

namespace {

constexpr int kRate = 48000;

class OHAudioThreadsTest : public OHAudioTest {
protected:
    OHAudioThreadsTest() : OHAudioTest(false) {}
};

void inject_random_event(std::mt19937 &rng, bool with_errors)
{
    switch (rng() % (with_errors ? 6 : 5)) {
    case 0:
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
        break;
    case 1:
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_SHARE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
        break;
    case 2:
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_RESUME);
        break;
    case 3:
        OHAudioHost_InjectDeviceChange(REASON_OLD_DEVICE_UNAVAILABLE);
        break;
    case 4:
        OHAudioHost_InjectDeviceChange(REASON_NEW_DEVICE_AVAILABLE);
        break;
    default:
        OHAudioHost_InjectError(AUDIOSTREAM_ERROR_SYSTEM);
        break;
    }
}

// The player's callback is never called under a lock its controls take:
// from inside it, every control but close goes through (a control that
// waited for the lock would hang here), and none of it happens once close
// has returned.
TEST_F(OHAudioThreadsTest, ControlsFromInsideTheCallbackDoNotBlock)
{
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    std::atomic<bool> closed{false};
    std::atomic<int> after_close{0};
    source().on_call = [&](int index) {
        if (closed.load())
            after_close.fetch_add(1);
        SDL_AoutGetLatencySeconds(aout);
        SDL_AoutOhos_GetOHAudioStatus(aout);
        SDL_AoutSetStereoVolume(aout, 0.5f, 0.5f);
        if (index % 3 == 0)
            SDL_AoutFlushAudio(aout);
        if (index % 5 == 4) {
            SDL_AoutPauseAudio(aout, 1);
            SDL_AoutPauseAudio(aout, 0);
        }
    };
    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(audio_test::wait_until([&] { return source().calls() >= 12; }));
    SDL_AoutCloseAudio(aout);
    closed.store(true);
    const int calls = source().calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(source().calls(), calls);
    EXPECT_EQ(after_close.load(), 0);
}

TEST_F(OHAudioThreadsTest, ControlsEventsAndLatencyQueriesAgainstThePulls)
{
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        std::mt19937 rng(1);
        for (int i = 0; i < 400; ++i) {
            switch (rng() % 4) {
            case 0:
                SDL_AoutPauseAudio(aout, 1);
                break;
            case 1:
                SDL_AoutPauseAudio(aout, 0);
                break;
            case 2:
                SDL_AoutFlushAudio(aout);
                break;
            default:
                SDL_AoutSetStereoVolume(aout, (float)(rng() % 100) / 100.0f, 0.0f);
                break;
            }
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    threads.emplace_back([&] {
        while (!stop.load()) {
            const double latency = SDL_AoutGetLatencySeconds(aout);
            EXPECT_GE(latency, 0.0);
            EXPECT_LT(latency, 1.0);
            SDL_AoutOhos_GetOHAudioStatus(aout);
        }
    });
    threads.emplace_back([&] {
        std::mt19937 rng(2);
        for (int i = 0; i < 300; ++i) {
            inject_random_event(rng, false);
            if (i % 8 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    threads[0].join();
    threads[2].join();
    // Once the storm is over, the status tells what the renderer does.
    expect_status_matches_renderer(aout);
    // Still alive: a resume plays again.
    SDL_AoutPauseAudio(aout, 0);
    const int calls = source().calls();
    EXPECT_TRUE(audio_test::wait_until([&] { return source().calls() > calls + 2; }));
    stop.store(true);
    threads[1].join();
}

// Opens and closes on one thread, events and queries on others, errors
// included: every close ends with nothing of the renderer left.
TEST_F(OHAudioThreadsTest, OpensAndClosesAgainstEventsAndQueries)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    std::atomic<bool> stop{false};
    std::thread events([&] {
        std::mt19937 rng(3);
        while (!stop.load())
            inject_random_event(rng, true);
    });
    std::thread queries([&] {
        while (!stop.load()) {
            SDL_AoutGetLatencySeconds(aout);
            SDL_AoutOhos_IsOHAudioLowLatency(aout);
            SDL_AoutOhos_GetOHAudioStatus(aout);
        }
    });
    std::mt19937 rng(4);
    for (int round = 0; round < 60; ++round) {
        SDL_AoutOhos_SetOHAudioLowLatency(aout, round % 2 == 0);
        SDL_AudioSpec spec = audio_test::make_spec(rng() % 2 ? 44100 : kRate, 2, AUDIO_S16SYS, &source());
        if (SDL_AoutOpenAudio(aout, &spec, nullptr) > 0) {
            SDL_AoutPauseAudio(aout, 0);
            if (round % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            SDL_AoutFlushAudio(aout);
            SDL_AoutPauseAudio(aout, round % 4 == 0);
        }
        SDL_AoutCloseAudio(aout);
        EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
    }
    stop.store(true);
    events.join();
    queries.join();
    EXPECT_EQ(live().renderers, 0u);
}

// In real time, with controls from another thread meanwhile, the sink gets
// exactly what the callback gave, in order: nothing lost, doubled or torn.
TEST_F(OHAudioThreadsTest, RealTimePlaybackDeliversThePcmIntact)
{
    const std::string path = wav_sink();
    ASSERT_FALSE(path.empty());
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    std::thread controls([&] {
        for (int i = 0; i < 20; ++i) {
            SDL_AoutSetStereoVolume(aout, 1.0f, 1.0f);
            SDL_AoutGetLatencySeconds(aout);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_TRUE(audio_test::wait_until([&] { return source().calls() >= 15; }));
    controls.join();
    SDL_AoutCloseAudio(aout);
    free_output();  // the WAV file is complete once the renderer is released

    const audio_test::Wav wav = audio_test::read_wav(path);
    ASSERT_TRUE(wav.valid);
    ASSERT_GE(wav.samples.size(), (size_t)(10 * kRate / 50 * 2));
    // Pulled, not yet presented at the close: dropped, never altered.
    EXPECT_LE(wav.samples.size(), (size_t)source().calls() * (kRate / 50 * 2));
    for (size_t i = 0; i < wav.samples.size(); ++i)
        ASSERT_EQ((uint16_t)wav.samples[i], (uint16_t)i) << "at sample " << i;
}

// Two outputs of the same kind, each on its own renderer and thread.
TEST_F(OHAudioThreadsTest, TwoOutputsPlayAtOnce)
{
    PcmSource other_source;
    Aout other(SDL_AoutOhos_CreateForOHAudio());
    ASSERT_NE(other, nullptr);
    SDL_AudioSpec spec = audio_test::make_spec(44100, 1, AUDIO_S16SYS, &other_source);
    ASSERT_GT(SDL_AoutOpenAudio(other.get(), &spec, nullptr), 0);
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    SDL_AoutPauseAudio(other.get(), 0);
    EXPECT_TRUE(audio_test::wait_until([&] { return source().calls() > 5 && other_source.calls() > 5; }));
    SDL_AoutPauseAudio(aout, 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(other.get()), SDL_AOUT_OHOS_PLAYING);
    other.reset();
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
}

}  // namespace
