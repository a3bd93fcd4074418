// SPDX-License-Identifier: Apache-2.0
// One output used from three threads at once: frames from a display thread,
// 100 window changes from another, teardowns (pictures of an undrawable code)
// and finally the release from a third. The output's mutex serialises them and
// the EGL context is current on no thread between calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "egl/egl_test_util.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"

namespace {

constexpr int kChanges = 100;
constexpr int kFramesAfterLastChange = 10;
constexpr int kWindowWidth = 24;
constexpr int kWindowHeight = 16;
constexpr Pixel kFinal{255, 255, 0};
constexpr Pixel kMagenta{255, 0, 255};

Pixel frame_colour(int n)
{
    return Pixel{n % 200, 64, 255 - n % 200};
}

unsigned total_updates(const std::vector<std::unique_ptr<HostWindow>> &windows)
{
    unsigned total = 0;
    for (const auto &window : windows)
        total += window->updates();
    return total;
}

}  // namespace

TEST(NativeWindowVoutThreads, FramesWindowChangesAndTeardownOnThreeThreads)
{
    REQUIRE_DISPLAY();
    std::vector<std::unique_ptr<HostWindow>> windows;
    for (int i = 0; i <= kChanges; ++i) {
        windows.push_back(std::make_unique<HostWindow>(kWindowWidth, kWindowHeight));
        ASSERT_TRUE(windows.back()->ok()) << windows.back()->why();
    }
    SDL_Vout *vout = SDL_VoutOhos_CreateForANativeWindow();
    ASSERT_NE(vout, nullptr);
    SDL_VoutOhos_SetNativeWindow(vout, windows[0]->egl());

    std::atomic<bool> changes_done{false};
    std::atomic<bool> teardowns_done{false};
    std::atomic<bool> display_done{false};
    std::atomic<int> drawn{0};
    std::atomic<int> not_drawn{0};

    std::thread display([&] {
        SolidPicture picture(16, 16, 16 * 4, frame_colour(0), kMagenta);
        auto show = [&](Pixel colour) {
            picture.set_colour(colour);
            const int result = SDL_VoutDisplayYUVOverlay(vout, picture.get());
            (result == 1 ? drawn : not_drawn)++;
        };
        // A player paces its frames; the yield stands in for that and lets
        // the other threads at the output's lock between frames.
        for (int n = 1; !(changes_done && teardowns_done); ++n) {
            show(frame_colour(n));
            std::this_thread::yield();
        }
        // No window change can happen any more: these land on the last window.
        for (int n = 0; n < kFramesAfterLastChange; ++n)
            show(kFinal);
        display_done = true;
    });

    // After each change, three more frames end before the next: the first
    // may have waited for the lock through the change, the others began
    // after it.
    std::thread changer([&] {
        for (int i = 1; i <= kChanges; ++i) {
            SDL_VoutOhos_SetNativeWindow(vout, windows[(size_t)i]->egl());
            const int seen = drawn + not_drawn;
            while (drawn + not_drawn < seen + 3)
                std::this_thread::yield();
        }
        changes_done = true;
    });

    std::thread teardown([&] {
        SolidPicture undrawable(16, 16, 16 * 4, kMagenta, kMagenta);
        undrawable.set_format(0);
        int offered = 0;
        while (!changes_done || offered < kChanges / 4) {
            EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, undrawable.get()), 0);
            ++offered;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        teardowns_done = true;
        while (!display_done)
            std::this_thread::yield();
        SDL_VoutFree(vout);
    });

    changer.join();
    display.join();
    teardown.join();

    EXPECT_EQ(not_drawn, 0);
    // What a window shows reaches the X server through the EGL driver's own
    // connection; a present made just before that connection closed may go
    // unreported, so the counts below are lower bounds, except that all the
    // windows together cannot show more frames than were drawn.
    for (size_t i = 1; i < windows.size(); ++i)
        EXPECT_TRUE(windows[i]->wait_for(1)) << "window " << i << " got no frame after it was set";
    const HostWindow &last = *windows.back();
    EXPECT_TRUE(last.wait_for(kFramesAfterLastChange - 1));
    EXPECT_LE(total_updates(windows), (unsigned)drawn.load());

    const auto image = last.read_after(last.updates());
    EXPECT_TRUE(region_is(image, kWindowWidth, 0, 0, kWindowWidth, kWindowHeight, kFinal, 1));
}
