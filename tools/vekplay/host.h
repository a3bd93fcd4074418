/* SPDX-License-Identifier: Apache-2.0 */
// What the player core asks of the platform around it: a window for the
// video output, the keys pressed on it and a look at what it shows, and the
// place its sound goes. The core knows the library's interface and this
// class only; the executable hands it the host's own (host_x11.h), tests may
// hand it another.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <EGL/egl.h>

namespace vekplay {

enum class Key {
    Pause,
    StepFrame,
    SeekBack,
    SeekForward,
    SeekBackLong,
    SeekForwardLong,
    VolumeUp,
    VolumeDown,
    Mute,
    FullScreen,
    Quit,
};

enum class AudioSink { Auto, Alsa, Wav };

struct SinkRequest {
    AudioSink wanted = AudioSink::Auto;
    std::string alsa_device;  // empty: the default device
    std::string out_dir;      // where a WAV goes
    bool headless = false;
};

class Host {
public:
    virtual ~Host() = default;

    // A window of width x height for the video output; headless: one that
    // nobody sees. False with *error for the user.
    virtual bool open_window(int width, int height, bool headless, std::string *error) = 0;
    // The open window as the video output takes it.
    virtual EGLNativeWindowType native_window() = 0;
    // Keys pressed since the last call; closing the window counts as Quit.
    virtual std::vector<Key> poll_keys() = 0;
    // One more picture was drawn on the window.
    virtual void presented() = 0;
    // What the window shows, as top-down RGB rows of width * 3 bytes. Any
    // thread.
    virtual bool read_rgb(std::vector<uint8_t> *rgb, int *width, int *height) = 0;
    virtual void close_window() = 0;

    // Chooses where the sound of the audio output opened next goes; false
    // with *error when the wanted place is not there. *description names it
    // for the user.
    virtual bool choose_sink(const SinkRequest &request, std::string *description, std::string *error) = 0;
    // Seconds the sink itself holds sound back after the output's queue has
    // let it go.
    virtual double sink_delay_seconds() = 0;
    // Seconds of sound the sink has been given by the current audio output;
    // negative when it cannot tell.
    virtual double sink_seconds_written() = 0;

    // The first picture is on the window: the drawing stack is loaded.
    virtual void first_picture_drawn() {}
    // Fills the screen with the window, or gives it its own size back; true
    // when it now fills the screen.
    virtual bool toggle_full_screen() { return false; }
};

}  // namespace vekplay
