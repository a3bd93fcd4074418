// vekplay's command line.
#pragma once

#include <string>

#include "media_source.h"

namespace vekplay {

enum class AudioSink { Auto, Alsa, Wav };

struct Options {
    std::string path;  // empty: the default source
    DefaultSource source;
    bool headless = false;
    bool headless_given = false;
    double duration = -1.0;           // stop after this much playback; < 0: play to the end
    std::string out_dir = "vekplay-out";
    double snapshot_interval = -1.0;  // < 0: 1 s headless, none on a display
    AudioSink sink = AudioSink::Auto;
    std::string alsa_device;  // empty: ALSA's default device
    float volume = 1.0f;
    bool quiet = false;
    bool library_log = false;  // the library's own log lines, on standard error
    bool help = false;
};

// Parses argv; false with *error for the user on a bad command line.
bool parse_options(int argc, char **argv, Options *options, std::string *error);
const char *usage_text();

}  // namespace vekplay
