/* SPDX-License-Identifier: Apache-2.0 */
// The player's window on the host: an X11 window from the host native-window
// layer, handed to the video output as its native window, with the keys
// pressed on it and a read-back of what it shows. Should the X server go
// away, the process ends with a message rather than waiting on a dead
// connection or inside the GL driver.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <EGL/egl.h>

#include "host.h"

namespace vekplay {

class Window {
public:
    // visible false: off screen, where nothing can cover what it shows.
    static std::unique_ptr<Window> open(int width, int height, bool visible, const std::string &title,
                                        std::string *error);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    EGLNativeWindowType native_window() const;
    // Keys pressed since the last call; closing the window counts as Quit.
    std::vector<Key> poll_keys();
    // One more picture was drawn and swapped on the window.
    void presented();
    // Display loop: true when the window now fills the screen. Snapshots
    // still read the window's own size, from its top left corner.
    bool toggle_full_screen();
    // What the window shows once the last picture has arrived, as top-down
    // RGB rows of width * 3 bytes. Any thread.
    bool read_rgb(std::vector<uint8_t> *rgb, int *width, int *height);

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekplay
