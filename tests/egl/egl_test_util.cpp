// SPDX-License-Identifier: Apache-2.0
#include "egl/egl_test_util.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <EGL/eglext.h>

#include "support/x_watchdog.h"
#include "support/yuv_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

// Generous: a swap reaches the window through the X server; nothing here
// measures speed.
constexpr int kUpdateTimeoutMillis = 20000;
constexpr int kFrameRowAlignment = 64;

// The library initialises and terminates the default EGL display for each
// window; terminating the last user unloads the driver modules, and the leak
// checker can then no longer name them in its suppressions. A display of
// another platform, initialised once and kept for the process, holds them.
void keep_driver_loaded()
{
    static const bool held = [] {
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        return display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr);
    }();
    (void)held;
}

// A picture record whose plane tables are the caller's arrays.
void describe(SDL_VoutOverlay &overlay, Uint16 *pitches, Uint8 **pixels, Uint32 format, int w, int h, int planes)
{
    overlay.w = w;
    overlay.h = h;
    overlay.format = format;
    overlay.planes = planes;
    overlay.pitches = pitches;
    overlay.pixels = pixels;
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const Pixel &p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

HostWindow::HostWindow(int width, int height)
    : window_(NativeWindowHost_CreateWindow(width, height, 0)), why_(NativeWindowHost_CreateFailure()),
      width_(width), height_(height)
{
    (void)x_watchdog_linked();
    keep_driver_loaded();
}

HostWindow::~HostWindow()
{
    NativeWindowHost_DestroyWindow(window_);
}

bool HostWindow::wait_for(unsigned count) const
{
    return NativeWindowHost_WaitForUpdates(window_, count, kUpdateTimeoutMillis) == 0;
}

std::vector<Pixel> HostWindow::read_after(unsigned count) const
{
    if (!wait_for(count))
        return {};
    std::vector<uint8_t> rgba((size_t)width_ * (size_t)height_ * 4);
    if (NativeWindowHost_ReadPixels(window_, rgba.data(), rgba.size()) != 0)
        return {};
    std::vector<Pixel> image(rgba.size() / 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = Pixel{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]};
    return image;
}

::testing::AssertionResult near(const Pixel &got, const Pixel &want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not within " << tolerance << " of " << want;
}

::testing::AssertionResult region_is(const std::vector<Pixel> &image, int width, int x0, int y0, int x1, int y1,
                                     const Pixel &want, int tolerance)
{
    if (image.empty())
        return ::testing::AssertionFailure() << "nothing was read back from the window";
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!near(at(image, width, x, y), want, tolerance))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << at(image, width, x, y) << ", want " << want;
    return ::testing::AssertionSuccess();
}

SolidPicture::SolidPicture(int w, int h, int pitch, Pixel colour, Pixel padding)
    : plane_((size_t)pitch * (size_t)h), padding_(padding)
{
    describe(overlay_, pitches_, pixels_, SDL_OVERLAY_RV32, w, h, 1);
    pitches_[0] = (Uint16)pitch;
    pixels_[0] = plane_.data();
    set_colour(colour);
}

void SolidPicture::set_colour(Pixel colour)
{
    const int pitch = pitches_[0];
    for (int y = 0; y < overlay_.h; ++y) {
        for (int x = 0; x * 4 + 3 < pitch; ++x) {
            const Pixel &p = x < overlay_.w ? colour : padding_;
            Uint8 *out = &plane_[(size_t)y * pitch + (size_t)x * 4];
            out[0] = (Uint8)p.r;
            out[1] = (Uint8)p.g;
            out[2] = (Uint8)p.b;
            out[3] = 0;
        }
    }
}

SolidYuvPicture::SolidYuvPicture(Uint32 format, int w, int h, int y, int u, int v)
{
    describe(overlay_, pitches_, pixels_, format, w, h, 3);
    const int values[3] = {y, format == SDL_OVERLAY_YV12 ? v : u, format == SDL_OVERLAY_YV12 ? u : v};
    for (int i = 0; i < 3; ++i) {
        pitches_[i] = (Uint16)(i ? (w + 1) / 2 : w);
        planes_[i].assign((size_t)pitches_[i] * (size_t)(i ? (h + 1) / 2 : h), (Uint8)values[i]);
        pixels_[i] = planes_[i].data();
    }
}

void FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

// Line sizes as a decoder's buffer pool picks them: the width is widened
// until every plane's row is a multiple of the alignment, and the planes keep
// their ratios (a 4:2:0 chroma row stays half a luma row). FFmpeg's
// av_frame_get_buffer aligns each plane on its own instead.
FramePtr make_frame(AVPixelFormat format, int w, int h)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = w;
    frame->height = h;
    for (int width = w;; width += width & ~(width - 1)) {
        if (av_image_fill_linesizes(frame->linesize, format, width) < 0)
            return nullptr;
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && frame->linesize[i] % kFrameRowAlignment == 0;
        if (aligned)
            break;
    }
    if (av_frame_get_buffer(frame.get(), kFrameRowAlignment) < 0)
        return nullptr;
    return frame;
}

Pixel untagged_expected(int height, double y, double u, double v, double max)
{
    const std::array<int, 3> rgb = yuv_to_rgb8(untagged_colour(height), y, u, v, max);
    return Pixel{rgb[0], rgb[1], rgb[2]};
}
