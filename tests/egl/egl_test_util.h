/* SPDX-License-Identifier: Apache-2.0 */
// Windows, pictures and frames for the EGL and native-window output tests.
//
// Windows are host native windows (X11 windows on $DISPLAY). What a window
// shows is read back after waiting for the swaps the test expects, since the
// EGL driver presents through an X connection of its own.
#pragma once

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <native_window_host/control.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "support/x_display.h"
#include "veksdl/veksdl_vout.h"

struct Pixel {
    int r, g, b;
};
std::ostream &operator<<(std::ostream &out, const Pixel &p);

// Fails the test (fatal) when no X display is available, saying why.
#define REQUIRE_DISPLAY()                                                                           \
    do {                                                                                            \
        if (!x_display_problem().empty())                                                           \
            FAIL() << x_display_problem() << ": these tests draw into X11 windows (./vek test starts " \
                   << "Xvfb)";                                                                      \
    } while (0)

class HostWindow {
public:
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    bool ok() const { return window_ != nullptr; }
    // Why the window was not made, for the failure message.
    const std::string &why() const { return why_; }
    OHNativeWindow *native() const { return window_; }
    EGLNativeWindowType egl() const { return (EGLNativeWindowType)NativeWindowHost_EGLWindow(window_); }
    int width() const { return width_; }
    int height() const { return height_; }

    unsigned updates() const { return NativeWindowHost_UpdateCount(window_); }
    unsigned set_format_calls() const { return NativeWindowHost_SetFormatCount(window_); }
    // Waits (generously) until the window has shown `count` pictures since it
    // was made; false on timeout.
    bool wait_for(unsigned count) const;
    // wait_for(count), then reads the window: rows from the top. Empty on
    // timeout.
    std::vector<Pixel> read_after(unsigned count) const;

private:
    OHNativeWindow *window_;
    std::string why_;
    int width_;
    int height_;
};

inline const Pixel &at(const std::vector<Pixel> &image, int width, int x, int y)
{
    return image[(size_t)y * (size_t)width + (size_t)x];
}

::testing::AssertionResult near(const Pixel &got, const Pixel &want, int tolerance);

// Every pixel of the rectangle [x0, x1) x [y0, y1) is near want.
::testing::AssertionResult region_is(const std::vector<Pixel> &image, int width, int x0, int y0, int x1, int y1,
                                     const Pixel &want, int tolerance);

// A picture record of one constant colour whose planes the object owns:
// RV32 (R, G, B, X) rows of pitch bytes, the bytes past w x 4 holding the
// padding colour. The overlay points into the object: do not move it.
class SolidPicture {
public:
    SolidPicture(int w, int h, int pitch, Pixel colour, Pixel padding);
    SolidPicture(const SolidPicture &) = delete;
    SolidPicture &operator=(const SolidPicture &) = delete;

    SDL_VoutOverlay *get() { return &overlay_; }
    // Same planes, another format code (to steer renderer choice).
    void set_format(Uint32 format) { overlay_.format = format; }
    void set_colour(Pixel colour);

private:
    SDL_VoutOverlay overlay_{};
    Uint16 pitches_[8]{};
    Uint8 *pixels_[8]{};
    std::vector<Uint8> plane_;
    Pixel padding_;
};

// A YUV 4:2:0 picture record of one colour (for renderer-kind switches).
class SolidYuvPicture {
public:
    SolidYuvPicture(Uint32 format, int w, int h, int y, int u, int v);
    SDL_VoutOverlay *get() { return &overlay_; }

private:
    SDL_VoutOverlay overlay_{};
    Uint16 pitches_[8]{};
    Uint8 *pixels_[8]{};
    std::vector<Uint8> planes_[3];
};

struct FrameDeleter {
    void operator()(AVFrame *frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame as a decoder hands it out: rows aligned to 64 bytes, so that every
// row carries padding past the visible width.
FramePtr make_frame(AVPixelFormat format, int w, int h);

// 8-bit R, G, B that an untagged picture of `height` lines shows for Y, U, V
// samples of `max` (255 for 8-bit samples, 1023 for 10-bit), clamped as the
// window stores them.
Pixel untagged_expected(int height, double y, double u, double v, double max);
