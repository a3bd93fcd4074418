// SPDX-License-Identifier: Apache-2.0
// The OHAudio output on the host OHAudio layer's manual clock: open, the
// controls and close, every injected failure, the low-latency mode, the
// latency against the layer's known position, interruptions, device loss
// and errors (also arriving in the middle of open, pause, flush and close),
// and an OpenSL ES output beside it in the same process.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/ohaudio_support.h"
#include "support/log_capture.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"

using namespace ohaudio_test;

namespace {

// Drives the output through the public SDL_Aout calls and advances the device with
// OHAudioHost_Tick, whose result is the number of periods that actually ran. The tests compare up
// to three views of the same stream: the output's own status, the host renderer's record and the
// number of times the PCM source was asked for data. Faults, hooks and device settings belong to
// the host layer and have to be in place before the call they are meant to meet. Tests that loop
// over cases free the output at the end of each round, so that the live counts and renderer_info()
// speak of one stream only.
constexpr int kRate = 48000;
constexpr int kNormalFrames = kRate / 50;  // 20 ms requests
// At 48000 Hz this is 240 frames, a quarter of the 960 in a normal request.
constexpr int kFastFrames = kRate / 200;   // 5 ms
// Two channels of two-byte samples make one frame, so a normal request is 960 * 4 = 3840 bytes and
// a fast one 240 * 4 = 960.
constexpr int kStereoBytes = 4;

using OHAudioOutputTest = OHAudioTest;

// An output that was created but not opened has to answer each query with a neutral value, and
// creating it must not make a renderer yet.
TEST_F(OHAudioOutputTest, CreateGivesAnUnopenedOutputOfItsOwnClass)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    EXPECT_TRUE(SDL_AoutOhos_IsObjectOfOHAudio(aout));
    EXPECT_FALSE(SDL_AoutOhos_IsObjectOfOpenSLES(aout));
    EXPECT_FALSE(SDL_AoutOhos_IsObjectOfOHAudio(nullptr));
    EXPECT_STREQ(aout->opaque_class->name, "OHAudio");
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
    EXPECT_EQ(SDL_AoutGetAudioPerSecondCallBacks(aout), 30);
    EXPECT_FALSE(has_renderer());

    // The tag's address decides, not its name.
    SDL_Class same_name = {"OHAudio"};
    // All other fields stay zero, so a query that got past the class check would find no state of
    // an OHAudio output behind it. The calls below must therefore stop at the check.
    SDL_Aout impostor = {};
    impostor.opaque_class = &same_name;
    EXPECT_FALSE(SDL_AoutOhos_IsObjectOfOHAudio(&impostor));
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(&impostor), SDL_AOUT_OHOS_CLOSED);
    SDL_AoutOhos_SetOHAudioLowLatency(&impostor, true);  // ignored
    EXPECT_FALSE(SDL_AoutOhos_IsOHAudioLowLatency(&impostor));
}

TEST_F(OHAudioOutputTest, OpenDescribesTheStreamAndStartsPaused)
{
    SDL_AudioSpec obtained = {};
    SDL_Aout *aout = open_output(kRate, 2, &obtained);
    ASSERT_NE(aout, nullptr);
    EXPECT_EQ(obtained.freq, kRate);
    // The obtained size is one device request, 960 * 4 = 3840 bytes, and does not follow from the
    // 1024 samples reported below.
    EXPECT_EQ(obtained.size, (Uint32)(kNormalFrames * kStereoBytes));
    EXPECT_EQ(obtained.channels, 2);
    EXPECT_EQ(obtained.samples, 1024);  // copied, as the OpenSL ES output does
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
    EXPECT_FALSE(SDL_AoutOhos_IsOHAudioLowLatency(aout));

    const OHAudioHostRendererInfo info = renderer_info();
    // Prepared means generated but not started: the open itself must not start the renderer, since
    // the player resumes when it is ready.
    EXPECT_EQ(info.state, AUDIOSTREAM_STATE_PREPARED);
    EXPECT_EQ(info.samplingRate, kRate);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.sampleFormat, AUDIOSTREAM_SAMPLE_S16LE);
    EXPECT_EQ(info.usage, AUDIOSTREAM_USAGE_MOVIE);
    EXPECT_EQ(info.latencyMode, AUDIOSTREAM_LATENCY_MODE_NORMAL);
    // A full host layer has every separate callback setter.
    EXPECT_EQ(info.writeRoute, OHAUDIO_HOST_ROUTE_SEPARATE);
    EXPECT_EQ(info.interruptRoute, OHAUDIO_HOST_ROUTE_SEPARATE);
    EXPECT_EQ(info.errorRoute, OHAUDIO_HOST_ROUTE_SEPARATE);
    EXPECT_TRUE(info.deviceChangeCallback);
    EXPECT_EQ(OHAudioHost_Tick(5), 0u);  // not running
    EXPECT_EQ(source().calls(), 0);
    EXPECT_EQ(live().builders, 0u);  // the builder went with the open
}

// One row of the format table: a spec and either the exact log line of its refusal or null where
// the open must succeed.
struct SpecCase {
    const char *name;
    int freq;
    Uint8 channels;
    SDL_AudioFormat format;
    bool with_callback;
    const char *message;  // null: accepted
};

// The rates sit on both sides of each limit: 7999 and 48001 are refused, 8000 and 48000 accepted.
// A refusal has to leave the output closed and without a renderer.
TEST_F(OHAudioOutputTest, OpenTakesWhatTheOpenSLESOutputTakes)
{
    const SpecCase cases[] = {
        {"u8", kRate, 2, AUDIO_U8, true, "aout_ohaudio_open: not AUDIO_S16SYS"},
        {"3 channels", kRate, 3, AUDIO_S16SYS, true, "aout_ohaudio_open: not 1,2 channel"},
        {"0 channels", kRate, 0, AUDIO_S16SYS, true, "aout_ohaudio_open: not 1,2 channel"},
        {"7999 Hz", 7999, 2, AUDIO_S16SYS, true, "aout_ohaudio_open: unsupport freq 7999 Hz"},
        {"48001 Hz", 48001, 2, AUDIO_S16SYS, true, "aout_ohaudio_open: unsupport freq 48001 Hz"},
        {"no callback", kRate, 2, AUDIO_S16SYS, false, "aout_ohaudio_open: no callback"},
        {"8000 Hz mono", 8000, 1, AUDIO_S16SYS, true, nullptr},
        {"11025 Hz", 11025, 2, AUDIO_S16SYS, true, nullptr},
        {"48000 Hz mono", kRate, 1, AUDIO_S16SYS, true, nullptr},
    };
    for (const SpecCase &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        SDL_AudioSpec spec = audio_test::make_spec(c.freq, c.channels, c.format, &source());
        if (!c.with_callback)
            spec.callback = nullptr;
        LogCapture log;
        const int ret = SDL_AoutOpenAudio(aout, &spec, nullptr);
        if (c.message) {
            EXPECT_EQ(ret, -1);
            EXPECT_EQ(log.count_exact(c.message), 1) << log.dump();
            EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
            EXPECT_EQ(live().renderers, 0u);
        } else {
            // The return value is the request size in bytes, with the frames rounded down first.
            // For 8000 Hz mono it is 160 * 1 * 2 = 320; for 11025 Hz stereo 11025 / 50 gives 220
            // frames, so 220 * 2 * 2 = 880.
            EXPECT_EQ(ret, c.freq / 50 * c.channels * 2);
            EXPECT_EQ(renderer_info().samplingRate, c.freq);
        }
        // Freed in each round, so that the next row's count of live renderers starts from zero.
        free_output();
    }
}

TEST_F(OHAudioOutputTest, ResumePullsTheCallbackAndThePcmReachesTheSink)
{
    const std::string path = wav_sink();
    ASSERT_FALSE(path.empty());
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);

    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    EXPECT_EQ(renderer_info().state, AUDIOSTREAM_STATE_RUNNING);
    EXPECT_EQ(OHAudioHost_Tick(10), 10u);
    // 40 ms of device latency: two requests ahead, then one per period.
    EXPECT_EQ(source().calls(), 11);
    for (int len : source().lengths())
        EXPECT_EQ(len, kNormalFrames * kStereoBytes);
    // The close comes before the file is read, so no pull can still add to it.
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);

    // Every presented sample is the source's counter, in order.
    const audio_test::Wav wav = audio_test::read_wav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sample_rate, (uint32_t)kRate);
    EXPECT_EQ(wav.channels, 2);
    // Ten presented periods give 10 * 960 * 2 = 19200 samples. Eleven requests were pulled, but
    // the last was still waiting in the device at the close and is not in the file.
    ASSERT_EQ(wav.samples.size(), (size_t)(10 * kNormalFrames * 2));
    // The source counts up by one per sample, so a lost, repeated or swapped request shows at the
    // first wrong index. Both sides are cut to 16 bits, which keeps the comparison valid if the
    // counter wraps.
    for (size_t i = 0; i < wav.samples.size(); ++i)
        ASSERT_EQ((uint16_t)wav.samples[i], (uint16_t)i) << "at sample " << i;
}

TEST_F(OHAudioOutputTest, PauseStopsThePullsUntilTheNextResume)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(3);
    // Taken after the ticks, so that any later pull during the pause shows as a difference.
    const int calls = source().calls();

    SDL_AoutPauseAudio(aout, 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
    EXPECT_EQ(renderer_info().state, AUDIOSTREAM_STATE_PAUSED);
    // A paused renderer runs none of the three periods, hence zero and an unchanged call count.
    EXPECT_EQ(OHAudioHost_Tick(3), 0u);
    EXPECT_EQ(source().calls(), calls);
    SDL_AoutPauseAudio(aout, 1);  // twice: no change
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);

    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(OHAudioHost_Tick(2), 2u);
    EXPECT_GT(source().calls(), calls);
}

TEST_F(OHAudioOutputTest, FlushDropsWhatTheDeviceHolds)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(4);
    // Makes sure that the device does hold audio here; without that, the zero latency after the
    // flush would prove nothing.
    EXPECT_GT(SDL_AoutGetLatencySeconds(aout), 0.0);
    SDL_AoutFlushAudio(aout);
    const OHAudioHostRendererInfo info = renderer_info();
    EXPECT_EQ(info.flushes, 1u);
    EXPECT_EQ(info.pendingFrames, 0);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
    // Playback goes on after it.
    EXPECT_EQ(OHAudioHost_Tick(1), 1u);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
}

TEST_F(OHAudioOutputTest, VolumeIsOneLevelForBothChannelsAsOnOpenSLES)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    // There is no renderer yet to take the level, so the output has to keep it until the open. The
    // larger of the two channels counts: 0.5 and 0 give 0.5.
    SDL_AoutSetStereoVolume(aout, 0.5f, 0.0f);  // before open: applied by the open
    SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
    ASSERT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
    EXPECT_FLOAT_EQ(renderer_info().volume, 0.5f);

    // The rows run in order on one open output, and the order matters. The level is the larger
    // channel, limited to 1, so 2.0 gives 1.0. Silence on both channels leaves the level as it
    // was: the third row expects 0.3 only because the second row set it. The fourth shows that a
    // negative channel loses to the other one.
    const struct {
        float left, right, level;
    } cases[] = {{0.3f, 0.8f, 0.8f}, {0.0f, 0.3f, 0.3f}, {0.0f, 0.0f, 0.3f}, {0.6f, -1.0f, 0.6f}, {2.0f, 0.0f, 1.0f}};
    for (const auto &c : cases) {
        SDL_AoutSetStereoVolume(aout, c.left, c.right);
        EXPECT_FLOAT_EQ(renderer_info().volume, c.level) << c.left << ", " << c.right;
    }
}

TEST_F(OHAudioOutputTest, CloseIsRepeatableAndTheOutputOpensAgain)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    // The three controls here run without a renderer and must do nothing, and the open that
    // follows must still work.
    SDL_AoutCloseAudio(aout);  // never opened
    SDL_AoutPauseAudio(aout, 0);
    SDL_AoutFlushAudio(aout);
    SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
    // Several rounds on one output show that a close leaves no state behind that would block or
    // change the next open. The doubled close in each round must find nothing left to do.
    for (int round = 0; round < 3; ++round) {
        ASSERT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
        SDL_AoutPauseAudio(aout, 0);
        EXPECT_EQ(OHAudioHost_Tick(2), 2u);
        SDL_AoutCloseAudio(aout);
        SDL_AoutCloseAudio(aout);
        EXPECT_EQ(live().renderers, 0u);
        EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
    }
}

// The close would wait for the pull it is called from, and a free would
// pull the output from under it.
TEST_F(OHAudioOutputTest, CloseOrFreeFromThePlayersCallbackIsRefusedAndThePullsGoOn)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    LogCapture log;
    // The source has to be prepared before the resume, since the pulls begin with the ticks after
    // it and the refusals come from inside them.
    audio_test::close_then_free_from_callback(source(), aout);
    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(OHAudioHost_Tick(3), 3u);
    EXPECT_EQ(log.count_exact(audio_test::refused_on_callback_thread("aout_ohaudio_close")), 1) << log.dump();
    EXPECT_EQ(log.count_exact(audio_test::refused_on_callback_thread("aout_ohaudio_free_l")), 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    // With the device's 40 ms of latency the first tick pulls two requests and the next two ticks
    // one each, which makes four. Fewer would mean that a refused close or free had stopped the
    // pulls.
    EXPECT_GE(source().calls(), 4);

    // From the player's own thread it closes as ever.
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
    EXPECT_EQ(live().renderers, 0u);
}

TEST_F(OHAudioOutputTest, ASecondOpenIsRefusedAndTheFirstPlaysOn)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    // The rate and the channel count differ from the first open on purpose: if the second open
    // replaced the stream, the sampling rate checked below would change from 48000 to 44100.
    SDL_AudioSpec spec = audio_test::make_spec(44100, 1, AUDIO_S16SYS, &source());
    LogCapture log;
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
    EXPECT_EQ(log.count_exact("aout_ohaudio_open: already open"), 1);
    EXPECT_EQ(live().renderers, 1u);
    EXPECT_EQ(renderer_info().samplingRate, kRate);
    EXPECT_EQ(OHAudioHost_Tick(1), 1u);
}

TEST_F(OHAudioOutputTest, FreeingAnOpenPlayingOutputReleasesEverything)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(2);
    // There is no close before this, so the free itself has to end the running stream and release
    // its renderer.
    free_output();
    EXPECT_EQ(live().renderers, 0u);
}

// ---- injected failures

struct OpenFault {
    // The host layer's call that is made to fail while the output opens.
    OHAudioHostCall call;
    const char *message;  // null: the open succeeds without the step
};

// Each round fails one required step and then opens the same output again. That second open shows
// that the failed one gave back the builder and any renderer and left no half-set state.
TEST_F(OHAudioOutputTest, EveryFailedStepOfOpenIsLoggedAndUndone)
{
    // SetRendererCallback is a required step even though this host layer has the separate setters:
    // its record is what remains when one of those fails, as the next test expects.
    const OpenFault cases[] = {
        {OHAUDIO_HOST_CALL_BUILDER_CREATE, "aout_ohaudio_open: OH_AudioStreamBuilder_Create() failed"},
        {OHAUDIO_HOST_CALL_SET_SAMPLING_RATE, "aout_ohaudio_open: SetSamplingRate() failed"},
        {OHAUDIO_HOST_CALL_SET_CHANNEL_COUNT, "aout_ohaudio_open: SetChannelCount() failed"},
        {OHAUDIO_HOST_CALL_SET_SAMPLE_FORMAT, "aout_ohaudio_open: SetSampleFormat() failed"},
        {OHAUDIO_HOST_CALL_SET_ENCODING_TYPE, "aout_ohaudio_open: SetEncodingType() failed"},
        {OHAUDIO_HOST_CALL_SET_RENDERER_INFO, "aout_ohaudio_open: SetRendererInfo() failed"},
        {OHAUDIO_HOST_CALL_SET_LATENCY_MODE, "aout_ohaudio_open: SetLatencyMode() failed"},
        {OHAUDIO_HOST_CALL_SET_RENDERER_CALLBACK, "aout_ohaudio_open: SetRendererCallback() failed"},
        {OHAUDIO_HOST_CALL_GENERATE_RENDERER, "aout_ohaudio_open: GenerateRenderer() failed"},
    };
    for (const OpenFault &c : cases) {
        SCOPED_TRACE(c.message);
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        // The second argument picks the call to fail, counted from here, and the third says how
        // many calls fail: 1 and 1 fail just the next one. A third argument of 0, used further
        // down, keeps the failure on until it is replaced.
        OHAudioHost_FailCall(c.call, 1, 1, AUDIOSTREAM_ERROR_SYSTEM);
        SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
        LogCapture log;
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
        EXPECT_EQ(log.count_exact(c.message), 1) << log.dump();
        EXPECT_EQ(log.count_exact("audio->aout_ohaudio_open fail->close"), 1);
        EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
        // Both counts have to be zero, because a failure after the builder was created leaves an
        // object that only the open knows about.
        const OHAudioHostLive l = live();
        EXPECT_EQ(l.renderers, 0u);
        EXPECT_EQ(l.builders, 0u);
        // The fault was one call: the next open works.
        EXPECT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
        free_output();
    }
}

// A separate setter or a query that fails leaves the API 10 way in place.
TEST_F(OHAudioOutputTest, OptionalStepsThatFailFallBack)
{
    // Each step leaves a different trace when it fails, so a row brings its own check, which gets
    // the output and the return value of the open.
    struct Case {
        OHAudioHostCall call;
        void (*check)(SDL_Aout *aout, int ret);
    };
    // Where a separate setter fails, the event has to arrive by the callbacks record instead.
    // Without a frame size the open falls back to 20 ms, 3840 bytes. The rows with an empty check
    // only require that the open and the playback after it still work.
    const Case cases[] = {
        {OHAUDIO_HOST_CALL_SET_WRITE_DATA_CALLBACK,
         [](SDL_Aout *, int) { EXPECT_EQ(renderer_info().writeRoute, OHAUDIO_HOST_ROUTE_RECORD); }},
        {OHAUDIO_HOST_CALL_SET_INTERRUPT_CALLBACK,
         [](SDL_Aout *, int) { EXPECT_EQ(renderer_info().interruptRoute, OHAUDIO_HOST_ROUTE_RECORD); }},
        {OHAUDIO_HOST_CALL_SET_ERROR_CALLBACK,
         [](SDL_Aout *, int) { EXPECT_EQ(renderer_info().errorRoute, OHAUDIO_HOST_ROUTE_RECORD); }},
        {OHAUDIO_HOST_CALL_SET_DEVICE_CHANGE_CALLBACK,
         [](SDL_Aout *, int) { EXPECT_FALSE(renderer_info().deviceChangeCallback); }},
        {OHAUDIO_HOST_CALL_GET_FRAME_SIZE, [](SDL_Aout *, int ret) { EXPECT_EQ(ret, kNormalFrames * kStereoBytes); }},
        {OHAUDIO_HOST_CALL_GET_LATENCY, [](SDL_Aout *, int) {}},
        {OHAUDIO_HOST_CALL_GET_LATENCY_MODE,
         [](SDL_Aout *aout, int) { EXPECT_FALSE(SDL_AoutOhos_IsOHAudioLowLatency(aout)); }},
        {OHAUDIO_HOST_CALL_GET_SAMPLING_RATE, [](SDL_Aout *, int) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        OHAudioHost_FailCall(c.call, 1, 1, AUDIOSTREAM_ERROR_SYSTEM);
        SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
        const int ret = SDL_AoutOpenAudio(aout, &spec, nullptr);
        ASSERT_GT(ret, 0);
        c.check(aout, ret);
        // The open alone would not show that the fallback route carries data; two full periods
        // after the resume do.
        SDL_AoutPauseAudio(aout, 0);
        EXPECT_EQ(OHAudioHost_Tick(2), 2u);
        free_output();
    }
}

TEST_F(OHAudioOutputTest, ControlsThatTheDeviceRefusesAreLoggedAndLeaveAConsistentStatus)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    LogCapture log;

    // One failure only: the first resume is refused and the status goes back to paused, so that
    // the same call can be tried again and succeeds.
    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_START, 1, 1, AUDIOSTREAM_ERROR_ILLEGAL_STATE);
    SDL_AoutPauseAudio(aout, 0);
    // The log carries the numeric result: 2 for the illegal state injected here, 3 for the system
    // error used in the rest of the test.
    EXPECT_EQ(log.count("OH_AudioRenderer_Start failed 2"), 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);

    // A pause the device refuses leaves the renderer running, and so the
    // output playing; also when the renderer's state cannot be read.
    for (bool state_read : {true, false}) {
        SCOPED_TRACE(state_read ? "state read" : "state unknown");
        OHAudioHost_FailCall(OHAUDIO_HOST_CALL_PAUSE, 1, 1, AUDIOSTREAM_ERROR_SYSTEM);
        if (!state_read)
            OHAudioHost_FailCall(OHAUDIO_HOST_CALL_GET_CURRENT_STATE, 1, 0, AUDIOSTREAM_ERROR_SYSTEM);
        // The log capture spans both passes of the loop, so the second pass already finds one such
        // line. The count before the call makes the check one of exactly one new line.
        const int pause_failures = log.count("OH_AudioRenderer_Pause failed 3");
        SDL_AoutPauseAudio(aout, 1);
        EXPECT_EQ(log.count("OH_AudioRenderer_Pause failed 3"), pause_failures + 1);
        EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
        expect_status_matches_renderer(aout);
        const int calls = source().calls();
        // Further pulls prove that the renderer really runs on and that the status is not merely
        // claiming it.
        OHAudioHost_Tick(3);
        EXPECT_GT(source().calls(), calls);
        // The state query was set to fail without limit, so it has to be cleared before the calls
        // after the loop. On the pass that did not arm it this changes nothing.
        OHAudioHost_FailCall(OHAUDIO_HOST_CALL_GET_CURRENT_STATE, 1, 0, AUDIOSTREAM_SUCCESS);  // disarmed
    }
    SDL_AoutPauseAudio(aout, 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
    SDL_AoutPauseAudio(aout, 0);

    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_FLUSH, 1, 1, AUDIOSTREAM_ERROR_SYSTEM);
    SDL_AoutFlushAudio(aout);
    EXPECT_EQ(log.count("OH_AudioRenderer_Flush failed 3"), 1);

    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_SET_VOLUME, 1, 1, AUDIOSTREAM_ERROR_SYSTEM);
    SDL_AoutSetStereoVolume(aout, 0.2f, 0.2f);
    EXPECT_EQ(log.count("OH_AudioRenderer_SetVolume(0.200000) failed 3"), 1);
    EXPECT_FLOAT_EQ(renderer_info().volume, 1.0f);

    // A renderer that refuses to stop must still be released by the close, or it would stay behind
    // with its callbacks.
    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_STOP, 1, 1, AUDIOSTREAM_ERROR_SYSTEM);
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(live().renderers, 0u);
}

// ---- low latency

TEST_F(OHAudioOutputTest, LowLatencyIsAskedForAndFallsBackWhereTheDeviceRefuses)
{
    // The three answers a device can give to the wish for low latency. Refused differs from
    // downgraded in the number of renderers asked for: the fast attempt fails and a second, normal
    // one follows, so two generations instead of one.
    const struct {
        OHAudioHostFastMode mode;
        bool fast;
        int frames;
        uint64_t generations;
    } cases[] = {
        {OHAUDIO_HOST_FAST_GRANTED, true, kFastFrames, 1},
        {OHAUDIO_HOST_FAST_DOWNGRADED, false, kNormalFrames, 1},
        {OHAUDIO_HOST_FAST_REFUSED, false, kNormalFrames, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        OHAudioHost_SetFastMode(c.mode);
        SDL_Aout *aout = create_output();
        ASSERT_NE(aout, nullptr);
        SDL_AoutOhos_SetOHAudioLowLatency(aout, true);
        // The host layer's counter runs on across the cases, so only the difference over this open
        // is compared.
        const uint64_t before = OHAudioHost_CallCount(OHAUDIO_HOST_CALL_GENERATE_RENDERER);
        SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
        SDL_AudioSpec obtained = {};
        // Granted gives 240 * 4 = 960 bytes, the other two modes 960 * 4 = 3840: the size must
        // follow the mode the device gave and not the one requested.
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, &obtained), c.frames * kStereoBytes);
        EXPECT_EQ(obtained.size, (Uint32)(c.frames * kStereoBytes));
        EXPECT_EQ(SDL_AoutOhos_IsOHAudioLowLatency(aout), c.fast);
        EXPECT_EQ(OHAudioHost_CallCount(OHAUDIO_HOST_CALL_GENERATE_RENDERER) - before, c.generations);
        SDL_AoutPauseAudio(aout, 0);
        EXPECT_EQ(OHAudioHost_Tick(1), 1u);
        SDL_AoutCloseAudio(aout);
        // Whether a stream is fast belongs to the open stream, so it reads false after the close
        // although the wish is still set on the output.
        EXPECT_FALSE(SDL_AoutOhos_IsOHAudioLowLatency(aout));
        free_output();
    }
    // Refused twice over: the open fails.
    OHAudioHost_SetFastMode(OHAUDIO_HOST_FAST_REFUSED);
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutOhos_SetOHAudioLowLatency(aout, true);
    // Arms the second generation. The first, fast one is turned down by the mode set above, so
    // this fault meets the normal attempt and leaves nothing more to fall back to.
    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_GENERATE_RENDERER, 2, 1, AUDIOSTREAM_ERROR_SYSTEM);
    SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
    // Off again: a normal stream at once.
    SDL_AoutOhos_SetOHAudioLowLatency(aout, false);
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), kNormalFrames * kStereoBytes);
}

// ---- latency

// The query of a playing output takes off what the device has played since
// its timestamp, at most the time the query itself took here (the manual
// clock stamps the position as it reads it): expected, less up to that.
void expect_playing_latency(SDL_Aout *aout, double expected)
{
    // The clock is read on both sides of the query, so the measured time is at least as long as
    // any playing time the output may have deducted.
    const auto before = std::chrono::steady_clock::now();
    const double latency = SDL_AoutGetLatencySeconds(aout);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // The one frame of tolerance on each side, about 0.02 ms, absorbs the rounding between frames
    // and seconds.
    EXPECT_LE(latency, expected + 1.0 / kRate);
    EXPECT_GE(latency, expected - took - 1.0 / kRate);
}

// What is still to be heard: pulled and not yet presented, from the
// device's own position.
TEST_F(OHAudioOutputTest, LatencyIsWhatTheDeviceHasNotPlayedYet)
{
    // Set before the open. 60 ms is three requests of 20 ms, which the device asks for ahead of
    // what it plays.
    OHAudioHost_SetDeviceLatencyMillis(60);
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
    SDL_AoutPauseAudio(aout, 0);
    for (uint32_t ticks : {1u, 1u, 3u, 10u}) {
        OHAudioHost_Tick(ticks);
        SCOPED_TRACE(ticks);
        const OHAudioHostRendererInfo info = renderer_info();
        // After the first tick three requests are written, 2880 frames, and one period is played,
        // 960. The remaining 1920 frames are 0.04 s. Each further tick adds one request and plays
        // one, so the value stays the same for all the tick counts.
        const double expected = (double)(info.framesWritten - info.position) / kRate;
        EXPECT_NEAR(expected, 0.04, 1e-9);  // 60 ms ahead, one period played
        expect_playing_latency(aout, expected);
    }
    // Paused, the same audio is still to come.
    SDL_AoutPauseAudio(aout, 1);
    // Nothing is played while paused, so no elapsed time is deducted and the value is compared
    // directly, within one frame.
    EXPECT_NEAR(SDL_AoutGetLatencySeconds(aout), 0.04, 1.0 / kRate);
    SDL_AoutFlushAudio(aout);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
}

TEST_F(OHAudioOutputTest, LatencyWithoutATimestampIsBoundedByTheDeviceLatency)
{
    OHAudioHost_SetDeviceLatencyMillis(60);
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(1);  // 3 requests pulled: 60 ms
    // From here on each timestamp query fails, because a count of 0 sets no limit. The output has
    // to estimate without a position.
    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_GET_TIMESTAMP, 1, 0, AUDIOSTREAM_ERROR_ILLEGAL_STATE);
    EXPECT_NEAR(SDL_AoutGetLatencySeconds(aout), 0.06, 1e-9);  // GetLatency's 60 ms
    // By now eight requests have been pulled, 160 ms in all. Without a position none of it is
    // known to have been played, so only the device's own latency keeps the estimate at 60 ms.
    OHAudioHost_Tick(5);
    EXPECT_NEAR(SDL_AoutGetLatencySeconds(aout), 0.06, 1e-9);
}

// ---- interruptions, device changes, errors

// Events injected from the host layer's hook at the start of one renderer
// call, so that they arrive in the middle of a control.
enum class Event { ForcedPause, ForcedStop, SharedPause, DeviceLost, Error };

// The injection reaches the output's handler on the calling thread. Used from a hook, the handler
// therefore runs while the same thread is still inside one of the output's controls, which would
// hang if that control held a plain lock the handler needs. The results are not checked, since an
// event may come when the stream is about to go.
void inject(Event event)
{
    switch (event) {
    case Event::ForcedPause:
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
        break;
    case Event::ForcedStop:
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_STOP);
        break;
    case Event::SharedPause:
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_SHARE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
        break;
    case Event::DeviceLost:
        OHAudioHost_InjectDeviceChange(REASON_OLD_DEVICE_UNAVAILABLE);
        break;
    case Event::Error:
        OHAudioHost_InjectError(AUDIOSTREAM_ERROR_SYSTEM);
        break;
    }
}

// Fires the event once, at the first call of `call`, while it is set.
class EventInCall {
public:
    EventInCall(OHAudioHostCall call, Event event) : call_(call), event_(event)
    {
        // The host layer keeps the raw address of this object, so the object has to stay in place
        // while it is registered.
        OHAudioHost_SetCallHook(hook, this);
    }
    // Clears the hook before the object goes away; a later renderer call would otherwise use a
    // dead pointer.
    ~EventInCall() { OHAudioHost_SetCallHook(nullptr, nullptr); }
    // A copy would not be the registered object, and its destructor would take the hook away from
    // the original.
    EventInCall(const EventInCall &) = delete;
    EventInCall &operator=(const EventInCall &) = delete;
    bool fired() const { return fired_; }

private:
    static void hook(OHAudioHostCall call, void *user)
    {
        EventInCall *self = static_cast<EventInCall *>(user);
        if (call != self->call_ || self->fired_)
            return;
        // Set before the injection. The event's handler may itself make the watched call, for
        // example a pause, and would come back here and inject again without end.
        self->fired_ = true;
        inject(self->event_);
    }
    OHAudioHostCall call_;
    Event event_;
    bool fired_ = false;
};

// One interruption with the two results it must have: the status the player sees and the state of
// the host's renderer. They are listed apart because a forced stop and a forced pause give the
// same status but different renderer states.
struct InterruptCase {
    const char *name;
    OH_AudioInterrupt_ForceType type;
    OH_AudioInterrupt_Hint hint;
    SDL_AoutOhosStatus status;
    OH_AudioStream_State state;
};

// Hints to pause or stop interrupt a playing output, whether forced or shared; ducking and a hint
// to resume leave it playing. Each round uses a fresh output, so the state from the previous row
// cannot leak in.
TEST_F(OHAudioOutputTest, AnInterruptionThatPausesStopsThePullsUntilThePlayerResumes)
{
    const InterruptCase cases[] = {
        {"forced pause", AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE, SDL_AOUT_OHOS_INTERRUPTED,
         AUDIOSTREAM_STATE_PAUSED},
        {"forced stop", AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_STOP, SDL_AOUT_OHOS_INTERRUPTED,
         AUDIOSTREAM_STATE_STOPPED},
        {"shared pause", AUDIOSTREAM_INTERRUPT_SHARE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE, SDL_AOUT_OHOS_INTERRUPTED,
         AUDIOSTREAM_STATE_PAUSED},
        {"duck", AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_DUCK, SDL_AOUT_OHOS_PLAYING,
         AUDIOSTREAM_STATE_RUNNING},
        {"resume hint", AUDIOSTREAM_INTERRUPT_SHARE, AUDIOSTREAM_INTERRUPT_HINT_RESUME, SDL_AOUT_OHOS_PLAYING,
         AUDIOSTREAM_STATE_RUNNING},
    };
    for (const InterruptCase &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Aout *aout = open_output();
        ASSERT_NE(aout, nullptr);
        SDL_AoutPauseAudio(aout, 0);
        OHAudioHost_Tick(1);
        LogCapture log;
        ASSERT_TRUE(OHAudioHost_InjectInterrupt(c.type, c.hint));
        EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), c.status);
        EXPECT_EQ(renderer_info().state, c.state);
        // Counts the log line in both directions: once where the output was interrupted and not at
        // all where it plays on.
        EXPECT_EQ(log.count("audio->aout_ohaudio interrupted: paused until the player resumes"),
                  c.status == SDL_AOUT_OHOS_INTERRUPTED ? 1 : 0);
        if (c.status == SDL_AOUT_OHOS_INTERRUPTED) {
            const int calls = source().calls();
            // The interruption ends: still nothing until the player resumes.
            OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_SHARE, AUDIOSTREAM_INTERRUPT_HINT_RESUME);
            EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_INTERRUPTED);
            EXPECT_EQ(OHAudioHost_Tick(2), 0u);
            EXPECT_EQ(source().calls(), calls);
            // The same resume has to work from both states an interruption leaves: paused, and
            // stopped after the forced stop.
            SDL_AoutPauseAudio(aout, 0);
            EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
            EXPECT_EQ(OHAudioHost_Tick(2), 2u);
            EXPECT_GT(source().calls(), calls);
        }
        free_output();
    }
}

TEST_F(OHAudioOutputTest, AnInterruptionOfAPausedOutputLeavesItPaused)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    // The output was opened but not resumed. An interruption must not turn its paused status into
    // interrupted, as there was no playback to interrupt.
    OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
    // The player's pause acknowledges an interruption.
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
    // The status was interrupted before this call. The player's own pause turns it into a plain
    // paused, as if the interruption had not happened.
    SDL_AoutPauseAudio(aout, 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
}

TEST_F(OHAudioOutputTest, ARemovedOutputDevicePausesAsPhonePlayersDo)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(1);

    // The reason decides, not the change itself: a newly available device leaves playback alone,
    // and only the loss of the old one pauses it.
    ASSERT_TRUE(OHAudioHost_InjectDeviceChange(REASON_NEW_DEVICE_AVAILABLE));
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    LogCapture log;
    ASSERT_TRUE(OHAudioHost_InjectDeviceChange(REASON_OLD_DEVICE_UNAVAILABLE));
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_DEVICE_LOST);
    // The renderer has to be paused as well as the status changed, or sound would go on through
    // another device.
    EXPECT_EQ(renderer_info().state, AUDIOSTREAM_STATE_PAUSED);
    EXPECT_EQ(log.count("output device removed: paused until the player resumes"), 1);
    EXPECT_EQ(OHAudioHost_Tick(1), 0u);

    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    EXPECT_EQ(OHAudioHost_Tick(1), 1u);
}

TEST_F(OHAudioOutputTest, AnErrorStopsTheStreamUntilThePlayerCloses)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(1);
    LogCapture log;
    ASSERT_TRUE(OHAudioHost_InjectError(AUDIOSTREAM_ERROR_SYSTEM));
    EXPECT_EQ(log.count_exact("audio->aout_ohaudio error 3: stream stopped"), 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_ERROR);
    EXPECT_EQ(renderer_info().state, AUDIOSTREAM_STATE_STOPPED);
    OHAudioHost_InjectError(AUDIOSTREAM_ERROR_SYSTEM);  // a second one changes nothing
    // A resume and a pause are both ignored after an error. Only the close further down leaves
    // this status.
    SDL_AoutPauseAudio(aout, 0);
    SDL_AoutPauseAudio(aout, 1);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_ERROR);
    EXPECT_EQ(OHAudioHost_Tick(1), 0u);
    // Any value will do here. The call only has to return on a stream that has stopped with an
    // error.
    SDL_AoutGetLatencySeconds(aout);
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
    EXPECT_EQ(live().renderers, 0u);
    // And it opens again.
    SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
    EXPECT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
}

// Combines five renderer calls with three events, fifteen rounds in all. Each round runs the whole
// life of an output and must end closed with no renderer left, wherever the event fell.
TEST_F(OHAudioOutputTest, EventsDuringOpenPauseFlushAndCloseNeitherCrashNorHang)
{
    // The frame size is read during the open, and the stop and release belong to the close; pause
    // and flush are hit by the controls between them.
    const OHAudioHostCall calls[] = {OHAUDIO_HOST_CALL_GET_FRAME_SIZE, OHAUDIO_HOST_CALL_PAUSE,
                                     OHAUDIO_HOST_CALL_FLUSH, OHAUDIO_HOST_CALL_STOP, OHAUDIO_HOST_CALL_RELEASE};
    const Event events[] = {Event::ForcedPause, Event::DeviceLost, Event::Error};
    for (OHAudioHostCall call : calls) {
        for (Event event : events) {
            SCOPED_TRACE(testing::Message() << "call " << call << ", event " << (int)event);
            SDL_Aout *aout = create_output();
            ASSERT_NE(aout, nullptr);
            {
                // Lives just for the inner block, so the hook is gone before the final checks and
                // the free.
                EventInCall during(call, event);
                SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
                const int ret = SDL_AoutOpenAudio(aout, &spec, nullptr);
                if (call == OHAUDIO_HOST_CALL_GET_FRAME_SIZE) {
                    EXPECT_TRUE(during.fired());
                    // An error in the middle of open fails it; the others
                    // find a paused output and leave it paused.
                    if (event == Event::Error) {
                        EXPECT_EQ(ret, -1);
                    } else {
                        EXPECT_GT(ret, 0);
                        EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PAUSED);
                    }
                }
                // The controls run only for a successful open. The one round without them is the
                // error during the open, where the event has already been seen to fire.
                if (ret > 0) {
                    SDL_AoutPauseAudio(aout, 0);
                    OHAudioHost_Tick(1);
                    SDL_AoutPauseAudio(aout, 1);
                    // The event and the pause both act on the renderer here, so the status and the
                    // renderer state could drift apart. This check catches that.
                    if (call == OHAUDIO_HOST_CALL_PAUSE)
                        expect_status_matches_renderer(aout);
                    SDL_AoutFlushAudio(aout);
                    // Resumed again, so that the close also has to end a playing stream unless the
                    // event has stopped it for good.
                    SDL_AoutPauseAudio(aout, 0);
                    SDL_AoutGetLatencySeconds(aout);
                    SDL_AoutCloseAudio(aout);
                    // Checked only after the close, since the stop and release calls do not come
                    // before it. An event that did not fire would make the round meaningless.
                    EXPECT_TRUE(during.fired());
                }
            }
            EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_CLOSED);
            EXPECT_EQ(live().renderers, 0u);
            free_output();
        }
    }
}

// The event lands between the status's change to playing and the start of
// the renderer: whatever it did to the renderer, the start must not undo.
TEST_F(OHAudioOutputTest, AnEventDuringAResumeKeepsTheRendererAsTheStatusSaysAndTheNextResumePlays)
{
    // An event and the status it must leave when it overtakes a resume.
    struct Case {
        const char *name;
        Event event;
        SDL_AoutOhosStatus status;
    };
    const Case cases[] = {
        {"forced pause", Event::ForcedPause, SDL_AOUT_OHOS_INTERRUPTED},
        {"forced stop", Event::ForcedStop, SDL_AOUT_OHOS_INTERRUPTED},
        {"shared pause", Event::SharedPause, SDL_AOUT_OHOS_INTERRUPTED},
        {"device lost", Event::DeviceLost, SDL_AOUT_OHOS_DEVICE_LOST},
        {"error", Event::Error, SDL_AOUT_OHOS_ERROR},
    };
    for (const Case &c : cases) {
        // A first resume starts a renderer that is only prepared, a later one a renderer that was
        // paused. Both starting points are tried with each event.
        for (bool first_resume : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (first_resume ? ", first resume" : ", later resume"));
            SDL_Aout *aout = open_output();
            ASSERT_NE(aout, nullptr);
            if (!first_resume) {
                SDL_AoutPauseAudio(aout, 0);
                OHAudioHost_Tick(1);
                SDL_AoutPauseAudio(aout, 1);
            }
            const int calls = source().calls();
            {
                // The hook runs at the beginning of the start call, before the renderer runs,
                // while the output has already set its status to playing.
                EventInCall during(OHAUDIO_HOST_CALL_START, c.event);
                SDL_AoutPauseAudio(aout, 0);
                ASSERT_TRUE(during.fired());
            }
            EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), c.status);
            expect_status_matches_renderer(aout);
            // A start that went through after the event would leave the renderer running behind a
            // status that says otherwise. It would then show up here as periods run and data
            // pulled.
            EXPECT_EQ(OHAudioHost_Tick(2), 0u);
            EXPECT_EQ(source().calls(), calls);

            // The player's next resume brings the sound back, and pause and
            // resume go on working; after an error nothing plays.
            const bool plays = c.status != SDL_AOUT_OHOS_ERROR;
            SDL_AoutPauseAudio(aout, 0);
            EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), plays ? SDL_AOUT_OHOS_PLAYING : SDL_AOUT_OHOS_ERROR);
            expect_status_matches_renderer(aout);
            EXPECT_EQ(OHAudioHost_Tick(2), plays ? 2u : 0u);
            EXPECT_EQ(source().calls() > calls, plays);
            // One more pause and resume shows that the overtaken resume left nothing behind that
            // would upset later controls. After an error both stay without effect.
            SDL_AoutPauseAudio(aout, 1);
            expect_status_matches_renderer(aout);
            SDL_AoutPauseAudio(aout, 0);
            expect_status_matches_renderer(aout);
            EXPECT_EQ(OHAudioHost_Tick(1), plays ? 1u : 0u);
            free_output();
        }
    }
}

// A shared interruption changes the status first and pauses the renderer
// after. A player that resumes in between must not have that late pause
// stop the renderer it started, nor see its resume undone.
TEST_F(OHAudioOutputTest, AResumeBetweenAnInterruptionsStatusAndItsPausePlays)
{
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(1);

    // Shared between the test thread, acting as the player, and the thread that delivers the
    // interruption, hence the atomics. It lives on the stack, so the hook must be removed before
    // the test returns.
    struct Gate {
        // Tells the interruption's pause from any the player makes: only the former may be held.
        // The default value matches no running thread.
        std::atomic<std::thread::id> event_thread{};
        std::atomic<bool> at_pause{false};
        std::atomic<bool> resumed{false};
    } gate;
    // Holds the interruption's own pause until the player's resume has
    // returned, or for a while where the resume waits for the interruption.
    OHAudioHost_SetCallHook(
        [](OHAudioHostCall call, void *user) {
            Gate *g = static_cast<Gate *>(user);
            if (call != OHAUDIO_HOST_CALL_PAUSE || std::this_thread::get_id() != g->event_thread.load())
                return;
            g->at_pause.store(true);
            // The wait has a limit because an output may let the resume wait until the
            // interruption is done. Each would then wait for the other, and after 300 ms the pause
            // goes on and frees both.
            audio_test::wait_until([g] { return g->resumed.load(); }, std::chrono::milliseconds(300));
        },
        &gate);
    std::thread event([&gate] {
        // Stored before the injection, since the hook compares against it as soon as the handler
        // pauses the renderer.
        gate.event_thread.store(std::this_thread::get_id());
        OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_SHARE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
    });
    ASSERT_TRUE(audio_test::wait_until([&gate] { return gate.at_pause.load(); }));
    // The pause is still held in the hook, so this sees the moment between the two steps: the
    // status has changed, the renderer has not.
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_INTERRUPTED);
    SDL_AoutPauseAudio(aout, 0);
    gate.resumed.store(true);
    // After the join the late pause has run or been dropped, so the checks below see the final
    // state. It also ends the last use of the gate by that thread.
    event.join();
    OHAudioHost_SetCallHook(nullptr, nullptr);

    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    expect_status_matches_renderer(aout);
    const int calls = source().calls();
    EXPECT_EQ(OHAudioHost_Tick(2), 2u);
    EXPECT_GT(source().calls(), calls);
}

// ---- beside an OpenSL ES output

TEST_F(OHAudioOutputTest, AnOpenSLESOutputBesideItIsNotDisturbed)
{
    SLHost_Reset();
    SLHost_SetManualClock(SL_BOOLEAN_TRUE);
    PcmSource sl_source;
    Aout sl(SDL_AoutOhos_CreateForOpenSLES());
    ASSERT_NE(sl, nullptr);
    SDL_AudioSpec sl_spec = audio_test::make_spec(44100, 2, AUDIO_S16SYS, &sl_source);
    ASSERT_GT(SDL_AoutOpenAudio(sl.get(), &sl_spec, nullptr), 0);
    SDL_AoutPauseAudio(sl.get(), 0);
    // The OpenSL ES output fills its queue on its own time, so the test waits for all 255 buffers.
    // Starting from a full queue, every later pull answers to a finished buffer.
    ASSERT_TRUE(audio_test::wait_until([] { return audio_test::player_info().queueCount == 255; }));
    // Kept as a reference: the OHAudio output's own pause, flush and interruption below must not
    // change this flag.
    const bool pause_status = audio_test::pause_status();

    // The OHAudio output's whole life leaves the two flags alone.
    SDL_Aout *aout = open_output();
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(3);
    SDL_AoutPauseAudio(aout, 1);
    SDL_AoutFlushAudio(aout);
    OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE);
    EXPECT_FALSE(audio_test::close_status());
    EXPECT_EQ(audio_test::pause_status(), pause_status);

    // Both pull at once, each from its own source.
    SDL_AoutPauseAudio(aout, 0);
    // Both counts are taken just before the two devices move on, so each increase can be put down
    // to its own device.
    const int sl_calls = sl_source.calls();
    const int oh_calls = source().calls();
    EXPECT_EQ(SLHost_FinishBuffers(10), 10u);
    EXPECT_EQ(OHAudioHost_Tick(5), 5u);
    // The ten finished buffers are refilled some time later, so this side is waited for. The
    // OHAudio pulls have been made by the time the tick returns and are checked at once.
    EXPECT_TRUE(audio_test::wait_until([&] { return sl_source.calls() >= sl_calls + 10; }));
    EXPECT_GE(source().calls(), oh_calls + 5);

    SDL_AoutCloseAudio(aout);
    EXPECT_FALSE(audio_test::close_status());
    // And the other way round: closing the OpenSL ES output leaves this one be.
    SDL_AudioSpec spec = audio_test::make_spec(kRate, 2, AUDIO_S16SYS, &source());
    ASSERT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
    SDL_AoutPauseAudio(aout, 0);
    // Closing this output sets the close flag, which the two outputs could both reach. The OHAudio
    // stream has to play on with the flag set.
    sl.reset();
    EXPECT_TRUE(audio_test::close_status());
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    EXPECT_EQ(OHAudioHost_Tick(2), 2u);
    SDL_AoutCloseAudio(aout);
    EXPECT_TRUE(audio_test::close_status());
    // The flag outlasts the test, so it is put back for later cases in the same process.
    audio_test::set_close_status(false);
    SLHost_Reset();
}

}  // namespace
