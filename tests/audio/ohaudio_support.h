/* SPDX-License-Identifier: Apache-2.0 */
// The fixture of the OHAudio output tests: the host OHAudio layer put back
// to its defaults around each test (manual clock unless asked otherwise),
// the output under test and the PCM source it plays from, and checks that
// nothing of the host layer is left alive afterwards.
#pragma once

#include <gtest/gtest.h>
#include <ohaudio_host/control.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "audio/audio_support.h"
#include "veksdl/ohos/veksdl_aout_ohos_ohaudio.h"
#include "veksdl/veksdl_aout.h"

namespace ohaudio_test {

using audio_test::Aout;
using audio_test::PcmSource;

inline OHAudioHostRendererInfo renderer_info()
{
    OHAudioHostRendererInfo info = {};
    EXPECT_TRUE(OHAudioHost_GetRendererInfo(&info)) << "no current renderer";
    return info;
}

// Playing exactly while the renderer runs: otherwise a running renderer is
// fed silence, or a resume finds nothing to start.
inline void expect_status_matches_renderer(SDL_Aout *aout)
{
    const SDL_AoutOhosStatus status = SDL_AoutOhos_GetOHAudioStatus(aout);
    const OH_AudioStream_State state = renderer_info().state;
    EXPECT_EQ(status == SDL_AOUT_OHOS_PLAYING, state == AUDIOSTREAM_STATE_RUNNING)
        << "status " << status << ", renderer state " << state;
}

inline bool has_renderer()
{
    OHAudioHostRendererInfo info = {};
    return OHAudioHost_GetRendererInfo(&info);
}

inline OHAudioHostLive live()
{
    OHAudioHostLive l = {};
    OHAudioHost_GetLive(&l);
    return l;
}

class OHAudioTest : public ::testing::Test {
protected:
    explicit OHAudioTest(bool manual = true) : manual_(manual) {}

    void SetUp() override
    {
        OHAudioHost_Reset();
        OHAudioHost_SetManualClock(manual_);
    }

    void TearDown() override
    {
        output_.reset();
        source_.reset();
        OHAudioHost_Reset();
        if (!wav_path_.empty())
            unlink(wav_path_.c_str());
        const OHAudioHostLive l = live();
        EXPECT_EQ(l.renderers, 0u);
        EXPECT_EQ(l.builders, 0u);
        EXPECT_EQ(l.threads, 0u);
    }

    PcmSource &source() { return *source_; }

    SDL_Aout *create_output()
    {
        output_.reset();
        output_.reset(SDL_AoutOhos_CreateForOHAudio());
        EXPECT_NE(output_, nullptr);
        return output_.get();
    }

    // create_output, then opens it; fails the test on error.
    SDL_Aout *open_output(int freq = 48000, Uint8 channels = 2, SDL_AudioSpec *obtained = nullptr)
    {
        SDL_Aout *aout = create_output();
        if (!aout)
            return nullptr;
        SDL_AudioSpec spec = audio_test::make_spec(freq, channels, AUDIO_S16SYS, source_.get());
        const int ret = SDL_AoutOpenAudio(aout, &spec, obtained);
        EXPECT_GT(ret, 0);
        return ret > 0 ? aout : nullptr;
    }

    // Sends the host layer's sound to a new WAV file, removed after the
    // test; its path, or empty (and the test failed) when none was made.
    std::string wav_sink()
    {
        char path[] = "/tmp/ohaudio_testXXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return std::string();
        close(fd);
        wav_path_ = path;
        OHAudioHost_SetWavSink(path);
        return wav_path_;
    }

    SDL_Aout *output() const { return output_.get(); }
    void free_output() { output_.reset(); }

private:
    bool manual_;
    std::unique_ptr<PcmSource> source_ = std::make_unique<PcmSource>();
    Aout output_;
    std::string wav_path_;
};

}  // namespace ohaudio_test
