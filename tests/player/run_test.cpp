// vekplay end to end, run as a user runs it: the headless demo, real files
// made by FFmpeg's encoders, bad input, and the keys on a display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "player/run_util.h"
#include "xvfb.h"

using namespace vektest;

namespace {

constexpr int kRunTimeoutMillis = 120000;

const std::vector<std::string> kPattern = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3"};
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=3"};
const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The test media, made with the ffmpeg tool the first time a case needs it
// and kept in the build folder; parallel cases may both make a file, and
// the rename keeps that harmless.
std::string media(const std::string &name)
{
    const std::string dir = VEKTEST_MEDIA_DIR;
    const std::string path = dir + "/" + name;
    if (file_exists(path))
        return path;
    mkdir(dir.c_str(), 0755);
    const std::string part = path + ".part" + std::to_string(getpid()) + path.substr(path.rfind('.'));
    bool made = false;
    if (name == "h264_aac.mp4")
        made = ffmpeg(join({kPattern, kTone, kX264, {"-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"}}), part);
    else if (name == "h264_444p10.mkv")
        made = ffmpeg(join({kPattern, kTone, kX264, {"-pix_fmt", "yuv444p10le", "-c:a", "aac"}}), part);
    else if (name == "long.mp4")
        made = ffmpeg(join({{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=44100:duration=20"},
                            kX264,
                            {"-pix_fmt", "yuv420p", "-c:a", "aac"}}),
                      part);
    else if (name == "audio_only.m4a")
        made = ffmpeg(join({kTone, {"-c:a", "aac"}}), part);
    else if (name == "video_only.mp4")
        made = ffmpeg(join({kPattern, kX264, {"-pix_fmt", "yuv420p"}}), part);
    else if (name == "notes.txt" || name == "empty.mp4") {
        FILE *file = fopen(part.c_str(), "w");
        if (file) {
            if (name == "notes.txt")
                fputs("This is a note, not a film.\nIt has two lines.\n", file);
            made = fclose(file) == 0;
        }
    }
    if (!made || rename(part.c_str(), path.c_str()) != 0)
        return "";
    return path;
}

class Vekplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_ = make_temp_dir("vekplay-out");
        ASSERT_FALSE(out_.empty());
    }

    // Headless unless told otherwise, quiet, into out_.
    RunResult play(std::vector<std::string> args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = {VEKPLAY_PATH, "--out", out_};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, kRunTimeoutMillis, env);
    }

    std::string out_;
};

void expect_tone(const std::string &wav_path, double hz, double played, double *wav_seconds = nullptr)
{
    Wav wav;
    std::string error;
    ASSERT_TRUE(read_wav(wav_path, &wav, &error)) << error;
    if (wav_seconds)
        *wav_seconds = wav.seconds();
    EXPECT_NEAR(wav.seconds(), played, 0.2) << "the WAV holds what was played, in real time";
    double rms = 0.0;
    const double found = tone_frequency(wav, 0.2, wav.seconds() - 0.2, &rms);
    EXPECT_NEAR(found, hz, hz * 0.01) << "tone of the WAV";
    EXPECT_GT(rms, 0.03) << "a tone, not silence (the tone sources play at 1/8 of full scale)";
}

}  // namespace

TEST_F(Vekplay, HeadlessDemoShowsThePatternAndPlaysTheTone)
{
    const RunResult r = play({"--headless", "--duration", "3", "--snapshot-interval", "1"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    ASSERT_FALSE(summary.empty()) << r.out;
    const double shown = first_number(summary["frames shown"]);
    const double dropped = first_number(summary["frames dropped"]);
    EXPECT_GE(shown, 60) << "3 s at 30 frames per second";
    EXPECT_LE(dropped, shown * 0.05) << r.out;
    EXPECT_NE(r.out.find("shown "), std::string::npos) << "progress lines once a second";
    EXPECT_EQ(summary["sound"], "WAV file " + out_ + "/vekplay.wav");

    const double played = first_number(summary["played"]);
    EXPECT_NEAR(played, 3.0, 0.2);
    expect_tone(out_ + "/vekplay.wav", 440.0, played);

    const std::vector<std::string> files = list_dir(out_);
    std::vector<std::string> snapshots;
    for (const std::string &name : files)
        if (name.rfind("snapshot-", 0) == 0)
            snapshots.push_back(name);
    ASSERT_GE(snapshots.size(), 2u) << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(read_png(out_ + "/" + snapshots.back(), &image, &error)) << error;
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_GT(colour_count(image), 20) << "not blank";
    // The pattern's bars: red, green, yellow, blue, magenta and cyan.
    const struct {
        const char *name;
        uint8_t r, g, b;
    } bars[] = {{"red", 255, 0, 0}, {"green", 0, 204, 0}, {"yellow", 255, 240, 0},
                {"blue", 0, 0, 255}, {"magenta", 255, 51, 255}, {"cyan", 0, 230, 255}};
    for (const auto &bar : bars)
        EXPECT_GT(colour_share(image, bar.r, bar.g, bar.b, 60), 0.04) << bar.name;
}

// ALSA's file plugin stands in for a sound card: what the device is given
// lands in a raw file.
TEST_F(Vekplay, PlaysOnAnAlsaDevice)
{
    const std::string raw = out_ + "/alsa.raw";
    const std::string device = "file:FILE=" + raw + ",FORMAT=raw";
    const RunResult r = play({"--headless", "--quiet", "--duration", "2", "--audio", "alsa:" + device});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["sound"], "ALSA device " + device);
    EXPECT_FALSE(file_exists(out_ + "/vekplay.wav"));

    FILE *file = fopen(raw.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Wav pcm;
    pcm.rate = 48000;
    pcm.channels = 1;
    pcm.bits = 16;
    int16_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 2, 4096, file)) > 0)
        pcm.samples.insert(pcm.samples.end(), chunk, chunk + n);
    fclose(file);
    EXPECT_NEAR(pcm.seconds(), first_number(summary["played"]), 0.2);
    double rms = 0.0;
    EXPECT_NEAR(tone_frequency(pcm, 0.2, pcm.seconds() - 0.2, &rms), 440.0, 4.4);
    EXPECT_GT(rms, 0.03);
}

TEST_F(Vekplay, AnAlsaDeviceThatDoesNotOpenIsOneClearMessage)
{
    const RunResult r = play({"--headless", "--audio", "alsa:no_such_device"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vekplay: the ALSA device no_such_device does not open\n");
}

class VekplayFile : public Vekplay, public ::testing::WithParamInterface<const char *> {};

TEST_P(VekplayFile, PlaysToTheEndInSync)
{
    const std::string path = media(GetParam());
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << GetParam();
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media") << r.out;
    EXPECT_GE(first_number(summary["position"]), 2.9) << "the last picture is near 3 s";
    const double decoded = first_number(summary["frames decoded"]);
    EXPECT_GE(decoded, 74);
    EXPECT_GE(first_number(summary["frames shown"]), decoded * 0.9);
    EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
    EXPECT_LE(number_after(summary["A/V at the sink"], "mean"), 0.040) << r.out;
    expect_tone(out_ + "/vekplay.wav", 1000.0, first_number(summary["played"]));
}

INSTANTIATE_TEST_SUITE_P(EncodedByFFmpeg, VekplayFile, ::testing::Values("h264_aac.mp4", "h264_444p10.mkv"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

struct BadInput {
    const char *name;
    const char *file;  // null: a path that does not exist
    const char *message;
};

void PrintTo(const BadInput &bad, std::ostream *os)
{
    *os << bad.name;
}

class VekplayBadInput : public Vekplay, public ::testing::WithParamInterface<BadInput> {};

TEST_P(VekplayBadInput, EndsWithOneClearMessage)
{
    const BadInput &bad = GetParam();
    const std::string path = bad.file ? media(bad.file) : std::string(VEKTEST_MEDIA_DIR) + "/missing.mp4";
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << bad.file;
    const RunResult r = play({"--headless", path});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("vekplay: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(bad.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("summary:"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VekplayBadInput,
    ::testing::Values(BadInput{"missing", nullptr, "No such file or directory"},
                      BadInput{"text", "notes.txt", "is not a media file FFmpeg can read"},
                      BadInput{"empty", "empty.mp4", "is not a media file FFmpeg can read"},
                      BadInput{"audio_only", "audio_only.m4a", "has no video stream"},
                      BadInput{"video_only", "video_only.mp4", "has no audio stream"}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

TEST_F(Vekplay, BadCommandLinesPrintTheUsage)
{
    const RunResult r = play({"--volume", "7"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--volume wants"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: vekplay"), std::string::npos) << r.err;
}

namespace {

// The player's window on the display: the one named "vekplay".
::Window find_player_window(Display *display)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "vekplay")
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void press(Display *display, ::Window window, KeySym sym)
{
    XKeyEvent key = {};
    key.type = KeyPress;
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, sym);
    XEvent event;
    event.xkey = key;
    XSendEvent(display, window, False, KeyPressMask, &event);
    XFlush(display);
}

}  // namespace

TEST_F(Vekplay, KeysPauseResumeChangeTheVolumeSeekAndQuit)
{
    vekplay::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(1024, 768, &error)) << error;
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);

    const std::string path = media("long.mp4");
    ASSERT_FALSE(path.empty());
    Process player;
    ASSERT_TRUE(player.start({VEKPLAY_PATH, "--out", out_, "--audio", "wav", path},
                             {"DISPLAY=" + xvfb.display()}));
    ASSERT_TRUE(player.wait_for_output(" shown ", 30000)) << player.out() << player.err();
    ::Window window = find_player_window(display);
    ASSERT_NE(window, 0u);

    size_t mark = player.out().size();
    press(display, window, XK_space);
    EXPECT_TRUE(player.wait_for_output("paused\n", 10000, mark)) << player.out();
    mark = player.out().size();
    press(display, window, XK_space);
    EXPECT_TRUE(player.wait_for_output("playing\n", 10000, mark)) << player.out();
    press(display, window, XK_Down);
    EXPECT_TRUE(player.wait_for_output("volume 0.9\n", 10000, mark)) << player.out();
    press(display, window, XK_Up);
    EXPECT_TRUE(player.wait_for_output("volume 1.0\n", 10000, mark)) << player.out();
    press(display, window, XK_Right);
    EXPECT_TRUE(player.wait_for_output("seek to 1", 10000, mark)) << player.out();
    // A progress line from after the seek: playback goes on at 10 s and more.
    mark = player.out().size();
    EXPECT_TRUE(player.wait_for_output(" / 20.0 s", 10000, mark)) << player.out();
    press(display, window, XK_q);
    const int status = player.wait(30000);
    XCloseDisplay(display);

    EXPECT_EQ(status, 0) << player.err() << player.out();
    auto summary = parse_summary(player.out());
    EXPECT_EQ(summary["ended"], "quit") << player.out();
    EXPECT_GE(first_number(summary["position"]), 10.0) << player.out();
    EXPECT_LT(first_number(summary["frames dropped"]), 30) << player.out();
}
