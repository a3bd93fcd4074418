// SPDX-License-Identifier: Apache-2.0
// A player that links another SDL-style library ahead of ours: the names the
// two share reach the other library from the player, while our library's
// own calls (locks, conditions, the feeder thread's join and priority) stay
// inside it. The process plays, displays and closes as usual, and the other
// library never hears from us.
#include <gtest/gtest.h>

#include <slhost/control.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "egl/egl_test_util.h"
#include "support/log_capture.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/veksdl_aout.h"
#include "veksdl/veksdl_error.h"
#include "veksdl/veksdl_vout.h"

extern "C" {
int other_sdl_calls(void);
const char *other_sdl_first_call(void);
}

namespace {

struct VoutFree {
    void operator()(SDL_Vout *vout) const { SDL_VoutFree(vout); }
};
struct OverlayFree {
    void operator()(SDL_VoutOverlay *overlay) const { SDL_VoutFreeYUVOverlay(overlay); }
};

std::atomic<int> g_pulls{0};

void silence(void *, Uint8 *stream, int len)
{
    memset(stream, 0, (size_t)len);
    g_pulls++;
}

bool wait_for(const std::function<bool()> &pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(OtherLibrary, IsWhatTheProcessReachesFirstUnderTheSharedNames)
{
    EXPECT_STREQ(SDL_GetError(), "the other library");
}

TEST(OtherLibrary, OursPlaysDisplaysAndClosesThroughItsOwnCalls)
{
    REQUIRE_DISPLAY();
    SLHost_Reset();  // null sink, real clock
    LogCapture log;

    SDL_Aout *aout = SDL_AoutOhos_CreateForOpenSLES();
    ASSERT_NE(aout, nullptr);
    SDL_AudioSpec spec{};
    spec.freq = 44100;
    spec.format = AUDIO_S16SYS;
    spec.channels = 2;
    spec.callback = silence;
    ASSERT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), 449820) << log.dump();
    SDL_AoutPauseAudio(aout, 0);
    // Past one full queue, so the feeder has waited on its condition and
    // been woken by finished buffers.
    EXPECT_TRUE(wait_for([] { return g_pulls >= 255 + 20; })) << g_pulls;
    SDL_AoutSetStereoVolume(aout, 0.5f, 0.5f);
    SDL_AoutFlushAudio(aout);
    SDL_AoutPauseAudio(aout, 1);

    HostWindow window(32, 24);
    ASSERT_TRUE(window.ok());
    std::unique_ptr<SDL_Vout, VoutFree> vout(SDL_VoutOhos_CreateForANativeWindow());
    ASSERT_TRUE(vout);
    SDL_VoutOhos_SetNativeWindow(vout.get(), window.egl());
    ASSERT_EQ(SDL_VoutSetOverlayFormat(vout.get(), SDL_OVERLAY__ES2), 0);
    FramePtr frame = make_frame(AV_PIX_FMT_YUV420P, 32, 24);
    ASSERT_TRUE(frame);
    std::unique_ptr<SDL_VoutOverlay, OverlayFree> overlay(
        SDL_Vout_CreateOverlay(32, 24, AV_PIX_FMT_YUV420P, vout.get()));
    ASSERT_TRUE(overlay) << log.dump();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0) << log.dump();
        EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout.get(), overlay.get()), 1) << log.dump();
    }
    EXPECT_TRUE(window.wait_for(3));
    overlay.reset();
    vout.reset();

    SDL_AoutFreeP(&aout);
    EXPECT_EQ(aout, nullptr);
    const SLHostLiveObjects live = [] {
        SLHostLiveObjects l{};
        SLHost_GetLiveObjects(&l);
        return l;
    }();
    EXPECT_EQ(live.players + live.engines + live.outputMixes + live.audioThreads, 0u);
    EXPECT_EQ(other_sdl_calls(), 0) << "first call that reached the other library: " << other_sdl_first_call();
}
