// SPDX-License-Identifier: Apache-2.0
// The OpenSL ES output seen from its control operations: creation, open and
// its checks and sizes, the failure rows, latency, close and release.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_support.h"
#include "support/log_capture.h"

using namespace audio_test;

namespace {

// Adds nothing to HostTest; it gives these tests a suite name of their own.
class OpenSLESOutput : public HostTest {};

// One row of the size table. A buffer holds ten milliseconds, so frames_per_buffer is freq / 100
// rounded down, bytes_per_buffer is that times two bytes times channels, and capacity is 255 such
// buffers.
struct SizeCase {
    int freq;
    Uint8 channels;
    int frames_per_buffer;
    int bytes_per_buffer;
    int capacity;
};

}  // namespace

TEST_F(OpenSLESOutput, OpenSizesTenMillisecondBuffersAndHandsBackTheCapacity)
{
    // For 44100 Hz stereo: 441 frames, times 4 bytes is 1764, times 255 is 449820. 11025 Hz and
    // 22050 Hz don't divide evenly: 110.25 frames become 110 and 220.5 become 220, so those
    // buffers run slightly under ten milliseconds.
    const SizeCase cases[] = {
        {44100, 2, 441, 1764, 449820}, {48000, 2, 480, 1920, 489600}, {8000, 1, 80, 160, 40800},
        {11025, 1, 110, 220, 56100},   {22050, 2, 220, 880, 224400},  {48000, 1, 480, 960, 244800},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.freq) + " Hz x" + std::to_string(c.channels));
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        SDL_AudioSpec desired = make_spec(c.freq, c.channels, AUDIO_S16SYS, &source());
        // Odd values that no default is likely to match, so the checks below can tell a field
        // passed through from one filled in. Of these four only size is replaced, from 5 to the
        // capacity; the rest must come back as given.
        desired.silence = 0x11;
        desired.samples = 333;
        desired.padding = 7;
        desired.size = 5;
        SDL_AudioSpec obtained{};
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &desired, &obtained), c.capacity);

        EXPECT_EQ(obtained.size, (Uint32)c.capacity);
        EXPECT_EQ(obtained.freq, c.freq);
        EXPECT_EQ(obtained.format, AUDIO_S16SYS);
        EXPECT_EQ(obtained.channels, c.channels);
        EXPECT_EQ(obtained.silence, 0x11);
        EXPECT_EQ(obtained.samples, 333);
        EXPECT_EQ(obtained.padding, 7);
        EXPECT_EQ(obtained.callback, desired.callback);
        EXPECT_EQ(obtained.userdata, desired.userdata);

        const SDL_Aout_Opaque *opaque = aout->opaque;
        EXPECT_EQ(opaque->bytes_per_frame, 2 * c.channels);
        EXPECT_EQ(opaque->milli_per_buffer, 10);
        EXPECT_EQ(opaque->frames_per_buffer, c.frames_per_buffer);
        EXPECT_EQ(opaque->bytes_per_buffer, c.bytes_per_buffer);
        EXPECT_EQ(opaque->buffer_capacity, (size_t)c.capacity);
        EXPECT_EQ(opaque->format_pcm.formatType, (SLuint32)SL_DATAFORMAT_PCM);
        EXPECT_EQ(opaque->format_pcm.numChannels, c.channels);
        // OpenSL ES takes the rate in millihertz, so 44100 Hz is stored as 44100000. The host
        // layer's player info below reports plain hertz again.
        EXPECT_EQ(opaque->format_pcm.samplesPerSec, (SLuint32)c.freq * 1000);
        EXPECT_EQ(opaque->format_pcm.bitsPerSample, 16u);
        EXPECT_EQ(opaque->format_pcm.containerSize, 16u);
        // The mask must agree with the channel count: front left (1) plus front right (2) gives 3
        // for stereo, and front centre (4) stands for mono.
        EXPECT_EQ(opaque->format_pcm.channelMask, c.channels == 2 ? 3u : 4u);
        EXPECT_EQ(opaque->format_pcm.endianness, (SLuint32)SL_BYTEORDER_LITTLEENDIAN);

        // The device got the same description.
        const SLHostPlayerInfo info = player_info();
        EXPECT_EQ(info.format.sampleRate, (SLuint32)c.freq);
        EXPECT_EQ(info.format.channels, c.channels);
        EXPECT_EQ(info.numBuffers, 255u);

        // Opened paused: nothing pulled, nothing queued, the pause flag down.
        EXPECT_TRUE(opaque->pause_on);
        // The output's own pause_on and the pause status are separate states: after an open the
        // first is up while the second is still down, so neither can stand in for the other.
        EXPECT_FALSE(pause_status());
        EXPECT_FALSE(close_status());
        EXPECT_EQ(source().calls(), 0);
        EXPECT_EQ(info.buffersEnqueued, 0u);
        free_output();
    }
}

TEST_F(OpenSLESOutput, OpenWithoutObtainedSpecStillSucceeds)
{
    open_output(48000, 2);
    EXPECT_TRUE(has_player());
}

TEST_F(OpenSLESOutput, SpecChecksRunInOrderFormatChannelsRate)
{
    // Some rows break several rules at once to pin down the order. An AUDIO_U8 spec with 6
    // channels at 1000 Hz is wrong in all three ways yet is reported for its format; zero channels
    // at 7999 Hz is reported for the channels. 7999 and 48001 lie just outside the accepted range
    // of 8000 to 48000.
    struct Case {
        SDL_AudioFormat format;
        Uint8 channels;
        int freq;
        const char *message;
    } cases[] = {
        {AUDIO_U8, 2, 44100, "aout_open_audio: not AUDIO_S16SYS"},
        {AUDIO_U8, 6, 1000, "aout_open_audio: not AUDIO_S16SYS"},
        {AUDIO_S16SYS, 3, 44100, "aout_open_audio: not 1,2 channel"},
        {AUDIO_S16SYS, 6, 44100, "aout_open_audio: not 1,2 channel"},
        {AUDIO_S16SYS, 0, 7999, "aout_open_audio: not 1,2 channel"},
        {AUDIO_S16SYS, 2, 7999, "aout_open_audio: unsupport freq 7999 Hz"},
        {AUDIO_S16SYS, 1, 48001, "aout_open_audio: unsupport freq 48001 Hz"},
        {AUDIO_S16SYS, 1, -8000, "aout_open_audio: unsupport freq -8000 Hz"},
    };
    // One output serves all the rows, so a refusal that left something behind would show up in a
    // later row or in the good open at the end.
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture capture;
        const SDL_AudioSpec spec = make_spec(c.freq, c.channels, c.format, &source());
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
        EXPECT_EQ(capture.count_exact(c.message), 1) << capture.dump();
        // The three counts together must be one: the first failed check ends the open, and no
        // later check gets to log its own complaint.
        EXPECT_EQ(capture.count("not AUDIO_S16SYS") + capture.count("not 1,2 channel") + capture.count("unsupport freq"), 1)
            << capture.dump();
        EXPECT_EQ(capture.count_exact("audio->aout_open_audio fail->close"), 1);
        // The reason has to be logged before the close that follows from it, so the position of
        // the close line must be the greater one.
        EXPECT_GT(capture.find("audio->aout_open_audio fail->close"), capture.find(c.message));
        EXPECT_TRUE(close_status());
        EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
        EXPECT_FALSE(has_player());
    }
    // The output stays usable: the next good open works.
    const SDL_AudioSpec spec = make_spec(8000, 1, AUDIO_S16SYS, &source());
    // Opening returns the ring's capacity: 80 frames of 2 bytes make 160, times 255 is 40800. The
    // close flag raised by the refusals must be down again too.
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), 40800);
    EXPECT_FALSE(close_status());
}

// The feeder thread would call a null callback at the first resume: an open
// that can never be fed is refused like a bad format, after those checks.
TEST_F(OpenSLESOutput, OpenWithoutACallbackIsRefused)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    // Valid in format, channels and rate, so that the missing callback is the only ground for
    // refusing it.
    SDL_AudioSpec spec = make_spec(44100, 2);
    spec.callback = nullptr;
    {
        LogCapture capture;
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
        EXPECT_EQ(capture.count_exact("aout_open_audio: no callback"), 1) << capture.dump();
        EXPECT_GT(capture.find("audio->aout_open_audio fail->close"), capture.find("aout_open_audio: no callback"));
        EXPECT_TRUE(close_status());
        EXPECT_FALSE(has_player());
        // The refusal comes before any feeder thread has been started.
        EXPECT_EQ(aout->opaque->audio_tid, nullptr);
    }
    // A bad format is still named first.
    spec.format = AUDIO_U8;
    // Now both the format and the callback are wrong, and only the format may be named. A new
    // capture keeps the lines of the first attempt out of the counts.
    LogCapture capture;
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
    EXPECT_EQ(capture.count_exact("aout_open_audio: not AUDIO_S16SYS"), 1) << capture.dump();
    EXPECT_EQ(capture.count("no callback"), 0) << capture.dump();
}

namespace {

// One injected failure: the nth use of the call, counted from 1, is made to fail, and step is the
// text the log must give for it. nth tells apart uses of the same call on different objects.
struct FaultRow {
    SLHostCall call;
    SLuint32 nth;
    const char *step;
};

}  // namespace

TEST_F(OpenSLESOutput, EveryFailedCreationStepReleasesWhatWasMade)
{
    // In the order creation makes the calls. Realize appears twice: the first is the engine
    // object's, the second the output mix's, by which time an engine, its interface and a mix all
    // exist and have to be released.
    const FaultRow rows[] = {
        {SLHOST_CALL_CREATE_ENGINE, 1, "slCreateEngine()"},
        {SLHOST_CALL_REALIZE, 1, "slObject->Realize()"},
        {SLHOST_CALL_GET_INTERFACE, 1, "slObject->GetInterface()"},
        {SLHOST_CALL_CREATE_OUTPUT_MIX, 1, "slEngine->CreateOutputMix()"},
        {SLHOST_CALL_REALIZE, 2, "slOutputMixObject->Realize()"},
    };
    for (const FaultRow &row : rows) {
        SCOPED_TRACE(row.step);
        LogCapture capture;
        // Lowered first, so that finding it raised afterwards proves the failed creation raised it
        // and not an earlier row.
        set_close_status(false);
        SLHost_FailCall(row.call, row.nth, 1, SL_RESULT_RESOURCE_ERROR);
        EXPECT_EQ(SDL_AoutOhos_CreateForOpenSLES(), nullptr);
        EXPECT_EQ(capture.count_exact(std::string("SDL_AoutOhos_CreateForOpenSLES: ") + row.step + " failed"), 1)
            << capture.dump();
        // Exactly one failure line: the creation stops at the failed step and the clean-up reports
        // no failure of its own.
        EXPECT_EQ(capture.count(" failed"), 1) << capture.dump();
        EXPECT_TRUE(close_status());
        const SLHostLiveObjects live = live_objects();
        // No output is returned that could own anything, so the engine and the mix must be gone as
        // well. A failed open, tested below, keeps both.
        EXPECT_EQ(live.engines + live.outputMixes + live.players, 0u);
        // Clears the injected failure and the call counts before the next row.
        SLHost_Reset();
    }
}

TEST_F(OpenSLESOutput, EveryFailedOpenStepClosesAndReturnsMinusOne)
{
    // The first Realize here is the player's, although creation has already realized two objects:
    // the counting starts when the failure is set, after create_output. The three GetInterface
    // rows likewise follow the order in which the open asks for play, volume and buffer queue.
    const FaultRow rows[] = {
        {SLHOST_CALL_CREATE_AUDIO_PLAYER, 1, "slEngine->CreateAudioPlayer()"},
        {SLHOST_CALL_REALIZE, 1, "slPlayerObject->Realize()"},
        {SLHOST_CALL_GET_INTERFACE, 1, "slPlayerObject->GetInterface(SL_IID_PLAY)"},
        {SLHOST_CALL_GET_INTERFACE, 2, "slPlayerObject->GetInterface(SL_IID_VOLUME)"},
        {SLHOST_CALL_GET_INTERFACE, 3, "slPlayerObject->GetInterface(SL_IID_OHOSSIMPLEBUFFERQUEUE)"},
        {SLHOST_CALL_REGISTER_CALLBACK, 1, "slBufferQueueItf->RegisterCallback()"},
    };
    for (const FaultRow &row : rows) {
        SCOPED_TRACE(row.step);
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        // Started after the creation, so that only lines logged by the open are counted.
        LogCapture capture;
        const SDL_AudioSpec spec = make_spec(44100, 2, AUDIO_S16SYS, &source());
        SLHost_FailCall(row.call, row.nth, 1, SL_RESULT_MEMORY_FAILURE);
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);

        const std::string failed = std::string("aout_open_audio: ") + row.step + " failed";
        EXPECT_EQ(capture.count_exact(failed), 1) << capture.dump();
        // 3 is the value of SL_RESULT_MEMORY_FAILURE, the result injected above: the trace must
        // carry the platform's own result code, while the caller just gets -1.
        EXPECT_EQ(capture.count_exact(std::string("audio->ret:3===aout_open_audio: ") + row.step), 1)
            << capture.dump();
        EXPECT_EQ(capture.count(" failed"), 1) << capture.dump();
        EXPECT_GT(capture.find("audio->aout_open_audio fail->close"), capture.find(failed));
        EXPECT_TRUE(close_status());
        EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
        EXPECT_EQ(source().calls(), 0);
        // All three are cleared, not merely released, so a later close or open doesn't take them
        // for live ones.
        EXPECT_EQ(aout->opaque->slPlayerObject, nullptr);
        EXPECT_EQ(aout->opaque->buffer, nullptr);
        EXPECT_EQ(aout->opaque->audio_tid, nullptr);
        const SLHostLiveObjects live = live_objects();
        EXPECT_EQ(live.players, 0u);
        // The engine and the output mix belong to the output and not to one open, so they outlive
        // the failure and stay ready for another attempt.
        EXPECT_EQ(live.engines, 1u);
        EXPECT_EQ(live.outputMixes, 1u);
        free_output();
        SLHost_Reset();
    }
}

TEST_F(OpenSLESOutput, OpenTracesEachPlatformCallAndTheSizes)
{
    // Must exist before open_output, since the traces are written while it runs. A result of 0 is
    // SL_RESULT_SUCCESS.
    LogCapture capture;
    open_output(44100, 2);
    for (const char *step : {"slEngine->CreateAudioPlayer()", "slPlayerObject->Realize()",
                             "slPlayerObject->GetInterface(SL_IID_PLAY)", "slPlayerObject->GetInterface(SL_IID_VOLUME)",
                             "slPlayerObject->GetInterface(SL_IID_OHOSSIMPLEBUFFERQUEUE)",
                             "slBufferQueueItf->RegisterCallback()"})
        EXPECT_EQ(capture.count_exact(std::string("audio->ret:0===aout_open_audio: ") + step), 1) << step;
    EXPECT_EQ(capture.count_exact("audio->aout_open_audio"), 1);
    EXPECT_EQ(capture.count_exact("audio->aout_open_audio end"), 1);
    EXPECT_EQ(capture.count(" failed"), 0) << capture.dump();
}

TEST_F(OpenSLESOutput, LatencyCountsTenMillisecondsPerQueuedBuffer)
{
    // A handshake with the feeder: it sets blocked and sleeps in the callback until the test sets
    // release. mu guards both flags.
    std::mutex mu;
    std::condition_variable cv;
    bool blocked = false, release = false;
    // The 101st call holds the feeder, with exactly 100 buffers queued.
    source().on_call = [&](int index) {
        // The index counts from zero, so 100 is the 101st call: the hundred buffers before it are
        // queued and this one isn't yet.
        if (index != 100)
            return;
        std::unique_lock<std::mutex> lock(mu);
        blocked = true;
        cv.notify_all();
        // Waiting gives up mu, which lets the test thread take it and see blocked.
        cv.wait(lock, [&] { return release; });
    };
    SDL_Aout *aout = open_output();
    SDL_AoutPauseAudio(aout, 0);
    {
        std::unique_lock<std::mutex> lock(mu);
        // Bounded, so a feeder that never reaches the call fails the test rather than hanging it.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return blocked; }));
    }
    EXPECT_EQ(player_info().queueCount, 100u);
    // 100 buffers of ten milliseconds are one second. The feeder is held and the test finishes no
    // buffer, so the count can't move under the check.
    EXPECT_DOUBLE_EQ(SDL_AoutGetLatencySeconds(aout), 1.0);
    // A stored default latency changes nothing: this output has its own query.
    SDL_AoutSetDefaultLatencySeconds(aout, 0.5);
    EXPECT_DOUBLE_EQ(SDL_AoutGetLatencySeconds(aout), 1.0);
    // The default is stored in the output all the same; it is only the query that passes over it.
    EXPECT_EQ(aout->minimal_latency_seconds, 0.5);
    {
        // Set under the mutex, or the notification could fall between the feeder's look at release
        // and its going to sleep, and be lost. The feeder must be let go before the close, as the
        // callback uses this test's locals.
        std::lock_guard<std::mutex> lock(mu);
        release = true;
    }
    cv.notify_all();
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
}

TEST_F(OpenSLESOutput, LatencyFallsBackToAFullQueueWhenTheStateCannotBeRead)
{
    SDL_Aout *aout = open_output();
    LogCapture capture;
    // Nothing has been queued since the open, so a working query would give 0. The 2.55 seconds,
    // 255 buffers of ten milliseconds, can only be the fallback.
    SLHost_FailCall(SLHOST_CALL_GET_STATE, 1, 0, SL_RESULT_INTERNAL_ERROR);
    EXPECT_DOUBLE_EQ(SDL_AoutGetLatencySeconds(aout), 2.55);
    EXPECT_GE(capture.count_exact("aout_get_latency_seconds failed\n"), 1) << capture.dump();
    SLHost_Reset();
}

// Close may run while a latency query on another thread is inside GetState:
// it waits for the query before it destroys the player, and the query
// returns what the queue held.
TEST_F(OpenSLESOutput, LatencyQueryDuringCloseFinishesBeforeThePlayerGoes)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    // Until the query thread stores its id this holds the id of no thread, so the hook ignores
    // state reads made by others.
    std::atomic<std::thread::id> query_thread{};
    std::atomic<bool> inside{false};
    // Starts false and is set only by the hook, so the check at the end also fails if the hook
    // never ran to its end.
    std::atomic<bool> player_alive_at_return{false};
    CallLog log;
    log.action = [&](SLHostCall call, SLuint32) {
        if (call != SLHOST_CALL_GET_STATE || std::this_thread::get_id() != query_thread.load())
            return;
        // Lets the test thread go on to the close while this query is still inside GetState.
        inside = true;
        // Long enough for a close that does not wait to destroy the player.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        player_alive_at_return = has_player();
    };
    // A plain double is enough: the query thread writes it and the test reads it only after the
    // join.
    double latency = -1.0;
    std::thread query([&] {
        query_thread = std::this_thread::get_id();
        latency = SDL_AoutGetLatencySeconds(aout);
    });
    ASSERT_TRUE(wait_until([&] { return inside.load(); }));
    SDL_AoutCloseAudio(aout);
    query.join();
    EXPECT_TRUE(player_alive_at_return);
    EXPECT_FALSE(has_player());
    // The ring was filled before the query: 255 buffers times ten milliseconds.
    EXPECT_DOUBLE_EQ(latency, 2.55);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
}

// Queries from another thread all through open, play and close cycles.
TEST_F(OpenSLESOutput, LatencyQueriesRunSafelyThroughOpenAndCloseCycles)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> out_of_range{0};
    std::thread query([&] {
        while (!stop) {
            const double latency = SDL_AoutGetLatencySeconds(aout);
            // The comparison adds 1 for a reading outside 0 to 2.55 seconds, the span from an
            // empty to a full queue, and 0 otherwise. Counting here keeps the polling loop free of
            // assertions.
            out_of_range += latency < 0.0 || latency > 2.55;
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        const SDL_AudioSpec spec = make_spec(44100, 2, AUDIO_S16SYS, &source());
        ASSERT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
        // Closes straight after the resume without waiting for the ring to fill, so the close can
        // meet the feeder at work as well as the query.
        SDL_AoutPauseAudio(aout, 0);
        SDL_AoutCloseAudio(aout);
    }
    stop = true;
    query.join();
    EXPECT_EQ(out_of_range, 0);
}

// An open output refuses a second open, which would leak its ring and leave
// its player and feeder running; the refusal touches neither the output nor
// the process-wide flags, and of two opens at once exactly one wins.
TEST_F(OpenSLESOutput, SecondOpenOfAnOpenOutputIsRefused)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    // What the refused open must leave alone: the ring, the feeder thread and the pause flag as
    // they stand while the first open plays.
    const Uint8 *ring = aout->opaque->buffer;
    const SDL_Thread *feeder = aout->opaque->audio_tid;
    const bool pausing = pause_status();
    LogCapture capture;
    PcmSource other;
    // Differs from the first open in rate, channels and source, so any part of it that took effect
    // would show in the checks below.
    const SDL_AudioSpec spec = make_spec(8000, 1, AUDIO_S16SYS, &other);
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
    EXPECT_EQ(capture.count_exact("aout_open_audio: already open"), 1) << capture.dump();
    // Unlike a bad spec, this refusal must not go through the closing path, which would stop the
    // output that is playing.
    EXPECT_EQ(capture.count("fail->close"), 0) << capture.dump();
    EXPECT_FALSE(close_status());
    EXPECT_EQ(pause_status(), pausing);
    EXPECT_EQ(aout->opaque->buffer, ring);
    EXPECT_EQ(aout->opaque->audio_tid, feeder);
    EXPECT_EQ(live_objects().players, 1u);
    EXPECT_EQ(player_info().format.sampleRate, 44100u);
    // The first open plays on.
    const int calls = source().calls();
    // The full queue keeps the feeder waiting, so two finished buffers make room for exactly two
    // more calls to the first source.
    EXPECT_EQ(SLHost_FinishBuffers(2), 2u);
    ASSERT_TRUE(wait_until([&] { return source().calls() == calls + 2; }));
    EXPECT_EQ(other.calls(), 0);
    SDL_AoutCloseAudio(aout);

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SDL_Aout *fresh = create_output();
        ASSERT_NE(fresh, nullptr);
        const SDL_AudioSpec good = make_spec(44100, 2, AUDIO_S16SYS, &source());
        std::atomic<int> ready{0};
        int results[2] = {0, 0};
        std::thread openers[2];
        // i is captured by value: the loop variable changes while the threads run, and each thread
        // needs its own slot in results.
        for (int i = 0; i < 2; ++i)
            openers[i] = std::thread([&, i] {
                // Each opener reports in and spins until both have, so that the two opens start as
                // close together as possible.
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                results[i] = SDL_AoutOpenAudio(fresh, &good, nullptr);
            });
        for (std::thread &opener : openers)
            opener.join();
        EXPECT_EQ((results[0] == -1) + (results[1] == -1), 1) << results[0] << ", " << results[1];
        // The winner returns the capacity, 449820, and the loser -1, so the sum is 449819
        // whichever thread wins.
        EXPECT_EQ(results[0] + results[1], 449820 - 1);
        EXPECT_EQ(live_objects().players, 1u);
    }
}

TEST_F(OpenSLESOutput, LatencyBeforeAnyOpenIsZero)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    // With the close flag down, the zero can't be put down to that flag; it has to come from the
    // output having no player yet.
    set_close_status(false);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
}

TEST_F(OpenSLESOutput, ClassTagIsIdentifiedByIdentityNotName)
{
    EXPECT_FALSE(SDL_AoutOhos_IsObjectOfOpenSLES(nullptr));
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    EXPECT_TRUE(SDL_AoutOhos_IsObjectOfOpenSLES(aout));
    EXPECT_STREQ(aout->opaque_class->name, "OpenSLES");

    // Same name, different address: a check that compared the names would accept it, one that
    // compares the class pointer does not.
    SDL_Class lookalike = {"OpenSLES"};
    SDL_Aout other{};
    other.opaque_class = &lookalike;
    EXPECT_FALSE(SDL_AoutOhos_IsObjectOfOpenSLES(&other));
}

TEST_F(OpenSLESOutput, InstallsItsSlotsAndLeavesTheOthersToTheDefaults)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    EXPECT_NE(aout->free_l, nullptr);
    EXPECT_NE(aout->open_audio, nullptr);
    EXPECT_NE(aout->pause_audio, nullptr);
    EXPECT_NE(aout->flush_audio, nullptr);
    EXPECT_NE(aout->set_volume, nullptr);
    EXPECT_NE(aout->close_audio, nullptr);
    EXPECT_NE(aout->func_get_latency_seconds, nullptr);
    // These slots stay null, so the SDL_Aout wrappers must cope without them. The calls below show
    // it: the session id falls back to 0 and the callbacks per second to 30, and setting the rate
    // or the volume must simply return.
    EXPECT_EQ(aout->func_set_default_latency_seconds, nullptr);
    EXPECT_EQ(aout->func_set_playback_rate, nullptr);
    EXPECT_EQ(aout->func_set_playback_volume, nullptr);
    EXPECT_EQ(aout->func_get_audio_persecond_callbacks, nullptr);
    EXPECT_EQ(aout->func_get_audio_session_id, nullptr);
    EXPECT_EQ(SDL_AoutGetAudioSessionId(aout), 0);
    EXPECT_EQ(SDL_AoutGetAudioPerSecondCallBacks(aout), 30);
    SDL_AoutSetPlaybackRate(aout, 2.0f);
    SDL_AoutSetPlaybackVolume(aout, 0.1f);
}

TEST_F(OpenSLESOutput, CloseTwiceAndFreeUnopenedAreHarmless)
{
    SDL_Aout *unopened = create_output();
    ASSERT_NE(unopened, nullptr);
    // There is no player, ring or feeder to take down here, yet both closes must return and the
    // close flag must be up.
    SDL_AoutCloseAudio(unopened);
    SDL_AoutCloseAudio(unopened);
    EXPECT_TRUE(close_status());
    free_output();

    SDL_Aout *aout = open_output();
    SDL_AoutPauseAudio(aout, 0);
    SDL_AoutCloseAudio(aout);
    EXPECT_FALSE(has_player());
    // The first close has already taken the player away, so the second must find nothing left to
    // destroy.
    SDL_AoutCloseAudio(aout);
    EXPECT_TRUE(close_status());
}

TEST_F(OpenSLESOutput, ReopensAfterCloseOnTheSameEngine)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    for (int freq : {44100, 8000, 48000}) {
        // A new source for each open starts its call count at zero, so the wait below measures
        // this open alone. The local name hides the fixture's source().
        PcmSource &source = renew_source();
        const SDL_AudioSpec spec = make_spec(freq, 2, AUDIO_S16SYS, &source);
        EXPECT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
        EXPECT_EQ(player_info().format.sampleRate, (SLuint32)freq);
        SDL_AoutPauseAudio(aout, 0);
        // 255 calls are one full ring: the feeder of this open has started and filled its whole
        // queue.
        ASSERT_TRUE(wait_until([&] { return source.calls() >= 255; }));
        SDL_AoutCloseAudio(aout);
        const SLHostLiveObjects live = live_objects();
        // Still one engine and one mix after every round: closing removes the player only, and the
        // next open builds on the same engine.
        EXPECT_EQ(live.engines, 1u);
        EXPECT_EQ(live.outputMixes, 1u);
        EXPECT_EQ(live.players, 0u);
    }
}
