// SPDX-License-Identifier: Apache-2.0
// End to end: what the player's callback writes is what the sink receives,
// byte for byte and in order, through pauses, flushes and volume changes;
// many open/close cycles; control calls from several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_support.h"

using namespace audio_test;

namespace {

// Feeds counting samples through an output to a WAV sink, so a lost, repeated or reordered buffer
// shows as a break in the count when the file is read back. Playback tests move time by hand:
// SLHost_FinishBuffers plays buffers, the feeder thread refills the 255-slot queue, and wait_until
// joins the two. RealTimePlayback tests let buffers finish by the clock instead. A control call
// made while the feeder waits on a full queue takes effect after one more buffer finishes, so that
// buffer enters the expected counts. The WAV file is read after free_output, when its header is
// complete.
constexpr int kSamplesPerBuffer = 80;  // 8000 Hz mono: 10 ms = 80 samples

class Playback : public HostTest {};

class RealTimePlayback : public HostTest {
protected:
    // With false, buffers finish by themselves as time passes; no test on this fixture calls
    // SLHost_FinishBuffers.
    RealTimePlayback() : HostTest(false) {}
};

bool host_state_is(SLuint32 state)
{
    // The order matters while polling: with no player the && stops early, and the answer is false
    // rather than a query on a missing player.
    return has_player() && player_info().playState == state;
}

// Expects samples[from, from + n) to be the counter run starting at first.
void expect_counter_run(const std::vector<int16_t> &samples, size_t from, size_t n, uint32_t first)
{
    // Checked before indexing, so a short file fails here instead of reading past the vector.
    ASSERT_LE(from + n, samples.size());
    // Both sides are cut to 16 bits because the counter outgrows int16_t: 32768 is stored as
    // -32768, and 65536 comes round to 0.
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ((uint16_t)samples[from + i], (uint16_t)(first + i)) << "sample " << from + i;
}

void expect_constant_run(const std::vector<int16_t> &samples, size_t from, size_t n, int16_t value)
{
    ASSERT_LE(from + n, samples.size());
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(samples[from + i], value) << "sample " << from + i;
}

void finish_and_refill(PcmSource &source, SLuint32 n)
{
    // Read before any buffer finishes, since the feeder may start pulling at once. Each finished
    // buffer costs one callback, so n finished buffers must bring exactly n calls and a full queue
    // again. Leaving only when both hold puts the feeder back in its full-queue wait, the state
    // the next step of a test builds on.
    const int before = source.calls();
    ASSERT_EQ(SLHost_FinishBuffers(n), n);
    ASSERT_TRUE(wait_until([&] { return source.calls() == before + (int)n && player_info().queueCount == 255; }));
}

}  // namespace

TEST_F(Playback, CounterPcmReachesTheWavSinkByteForByteAcrossPauses)
{
    SLHost_SetWavSink(wav_path().c_str());
    SDL_Aout *aout = open_output(8000, 1);
    resume_and_fill();
    finish_and_refill(source(), 30);

    for (int round = 0; round < 2; ++round) {
        SDL_AoutPauseAudio(aout, 1);
        EXPECT_EQ(SLHost_FinishBuffers(1), 1u);  // wakes the feeder, which pauses the device
        ASSERT_TRUE(wait_until([] { return host_state_is(SL_PLAYSTATE_PAUSED); }));
        // A paused device plays nothing, so none of the 7 requested buffers finish and none of
        // their samples may be missing later.
        EXPECT_EQ(SLHost_FinishBuffers(7), 0u);
        SDL_AoutPauseAudio(aout, 0);
        // The buffer finished before the pause left a gap in the queue; waiting for 255 again
        // keeps the call count steady for finish_and_refill.
        ASSERT_TRUE(wait_until([&] { return host_state_is(SL_PLAYSTATE_PLAYING) && player_info().queueCount == 255; }));
        finish_and_refill(source(), 40);
    }
    // Taken while the player still exists. Each round plays 1 + 40 buffers, so the total is 30 + 2
    // * 41 = 112, or 8960 samples in the file.
    const uint64_t finished = player_info().buffersFinished;
    EXPECT_EQ(finished, 30u + 2 * 41);
    free_output();

    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.samples.size(), finished * kSamplesPerBuffer);
    expect_counter_run(wav.samples, 0, wav.samples.size(), 0);
}

TEST_F(Playback, WavHeaderSizesAreRightOnceThePlayerIsDestroyed)
{
    SLHost_SetWavSink(wav_path().c_str());
    open_output(44100, 2);
    resume_and_fill();
    finish_and_refill(source(), 12);
    free_output();

    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.format_tag, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.block_align, 4);
    EXPECT_EQ(wav.byte_rate, 44100u * 4);
    // One buffer is 10 ms: 441 frames of 4 bytes, or 1764 bytes. Twelve give 21168 bytes of data;
    // the RIFF size adds 36 for the header after its first 8 bytes, and the file size adds all 44.
    EXPECT_EQ(wav.data_size, 12u * 1764);
    EXPECT_EQ(wav.riff_size, 36u + 12 * 1764);
    EXPECT_EQ(wav.file_size, 44u + 12 * 1764);
}

TEST_F(Playback, FlushDropsEveryQueuedSampleAndPlayingGoesOn)
{
    SLHost_SetWavSink(wav_path().c_str());
    SDL_Aout *aout = open_output(8000, 1);
    resume_and_fill();
    finish_and_refill(source(), 20);

    // The feeder waits on the full queue: everything pulled so far is
    // either played (20 buffers) or queued.
    SDL_AoutFlushAudio(aout);
    // Must be read before the next buffer finishes, because the refill moves the counter on. With
    // 20 buffers played and 255 queued, 275 have been pulled, so the value is 275 * 80 = 22000.
    const uint32_t first_after_flush = source().next_value();
    const int calls = source().calls();
    // One more buffer finishes, waking the feeder, which clears the rest.
    EXPECT_EQ(SLHost_FinishBuffers(1), 1u);
    // One buffer played and 254 cleared leave the queue empty, hence 255 new callbacks to fill it.
    ASSERT_TRUE(wait_until([&] { return source().calls() == calls + 255 && player_info().queueCount == 255; }));
    EXPECT_EQ(player_info().buffersCleared, 254u);
    finish_and_refill(source(), 10);
    free_output();

    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.samples.size(), (size_t)(21 + 10) * kSamplesPerBuffer);
    expect_counter_run(wav.samples, 0, 21 * kSamplesPerBuffer, 0);
    // The count jumps here from 1679 to 22000: the 254 cleared buffers never reach the file, while
    // the 21st, already due when the flush came, does.
    expect_counter_run(wav.samples, 21 * kSamplesPerBuffer, 10 * kSamplesPerBuffer, first_after_flush);
}

TEST_F(Playback, VolumeChangesShowAsGainInTheSink)
{
    SLHost_SetWavSink(wav_path().c_str());
    // A constant level makes gain readable from any sample. It is set before the output opens, so
    // no counter values get queued first.
    source().constant = 10000;
    source().use_constant = true;
    SDL_Aout *aout = open_output(8000, 1);
    resume_and_fill();
    finish_and_refill(source(), 5);

    // Each change is applied once the feeder leaves its full-queue wait,
    // i.e. after one more buffer has played at the old level.
    const struct {
        float volume;
        SLmillibel level;
    } steps[] = {{0.5f, 500}, {0.3f, 300}, {1.0f, 1000}};
    for (const auto &step : steps) {
        SDL_AoutSetStereoVolume(aout, step.volume, step.volume);
        finish_and_refill(source(), 1);
        // The new level must be in force before the next 10 buffers play, or some would still
        // carry the old gain.
        ASSERT_TRUE(wait_until([&] { return player_info().volumeLevel == step.level; }));
        finish_and_refill(source(), 10);
    }
    free_output();

    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    // The first level covers 5 + 1 buffers, the next two 10 + 1 each, as each change lets one more
    // buffer out at the old level, and the last covers 10. The runs therefore start at buffers 0,
    // 6, 17 and 28, and end at 38.
    ASSERT_EQ(wav.samples.size(), (size_t)(6 + 11 + 11 + 10) * kSamplesPerBuffer);
    expect_constant_run(wav.samples, 0, 6 * kSamplesPerBuffer, 10000);
    expect_constant_run(wav.samples, 6 * kSamplesPerBuffer, 11 * kSamplesPerBuffer, 5000);
    expect_constant_run(wav.samples, 17 * kSamplesPerBuffer, 11 * kSamplesPerBuffer, 3000);
    expect_constant_run(wav.samples, 28 * kSamplesPerBuffer, 10 * kSamplesPerBuffer, 10000);
}

TEST_F(RealTimePlayback, PlaysNoFasterThanRealTimeAndKeepsTheCounterIntact)
{
    SLHost_SetWavSink(wav_path().c_str());
    SDL_Aout *aout = open_output(8000, 1);
    const auto start = std::chrono::steady_clock::now();
    SDL_AoutPauseAudio(aout, 0);
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // Sampled as it plays: never more finished buffers than 10 ms slots elapsed.
    for (int i = 0; i < 40; ++i) {
        // The count is read before the clock. In the other order, a buffer finishing between the
        // two reads could look too early. The extra 1 ms below allows for rounding down to whole
        // milliseconds.
        const uint64_t finished = player_info().buffersFinished;
        const long long after = elapsed_ms();
        EXPECT_LE((long long)finished * 10, after + 1) << "sample " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SDL_AoutPauseAudio(aout, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(wait_until([] { return player_info().buffersFinished >= 30; }));
    const uint64_t finished = player_info().buffersFinished;
    EXPECT_GE(elapsed_ms(), (long long)finished * 10 - 1);
    free_output();

    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    // Playback goes on between reading the count and freeing the output, so the file may hold more
    // than was counted.
    ASSERT_GE(wav.samples.size(), finished * kSamplesPerBuffer);
    expect_counter_run(wav.samples, 0, wav.samples.size(), 0);
}

TEST_F(RealTimePlayback, TwoHundredOpenPlayCloseCyclesLeaveNothingBehind)
{
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        const SDL_AudioSpec spec = make_spec(cycle % 2 ? 44100 : 48000, 2, AUDIO_S16SYS, &source());
        ASSERT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
        SDL_AoutPauseAudio(aout, 0);
        // Makes sure the audio thread is really at work when the close comes.
        ASSERT_TRUE(wait_until([] { return player_info().callbacksMade >= 1; }));

        const auto before = std::chrono::steady_clock::now();
        SDL_AoutCloseAudio(aout);
        const auto took = std::chrono::steady_clock::now() - before;
        // A full queue lasts 255 * 10 ms = 2.55 s, so a close that played it out would miss this
        // limit.
        EXPECT_LT(took, std::chrono::seconds(1));
        free_output();
        const SLHostLiveObjects live = live_objects();
        ASSERT_EQ(live.players + live.engines + live.outputMixes, 0u);
        ASSERT_EQ(live.audioThreads, 0u);
    }
}

TEST_F(RealTimePlayback, FeederCallbackAndTwoControlThreadsRunTogether)
{
    SDL_Aout *aout = open_output(48000, 2);
    SDL_AoutPauseAudio(aout, 0);
    std::atomic<bool> stop{false};
    std::thread pauser([&] {
        for (int i = 0; !stop; ++i) {
            // Pauses on every third turn and resumes on the others, while the mixer thread also
            // resumes, so the two threads issue conflicting requests.
            SDL_AoutPauseAudio(aout, i % 3 == 0);
            if (i % 5 == 0)
                SDL_AoutFlushAudio(aout);
            (void)SDL_AoutGetLatencySeconds(aout);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread mixer([&] {
        for (int i = 0; !stop; ++i) {
            SDL_AoutSetStereoVolume(aout, (i % 10) / 10.0f, (i % 7) / 7.0f);
            (void)SDL_AoutGetLatencySeconds(aout);
            if (i % 4 == 0)
                SDL_AoutPauseAudio(aout, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    pauser.join();
    mixer.join();

    // The pauser may have stopped on a pause, so playback is resumed before asking for at least
    // three more callbacks as proof that the feeder still runs.
    SDL_AoutPauseAudio(aout, 0);
    const uint64_t callbacks = player_info().callbacksMade;
    ASSERT_TRUE(wait_until([&] { return player_info().callbacksMade > callbacks + 2; }));
    free_output();
    EXPECT_GT(source().calls(), 0);
}
