/* SPDX-License-Identifier: Apache-2.0 */
// Where the host's audio layers (OpenSL ES, OHAudio) send the sound of the player we open.
#pragma once

#include <string>

#include "host.h"

namespace vekplay {

// The ALSA device plays this far behind what the output's queue reports:
// the host layer hands it each buffer when the buffer's time is over, and
// the device keeps about this much of its own.
constexpr double kAlsaSinkDelaySeconds = 0.020;

// Chooses before the audio output is opened: the ALSA device (empty: the
// default one) when asked for, or for auto on a display when it opens;
// otherwise a WAV file in the output folder.
bool choose_audio_sink(const SinkRequest &request, bool *alsa, std::string *description, std::string *error);

// Seconds of sound the host's audio layer has handed to the sink for the
// current audio player, which it does as each buffer's time is over; a
// negative value when there is no player.
double audio_sink_seconds_written();

}  // namespace vekplay
