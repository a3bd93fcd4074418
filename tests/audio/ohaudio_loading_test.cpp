// SPDX-License-Identifier: Apache-2.0
// Loading libohaudio.so at run time: where it is missing, or lacks an
// entry point the output needs, the factory returns null and logs why; the
// next try loads it once it is there, and a loaded library stays. The test
// binary's own dlopen stands in front of the C library's, so the library's
// look-up meets it first. One case, since a load, once made, holds for the
// process.
#include <dlfcn.h>
#include <string.h>

#include <atomic>

#include "audio/audio_support.h"
#include "veksdl/ohos/veksdl_aout_ohos_ohaudio.h"
#include "support/log_capture.h"

namespace {

enum class Loading { Real, Missing, Incomplete };
std::atomic<Loading> g_loading{Loading::Real};
std::atomic<int> g_ohaudio_opens{0};

}  // namespace

extern "C" void *dlopen(const char *filename, int flags)
{
    using Dlopen = void *(*)(const char *, int);
    static const Dlopen real = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (filename && strcmp(filename, "libohaudio.so") == 0) {
        g_ohaudio_opens.fetch_add(1);
        switch (g_loading.load()) {
        case Loading::Missing:
            return nullptr;
        case Loading::Incomplete:
            return real(nullptr, flags);  // the program itself: no OHAudio in it
        case Loading::Real:
            // By its path: behind a sanitizer's own dlopen the C library
            // sees that as the caller, and searches without our RUNPATH.
            return real(VEKTEST_OHAUDIO_PATH, flags);
        }
    }
    return real(filename, flags);
}

namespace {

TEST(OHAudioLoadingTest, AMissingLibraryGivesNoOutputAndALaterLoadWorks)
{
    {
        g_loading = Loading::Missing;
        LogCapture log;
        EXPECT_EQ(SDL_AoutOhos_CreateForOHAudio(), nullptr);
        EXPECT_EQ(log.count("SDL_AoutOhos_CreateForOHAudio: libohaudio.so does not load"), 1) << log.dump();
    }
    {
        g_loading = Loading::Incomplete;
        LogCapture log;
        EXPECT_EQ(SDL_AoutOhos_CreateForOHAudio(), nullptr);
        EXPECT_EQ(log.count_exact("SDL_AoutOhos_CreateForOHAudio: libohaudio.so lacks OH_AudioStreamBuilder_Create"),
                  1)
            << log.dump();
    }
    // The OpenSL ES output does not need it.
    audio_test::Aout sl(SDL_AoutOhos_CreateForOpenSLES());
    EXPECT_NE(sl, nullptr);

    g_loading = Loading::Real;
    const int opens = g_ohaudio_opens.load();
    audio_test::Aout first(SDL_AoutOhos_CreateForOHAudio());
    ASSERT_NE(first, nullptr);
    audio_test::Aout second(SDL_AoutOhos_CreateForOHAudio());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(g_ohaudio_opens.load(), opens + 1);

    audio_test::PcmSource source;
    SDL_AudioSpec spec = audio_test::make_spec(48000, 2, AUDIO_S16SYS, &source);
    EXPECT_GT(SDL_AoutOpenAudio(first.get(), &spec, nullptr), 0);
}

}  // namespace
