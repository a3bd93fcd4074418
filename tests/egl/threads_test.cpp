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
constexpr int kWaitMillis = 30000;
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
        ASSERT_TRUE(windows.back()->ok());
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

    // After each change, two more frames end before the next: the first may
    // have waited for the lock through the change, the second began after it.
    std::thread changer([&] {
        for (int i = 1; i <= kChanges; ++i) {
            SDL_VoutOhos_SetNativeWindow(vout, windows[(size_t)i]->egl());
            const int seen = drawn + not_drawn;
            while (drawn + not_drawn < seen + 2)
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

    // Every frame was drawn, and each reached exactly one window.
    EXPECT_EQ(not_drawn, 0);
    const unsigned expected = (unsigned)drawn.load();
    const HostWindow &last = *windows.back();
    for (int waited = 0; total_updates(windows) < expected && waited < kWaitMillis; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(total_updates(windows), expected);
    // The first window may be replaced before any frame reaches it.
    for (size_t i = 1; i < windows.size(); ++i)
        EXPECT_GE(windows[i]->updates(), 1u) << "window " << i << " got no frame after it was set";
    EXPECT_GE(last.updates(), (unsigned)kFramesAfterLastChange);

    const auto image = last.read_after(last.updates());
    EXPECT_TRUE(region_is(image, kWindowWidth, 0, 0, kWindowWidth, kWindowHeight, kFinal, 1));
}
