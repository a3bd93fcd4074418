#include "options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vekplay {

namespace {

constexpr double kDefaultSourceSeconds = 10.0;

bool parse_number(const char *text, double low, double high, double *value)
{
    char *end = nullptr;
    const double parsed = strtod(text, &end);
    if (!text[0] || *end || !(parsed >= low && parsed <= high))
        return false;
    *value = parsed;
    return true;
}

bool parse_size(const char *text, int *width, int *height)
{
    int w = 0;
    int h = 0;
    char tail = 0;
    if (sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 3840 || h > 2160 || w % 2 ||
        h % 2)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace

const char *usage_text()
{
    return "usage: vekplay [options] [FILE]\n"
           "Plays FILE (audio and video) through libveksdl; without FILE, a test pattern and a tone.\n"
           "\n"
           "  --headless             run on a private Xvfb; write snapshots and a WAV (the default\n"
           "                         when DISPLAY is not set)\n"
           "  --duration SECONDS     stop after this much playback (the default source lasts 10 s)\n"
           "  --out DIR              folder for snapshots and the WAV (default: vekplay-out)\n"
           "  --snapshot-interval S  seconds of playback between snapshots; 0: none\n"
           "                         (default: 1 headless, none on a display)\n"
           "  --audio auto|alsa[:DEVICE]|wav\n"
           "                         where the sound goes; auto: ALSA's default device when it\n"
           "                         opens, otherwise a WAV file in the output folder (headless: WAV)\n"
           "  --volume V             0.1 to 1.0 (default 1.0)\n"
           "  --size WxH             size of the default source's picture (default 640x360)\n"
           "  --tone HZ              frequency of the default source's tone (default 440)\n"
           "  --quiet                no progress lines\n"
           "  --log                  let the library and FFmpeg log (to standard error)\n"
           "  --help                 this text\n"
           "\n"
           "Keys on a display: space pause/resume, left/right seek 10 s, up/down volume, q quit.\n";
}

bool parse_options(int argc, char **argv, Options *options, std::string *error)
{
    options->source.seconds = kDefaultSourceSeconds;
    bool duration_given = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needs_value = [&](void) {
            if (!value) {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            ++i;
            return true;
        };
        double number = 0.0;
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            options->help = true;
        } else if (!strcmp(arg, "--headless")) {
            options->headless = true;
            options->headless_given = true;
        } else if (!strcmp(arg, "--quiet") || !strcmp(arg, "-q")) {
            options->quiet = true;
        } else if (!strcmp(arg, "--log")) {
            options->library_log = true;
        } else if (!strcmp(arg, "--duration")) {
            if (!needs_value())
                return false;
            if (!parse_number(value, 0.1, 1e7, &options->duration)) {
                *error = "--duration wants seconds greater than 0, not '" + std::string(value) + "'";
                return false;
            }
            duration_given = true;
        } else if (!strcmp(arg, "--out")) {
            if (!needs_value())
                return false;
            options->out_dir = value;
        } else if (!strcmp(arg, "--snapshot-interval")) {
            if (!needs_value())
                return false;
            if (!parse_number(value, 0.0, 1e6, &options->snapshot_interval)) {
                *error = "--snapshot-interval wants seconds (0 for none), not '" + std::string(value) + "'";
                return false;
            }
        } else if (!strcmp(arg, "--audio")) {
            if (!needs_value())
                return false;
            if (!strcmp(value, "auto")) {
                options->sink = AudioSink::Auto;
            } else if (!strcmp(value, "alsa") || !strncmp(value, "alsa:", 5)) {
                options->sink = AudioSink::Alsa;
                options->alsa_device = value[4] ? value + 5 : "";
            } else if (!strcmp(value, "wav"))
                options->sink = AudioSink::Wav;
            else {
                *error = "--audio wants auto, alsa, alsa:DEVICE or wav, not '" + std::string(value) + "'";
                return false;
            }
        } else if (!strcmp(arg, "--volume")) {
            if (!needs_value())
                return false;
            if (!parse_number(value, 0.1, 1.0, &number)) {
                *error = "--volume wants a value from 0.1 to 1.0, not '" + std::string(value) + "'";
                return false;
            }
            options->volume = (float)number;
        } else if (!strcmp(arg, "--size")) {
            if (!needs_value())
                return false;
            if (!parse_size(value, &options->source.width, &options->source.height)) {
                *error = "--size wants even WIDTHxHEIGHT from 16x16 to 3840x2160, not '" + std::string(value) + "'";
                return false;
            }
        } else if (!strcmp(arg, "--tone")) {
            if (!needs_value())
                return false;
            if (!parse_number(value, 20.0, 20000.0, &number)) {
                *error = "--tone wants a frequency from 20 to 20000 Hz, not '" + std::string(value) + "'";
                return false;
            }
            options->source.tone_hz = (int)number;
        } else if (arg[0] == '-' && arg[1]) {
            *error = "unknown option " + std::string(arg);
            return false;
        } else if (options->path.empty()) {
            options->path = arg;
        } else {
            *error = "one file at a time, please";
            return false;
        }
    }
    if (duration_given && options->path.empty())
        options->source.seconds = options->duration;
    if (!options->headless_given) {
        const char *display = getenv("DISPLAY");
        options->headless = !display || !display[0];
    }
    return true;
}

}  // namespace vekplay
