// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "veksdl/veksdl_version.h"

#ifndef VEKPLAY_VERSION
#define VEKPLAY_VERSION "0"
#endif

namespace vekplay {

namespace {

constexpr double kDefaultSourceSeconds = 10.0;
// Column where the help texts begin; an option whose left part reaches it gets its help on the
// next line.
constexpr size_t kHelpColumn = 25;

// An option's value, for its target: the text, and the number when the
// option takes one (already checked against the option's range).
struct Value {
    // Points into argv, or to an empty string for a switch; the targets that keep it copy it into
    // the options.
    const char *text;
    double number;
};

// Sets the option's field; false with *error when the value does not fit
// beyond what the range says.
using Target = bool (*)(const Value &value, Options *options, std::string *error);

struct Option {
    const char *name;   // without the leading "--"
    char short_name;    // 0: none
    const char *value;  // the value's name in the usage text; null: a switch
    // When false, low and high are not looked at and the target gets 0.0 as its number.
    bool number;        // the value is a number in [low, high]
    double low;
    double high;
    Target target;
    const char *help;   // lines separated by '\n'
};

// Writes the two results only when the whole text fits, so a refused size leaves the earlier one
// in place.
bool parse_size(const char *text, int *width, int *height)
{
    int w = 0;
    int h = 0;
    char tail = 0;
    // The %c is there to catch trailing text: "640x360" converts two items, "640x360p" three and
    // "640x" one, and only two will do.
    if (sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 3840 || h > 2160 || w % 2 ||
        h % 2)
        return false;
    *width = w;
    *height = h;
    return true;
}

bool set_sink(const Value &value, Options *o, std::string *error)
{
    const char *text = value.text;
    if (!strcmp(text, "auto")) {
        o->sink = AudioSink::Auto;
    } else if (!strcmp(text, "alsa") || !strncmp(text, "alsa:", 5)) {
        o->sink = AudioSink::Alsa;
        // Here text[4] is either the end of the text or the colon. "alsa:hw:0" gives the device
        // "hw:0"; "alsa" and "alsa:" both give the empty name, which stands for the default
        // device.
        o->alsa_device = text[4] ? text + 5 : "";
    } else if (!strcmp(text, "wav")) {
        o->sink = AudioSink::Wav;
    } else {
        *error = "--audio wants auto, alsa, alsa:DEVICE or wav, not '" + std::string(text) + "'";
        return false;
    }
    return true;
}

bool set_audio_api(const Value &value, Options *o, std::string *error)
{
    // strcmp gives 0 on a match, so this holds only when the text is neither of the two names.
    if (strcmp(value.text, "opensles") && strcmp(value.text, "ohaudio")) {
        *error = "--audio-api wants opensles or ohaudio, not '" + std::string(value.text) + "'";
        return false;
    }
    o->ohaudio = !strcmp(value.text, "ohaudio");
    return true;
}

bool set_size(const Value &value, Options *o, std::string *error)
{
    if (parse_size(value.text, &o->source.width, &o->source.height))
        return true;
    *error = "--size wants even WIDTHxHEIGHT from 16x16 to 3840x2160, not '" + std::string(value.text) + "'";
    return false;
}

// A count or an index: 1.5 loops or track 2.5 is a typing error, not 1 or 2.
bool whole_number(const Value &value, const char *name, int *field, std::string *error)
{
    // The number has passed the option's range by now, at most 1e6 for the options that come here,
    // so the cast to int below cannot overflow.
    if (value.number != floor(value.number)) {
        *error = std::string("--") + name + " wants a whole number, not '" + value.text + "'";
        return false;
    }
    *field = (int)value.number;
    return true;
}

bool set_loops(const Value &value, Options *o, std::string *error)
{
    return whole_number(value, "loop", &o->loops, error);
}

bool set_audio_track(const Value &value, Options *o, std::string *error)
{
    return whole_number(value, "audio-track", &o->audio_track, error);
}

bool set_headless(const Value &, Options *o, std::string *)
{
    o->headless = true;
    // Tells parse_options() that the choice was made here, so that it does not derive it from
    // DISPLAY.
    o->headless_given = true;
    return true;
}

// A target that sets one field from the value.
#define VEKPLAY_SET(field, expr) [](const Value &v, Options *o, std::string *) { (void)v; o->field = (expr); return true; }

// The usage text lists the options in this order. Some names are repeated elsewhere and must
// change together: parse_options() looks for "duration", and set_loops() and set_audio_track()
// name theirs in errors.
const Option kOptions[] = {
    {"headless", 0, nullptr, false, 0, 0, set_headless,
     "run on a private Xvfb; write snapshots and a WAV (the default\nwhen DISPLAY is not set)"},
    {"duration", 0, "SECONDS", true, 0.1, 1e7, VEKPLAY_SET(duration, v.number),
     "stop after this much playback (the default source lasts 10 s)"},
    {"start", 0, "SECONDS", true, 0.0, 1e7, VEKPLAY_SET(start, v.number),
     "start at the keyframe at or before this position"},
    {"paused", 0, nullptr, false, 0, 0, VEKPLAY_SET(start_paused, true),
     "start paused on the first picture (headless: show it, take\na snapshot of it and end)"},
    {"loop", 0, "N", true, 0, 1e6, set_loops, "play N times; 0: for ever (default 1)"},
    {"audio-track", 0, "N", true, 1, 1e3, set_audio_track,
     "play the file's Nth audio track (default: FFmpeg's best)"},
    {"out", 0, "DIR", false, 0, 0, VEKPLAY_SET(out_dir, v.text),
     "folder for snapshots and the WAV (default: vekplay-out)"},
    {"snapshot-interval", 0, "S", true, 0.0, 1e6, VEKPLAY_SET(snapshot_interval, v.number),
     "seconds of playback between snapshots; 0: none\n(default: 1 headless, none on a display)"},
    {"audio", 0, "auto|alsa[:DEVICE]|wav", false, 0, 0, set_sink,
     "where the sound goes; auto: ALSA's default device when it\nopens, otherwise a WAV file in the output folder\n"
     "(headless: WAV)"},
    {"audio-api", 0, "opensles|ohaudio", false, 0, 0, set_audio_api,
     "the library's audio output (default: opensles)"},
    {"volume", 0, "V", true, 0.1, 1.0, VEKPLAY_SET(volume, (float)v.number), "0.1 to 1.0 (default 1.0)"},
    {"size", 0, "WxH", false, 0, 0, set_size, "size of the default source's picture (default 640x360)"},
    {"tone", 0, "HZ", true, 20.0, 20000.0, VEKPLAY_SET(source.tone_hz, (int)v.number),
     "frequency of the default source's tone (default 440)"},
    {"quiet", 'q', nullptr, false, 0, 0, VEKPLAY_SET(quiet, true), "no progress lines"},
    {"log", 0, nullptr, false, 0, 0, VEKPLAY_SET(library_log, true),
     "let the library and FFmpeg log (to standard error)"},
    {"version", 0, nullptr, false, 0, 0, VEKPLAY_SET(version, true), "vekplay's version, the library's and FFmpeg's"},
    {"help", 'h', nullptr, false, 0, 0, VEKPLAY_SET(help, true), "this text"},
};

#undef VEKPLAY_SET

// The option arg names ("--name", "--name=value" or "-x"); *inline_value
// points after '=' when there is one.
const Option *find_option(const char *arg, const char **inline_value)
{
    *inline_value = nullptr;
    // Exactly one character after the dash: "-q" is looked up here, while "-qh" and a lone "-"
    // match nothing. Options without a short name hold 0, which cannot equal arg[1], as that is
    // known not to be 0.
    if (arg[0] == '-' && arg[1] && arg[1] != '-' && !arg[2]) {
        for (const Option &option : kOptions)
            if (option.short_name == arg[1])
                return &option;
        return nullptr;
    }
    if (strncmp(arg, "--", 2) != 0)
        return nullptr;
    const char *name = arg + 2;
    const char *equals = strchr(name, '=');
    // Only the part before '=' is the name: "--out=dir" looks for the three characters "out".
    const size_t length = equals ? (size_t)(equals - name) : strlen(name);
    for (const Option &option : kOptions) {
        // Comparing the lengths first rules out abbreviations: "--vol" does not find "volume", nor
        // does "--audio" find "audio-track".
        if (strlen(option.name) == length && !strncmp(option.name, name, length)) {
            *inline_value = equals ? equals + 1 : nullptr;
            return &option;
        }
    }
    return nullptr;
}

std::string range_text(double value)
{
    char text[32];
    // %g keeps short bounds short, 0.1 as "0.1", but writes 1e7 as "1e+07".
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Checks a numeric value against the option's range before its target sees it, so the targets can
// cast without checks of their own.
bool apply(const Option &option, const char *text, Options *options, std::string *error)
{
    Value value{text, 0.0};
    if (option.number) {
        char *end = nullptr;
        value.number = strtod(text, &end);
        // Refuses an empty text, anything left after the number ("5s" stops at the 's') and values
        // outside the bounds, which are themselves allowed. The range test is negated as a whole
        // because NaN fails both comparisons and would slip through a test for "too low or too
        // high".
        if (!text[0] || *end || !(value.number >= option.low && value.number <= option.high)) {
            *error = "--" + std::string(option.name) + " wants a number from " + range_text(option.low) +
                     " to " + range_text(option.high) + ", not '" + text + "'";
            return false;
        }
    }
    return option.target(value, options, error);
}

std::string make_usage()
{
    std::string text = "usage: vekplay [options] [FILE]\n"
                       "Plays FILE through libveksdl; without FILE, a test pattern and a tone.\n"
                       "Options take their value as --name VALUE or --name=VALUE.\n\n";
    for (const Option &option : kOptions) {
        // "  --snapshot-interval S" is 23 characters and gets two spaces before its help; "
        // --audio auto|alsa[:DEVICE]|wav" is 32, so its help starts on a new line.
        std::string left = "  --" + std::string(option.name);
        if (option.short_name)
            left += std::string(", -") + option.short_name;
        if (option.value)
            left += std::string(" ") + option.value;
        // The help starts on the option's line when the option leaves room.
        text += left.size() < kHelpColumn ? left + std::string(kHelpColumn - left.size(), ' ')
                                          : left + "\n" + std::string(kHelpColumn, ' ');
        // Each pass takes one line of the help. The first needs no indent, since the text already
        // stands at the help column.
        for (const char *line = option.help; *line;) {
            const char *end = strchr(line, '\n');
            const size_t length = end ? (size_t)(end - line) : strlen(line);
            if (line != option.help)
                text += std::string(kHelpColumn, ' ');
            text += std::string(line, length) + "\n";
            // Steps over the newline as well; after the last line there is none, and the step
            // lands on the terminator that ends the loop.
            line += length + (end ? 1 : 0);
        }
    }
    text += "  --                     the options end; what follows is the FILE\n";
    text += "\nKeys on a display:\n"
            "  space, p               pause or resume\n"
            "  s                      one frame forward (pauses)\n"
            "  left, right            seek 10 s back or forward\n"
            "  down, up               seek 1 minute back or forward\n"
            "  9, 0 (keypad /, *)     volume down or up\n"
            "  m                      mute or unmute\n"
            "  f                      full screen or back\n"
            "  q, Esc                 quit\n"
            "\nExit status: 0 after the end, --duration or a quit; 1 after an error;\n"
            "2 for a bad command line; 130 after SIGINT (Ctrl-C) and 143 after\n"
            "SIGTERM, as a shell reports a process those signals ended.\n";
    return text;
}

}  // namespace

const std::string &usage_text()
{
    // Built on the first call and kept, so the returned reference stays good until the program
    // ends.
    static const std::string text = make_usage();
    return text;
}

std::string version_text()
{
    // FFmpeg packs a version into one integer. These numbers are asked of the libraries loaded at
    // run time, while libveksdl's come from the header this was compiled with.
    const auto version = [](unsigned v) {
        return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
               std::to_string(AV_VERSION_MICRO(v));
    };
    return std::string("vekplay ") + VEKPLAY_VERSION + " (libveksdl " + std::to_string(VEKSDL_MAJOR_VERSION) + "." +
           std::to_string(VEKSDL_MINOR_VERSION) + "." + std::to_string(VEKSDL_PATCH_VERSION) + "; FFmpeg " +
           av_version_info() + ": libavformat " +
           version(avformat_version()) + ", libavcodec " + version(avcodec_version()) + ", libavutil " +
           version(avutil_version()) + ")\n";
}

// Reads the whole command line before anything is derived from it, so --help after a mistake still
// reports the mistake. On false, *error is set and *options may hold what the arguments before it
// set.
bool parse_options(int argc, char **argv, Options *options, std::string *error)
{
    options->source.seconds = kDefaultSourceSeconds;
    bool duration_given = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = nullptr;
        // Only the first "--" ends the options; a second one is taken as the FILE.
        if (!options_ended && !strcmp(arg, "--")) {
            options_ended = true;
            continue;
        }
        // After "--" nothing is looked up, so a file whose name starts with a dash can be played.
        const Option *option = options_ended ? nullptr : find_option(arg, &value);
        // A lone "-" is not refused here and goes on as the FILE.
        if (!option && !options_ended && arg[0] == '-' && arg[1]) {
            *error = "unknown option " + std::string(arg);
            return false;
        }
        if (!option) {
            if (!options->path.empty()) {
                *error = "one file at a time, please";
                return false;
            }
            options->path = arg;
            continue;
        }
        // "--quiet=1" ends here: a switch would otherwise drop the value silently.
        if (!option->value && value) {
            *error = "--" + std::string(option->name) + " takes no value";
            return false;
        }
        // "--out=" does not come in here, since its value is empty but present; only a missing '='
        // takes the next argument.
        if (option->value && !value) {
            if (i + 1 >= argc) {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like: "--start -5" reads -5 as the
            // value, which the range then refuses. Moving i on keeps the loop from reading it
            // again as an option or FILE.
            value = argv[++i];
        }
        if (!apply(*option, value ? value : "", options, error))
            return false;
        duration_given = duration_given || !strcmp(option->name, "duration");
    }
    // This has to wait for the end of the loop, as FILE may follow --duration. Without a FILE,
    // "--duration 30" makes the generated source 30 s long instead of 10.
    if (duration_given && options->path.empty())
        options->source.seconds = options->duration;
    if (!options->headless_given) {
        const char *display = getenv("DISPLAY");
        // An empty DISPLAY counts as not set.
        options->headless = !display || !display[0];
    }
    return true;
}

}  // namespace vekplay
