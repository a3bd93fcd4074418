// Where the host's OpenSL ES layer sends the sound of the player we open.
#pragma once

#include <string>

#include "options.h"

namespace vekplay {

struct SinkChoice {
    bool alsa = false;
    std::string wav_path;     // when not ALSA
    std::string description;  // for the user
};

// Chooses before the audio output is opened: the ALSA device (empty: the
// default one) when asked for, or for auto on a display when it opens;
// otherwise a WAV file in out_dir.
bool choose_audio_sink(AudioSink wanted, bool headless, const std::string &out_dir, const std::string &alsa_device,
                       SinkChoice *choice, std::string *error);

// Seconds of sound the host's audio layer has handed to the sink for the
// current audio player, which it does as each buffer's time is over; a
// negative value when there is no player.
double sink_seconds_written();

}  // namespace vekplay
