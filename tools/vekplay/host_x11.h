/* SPDX-License-Identifier: Apache-2.0 */
// The host the executable runs on: an X11 window from the host native-window
// layer (on a private Xvfb when headless), and the host OpenSL ES layer's
// sinks (an ALSA device or a WAV file).
#pragma once

#include <memory>

#include "host.h"
#include "window.h"
#include "xvfb.h"

namespace vekplay {

class HostX11 : public Host {
public:
    HostX11() = default;
    ~HostX11() override;

    bool open_window(int width, int height, bool headless, std::string *error) override;
    EGLNativeWindowType native_window() override;
    std::vector<Key> poll_keys() override;
    void presented() override;
    bool read_rgb(std::vector<uint8_t> *rgb, int *width, int *height) override;
    void close_window() override;

    bool choose_sink(const SinkRequest &request, std::string *description, std::string *error) override;
    double sink_delay_seconds() override;
    double sink_seconds_written() override;

    void first_picture_drawn() override;
    bool toggle_full_screen() override;

private:
    Xvfb xvfb_;
    std::unique_ptr<Window> window_;
    bool alsa_ = false;
};

}  // namespace vekplay
