// SPDX-License-Identifier: Apache-2.0
#include "host_x11.h"

#include "audio_sink.h"
#include "gl_driver.h"

namespace vekplay {

namespace {
// The smallest screen a private server gets.
constexpr int kMinScreenWidth = 640;
constexpr int kMinScreenHeight = 480;
constexpr const char *kWindowTitle = "vekplay";
}  // namespace

HostX11::~HostX11()
{
    close_window();
}

bool HostX11::open_window(int width, int height, bool headless, std::string *error)
{
    // The private server has to run before the window can open on it. Each side is raised on its
    // own: 800x300 asks for a screen of 800x480.
    if (headless && !xvfb_.start(width > kMinScreenWidth ? width : kMinScreenWidth,
                                 height > kMinScreenHeight ? height : kMinScreenHeight, error))
        return false;
    // Headless, nobody looks: off screen, the snapshots cannot be covered.
    window_ = Window::open(width, height, !headless, kWindowTitle, error);
    // A server started above stays up when the window fails to open; close_window() or the
    // destructor stops it.
    return window_ != nullptr;
}

EGLNativeWindowType HostX11::native_window()
{
    return window_ ? window_->native_window() : EGLNativeWindowType{};
}

std::vector<Key> HostX11::poll_keys()
{
    return window_ ? window_->poll_keys() : std::vector<Key>{};
}

void HostX11::presented()
{
    if (window_)
        window_->presented();
}

bool HostX11::read_rgb(std::vector<uint8_t> *rgb, int *width, int *height)
{
    return window_ && window_->read_rgb(rgb, width, height);
}

void HostX11::close_window()
{
    // The window goes before the server it may be shown on. The destructor comes here too, so this
    // also runs when nothing was opened or all is closed already.
    window_.reset();
    xvfb_.stop();
}

bool HostX11::choose_sink(const SinkRequest &request, std::string *description, std::string *error)
{
    // The choice is remembered in alsa_, which sink_delay_seconds() reads; before it is made, the
    // delay is 0.
    return choose_audio_sink(request, &alsa_, description, error);
}

double HostX11::sink_delay_seconds()
{
    return alsa_ ? kAlsaSinkDelaySeconds : 0.0;
}

double HostX11::sink_seconds_written()
{
    return audio_sink_seconds_written();
}

bool HostX11::toggle_full_screen()
{
    return window_ && window_->toggle_full_screen();
}

void HostX11::first_picture_drawn()
{
    keep_gl_driver_loaded();
}

}  // namespace vekplay
