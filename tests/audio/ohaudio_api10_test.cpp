// SPDX-License-Identifier: Apache-2.0
// The OHAudio output on a device of API level 10 (the host layer built for
// it): everything goes through the callbacks record of
// SetRendererCallback, the volume is a gain on the PCM, a device change is
// only a stream event, and the latency falls back to the request size.
#include "audio/ohaudio_support.h"
#include "support/log_capture.h"

using namespace ohaudio_test;

namespace {

constexpr int kRate = 48000;
using OHAudioApi10Test = OHAudioTest;

// The lines of the look-up come with the process's first output: CTest runs
// each case in a process of its own, and this one comes first in a run of
// the whole binary.
TEST_F(OHAudioApi10Test, TheCallbacksRecordCarriesEverything)
{
    LogCapture log;
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    for (const char *name :
         {"OH_AudioStreamBuilder_SetRendererOutputDeviceChangeCallback", "OH_AudioStreamBuilder_SetRendererWriteDataCallback",
          "OH_AudioStreamBuilder_SetRendererInterruptCallback", "OH_AudioStreamBuilder_SetRendererErrorCallback",
          "OH_AudioRenderer_SetVolume", "OH_AudioRenderer_GetLatency"})
        EXPECT_EQ(log.count(std::string("libohaudio.so lacks ") + name + ", using the fallback"), 1) << name;
    const OHAudioHostRendererInfo info = renderer_info();
    EXPECT_EQ(info.writeRoute, OHAUDIO_HOST_ROUTE_RECORD);
    EXPECT_EQ(info.interruptRoute, OHAUDIO_HOST_ROUTE_RECORD);
    EXPECT_EQ(info.errorRoute, OHAUDIO_HOST_ROUTE_RECORD);
    EXPECT_FALSE(info.deviceChangeCallback);

    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(OHAudioHost_Tick(2), 2u);
    EXPECT_GT(source().calls(), 0);
    ASSERT_TRUE(OHAudioHost_InjectInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, AUDIOSTREAM_INTERRUPT_HINT_PAUSE));
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_INTERRUPTED);
    SDL_AoutPauseAudio(aout, 0);
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);

    // Only "the route changed": no reason, so no pause.
    ASSERT_TRUE(OHAudioHost_InjectDeviceChange(REASON_OLD_DEVICE_UNAVAILABLE));
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_PLAYING);
    EXPECT_EQ(log.count_exact("audio->aout_ohaudio stream event 0"), 1);

    ASSERT_TRUE(OHAudioHost_InjectError(AUDIOSTREAM_ERROR_SYSTEM));
    EXPECT_EQ(SDL_AoutOhos_GetOHAudioStatus(aout), SDL_AOUT_OHOS_ERROR);
}

TEST_F(OHAudioApi10Test, VolumeIsAGainOnThePcm)
{
    const std::string path = wav_sink();
    ASSERT_FALSE(path.empty());
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    source().constant = 1000;
    source().use_constant = true;
    SDL_AoutSetStereoVolume(aout, 0.25f, 0.25f);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(3);
    EXPECT_FLOAT_EQ(renderer_info().volume, 1.0f);  // the renderer's own stays
    SDL_AoutCloseAudio(aout);
    const audio_test::Wav wav = audio_test::read_wav(path);
    ASSERT_TRUE(wav.valid);
    ASSERT_FALSE(wav.samples.empty());
    for (int16_t sample : wav.samples)
        ASSERT_EQ(sample, 250);
}

TEST_F(OHAudioApi10Test, LatencyWithoutATimestampFallsBackToOneRequest)
{
    SDL_Aout *aout = open_output(kRate, 2);
    ASSERT_NE(aout, nullptr);
    SDL_AoutPauseAudio(aout, 0);
    OHAudioHost_Tick(2);
    // Paused, the position stands: the latency is exact.
    SDL_AoutPauseAudio(aout, 1);
    const OHAudioHostRendererInfo info = renderer_info();
    EXPECT_NEAR(SDL_AoutGetLatencySeconds(aout), (double)(info.framesWritten - info.position) / kRate, 1.0 / kRate);
    OHAudioHost_FailCall(OHAUDIO_HOST_CALL_GET_TIMESTAMP, 1, 0, AUDIOSTREAM_ERROR_ILLEGAL_STATE);
    EXPECT_NEAR(SDL_AoutGetLatencySeconds(aout), 0.02, 1e-9);
}

}  // namespace
