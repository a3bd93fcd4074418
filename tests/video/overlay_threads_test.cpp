// SPDX-License-Identifier: Apache-2.0
// One picture shared by a decoding and a display thread, bracketed by the
// picture's lock as the player does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "veksdl/veksdl_vout.h"
#include "video/frames.h"

TEST(OverlayThreads, LockSerialisesFillsAndReadsOfOnePicture)
{
    vt::Overlay overlay = vt::make_overlay(SDL_OVERLAY_I420, 32, 16);
    ASSERT_NE(overlay, nullptr);
    vt::Frame planar = vt::make_frame(AV_PIX_FMT_YUV420P, 32, 16, 1);
    vt::Frame nv12 = vt::make_frame(AV_PIX_FMT_NV12, 32, 16, 2);
    constexpr int kFills = 200;
    std::atomic<bool> done{false};
    bool filled = false;  // guarded by the picture's lock

    // Display side: reads the planes as a renderer does, under the lock.
    std::thread display([&] {
        unsigned sum = 0;
        for (bool last = false; !last;) {
            last = done.load();  // one more read after the last fill
            ASSERT_EQ(SDL_VoutLockYUVOverlay(overlay.get()), 0);
            for (int p = 0; filled && p < overlay->planes; ++p)
                sum += overlay->pixels[p][0] + overlay->pitches[p];
            ASSERT_EQ(SDL_VoutUnlockYUVOverlay(overlay.get()), 0);
        }
        EXPECT_GT(sum, 0u);
    });

    int failures = 0;
    for (int i = 0; i < kFills; ++i) {
        ASSERT_EQ(SDL_VoutLockYUVOverlay(overlay.get()), 0);
        failures += SDL_VoutFillFrameYUVOverlay(overlay.get(), i % 2 ? nv12.get() : planar.get()) != 0;
        filled = true;
        ASSERT_EQ(SDL_VoutUnlockYUVOverlay(overlay.get()), 0);
    }
    done = true;
    display.join();
    EXPECT_EQ(failures, 0);
}
