/* SPDX-License-Identifier: Apache-2.0 */
// vekplay's command line: one table of options, from which the parser and
// the usage text are made.
#pragma once

#include <string>

#include "host.h"
#include "media_source.h"

namespace vekplay {

struct Options {
    std::string path;  // empty: the default source
    DefaultSource source;
    bool headless = false;
    bool headless_given = false;
    double duration = -1.0;           // stop after this much playback; < 0: play to the end
    double start = -1.0;              // < 0: from the beginning
    bool start_paused = false;
    int loops = 1;                    // times to play; 0: for ever
    int audio_track = 0;              // 1 and up: that audio track; 0: FFmpeg's best
    std::string out_dir = "vekplay-out";
    double snapshot_interval = -1.0;  // < 0: 1 s headless, none on a display
    AudioSink sink = AudioSink::Auto;
    bool ohaudio = false;     // --audio-api ohaudio: the OHAudio output, not OpenSL ES
    std::string alsa_device;  // empty: ALSA's default device
    float volume = 1.0f;
    bool quiet = false;
    bool library_log = false;  // the library's own log lines, on standard error
    bool help = false;
    bool version = false;
};

// Parses argv ("--name value" and "--name=value" alike); false with
// *error for the user on a bad command line.
bool parse_options(int argc, char **argv, Options *options, std::string *error);
const std::string &usage_text();
// One line: vekplay's version and the FFmpeg libraries it runs on.
std::string version_text();

}  // namespace vekplay
