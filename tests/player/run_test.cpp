// SPDX-License-Identifier: Apache-2.0
// vekplay end to end, run as a user runs it: real files made by FFmpeg's
// encoders, an ALSA device, bad input and bad command lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "player/run_util.h"

using namespace vektest;

// ALSA's file plugin stands in for a sound card: what the device is given
// lands in a raw file.
TEST_F(VekplayTest, PlaysOnAnAlsaDevice)
{
    // The whole device string, path included, reaches the player in one argument. alsa-lib reads
    // what follows "file:" as the plugin's parameters, here the file to fill and its format.
    const std::string raw = out_ + "/alsa.raw";
    const std::string device = "file:FILE=" + raw + ",FORMAT=raw";
    // No file is named, and the run is expected to play a 440 Hz tone instead, so this test needs
    // no media. --duration is what ends it.
    const RunResult r = play({"--headless", "--quiet", "--duration", "2", "--audio", "alsa:" + device});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    // The summary must repeat the device name exactly as given, parameters and all.
    EXPECT_EQ(summary["sound"], "ALSA device " + device);
    // With an ALSA device chosen, no WAV may be left in the output folder as well.
    EXPECT_FALSE(file_exists(out_ + "/vekplay.wav"));

    FILE *file = fopen(raw.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Wav pcm;
    // Raw output has no header, so the format the device should have been opened with is stated
    // here. A mismatch shows up below: stereo data read as mono would hold twice the samples, and
    // 2 s would measure as 4 s.
    pcm.rate = 48000;
    pcm.channels = 1;
    pcm.bits = 16;
    int16_t chunk[4096];
    size_t n;
    // fread counts items of 2 bytes, so n is a number of samples, not bytes, and exactly n of the
    // chunk are valid after a short read. Zero, at the end of the file or on an error, ends the
    // loop.
    while ((n = fread(chunk, 2, 4096, file)) > 0)
        pcm.samples.insert(pcm.samples.end(), chunk, chunk + n);
    fclose(file);
    // Measured against the time the run itself reports, not the 2 s asked for: what reached the
    // device and what the summary claims must agree.
    EXPECT_NEAR(pcm.seconds(), first_number(summary["played"]), 0.2);
    double rms = 0.0;
    // The first and last 0.2 s are left out, so the edges of the sound do not disturb the
    // measurement. The tolerance is 1 %: 435.6 to 444.4 Hz passes.
    EXPECT_NEAR(tone_frequency(pcm, 0.2, pcm.seconds() - 0.2, &rms), 440.0, 4.4);
    // The level, filled in by the call above, shows there is a real tone and not a trace of one
    // with the right frequency.
    EXPECT_GT(rms, 0.03);
}

// A device named outright has no fallback: the run must fail with status 1 rather than go on
// without sound or with another output.
TEST_F(VekplayTest, AnAlsaDeviceThatDoesNotOpenIsOneClearMessage)
{
    const RunResult r = play({"--headless", "--audio", "alsa:no_such_device"});
    EXPECT_EQ(r.status, 1);
    // With ALSA's reason, as --audio auto gives it.
    const std::string said = "vekplay: the ALSA device no_such_device does not open (";
    // rfind with position 0 can match at the very start only, so this reads as "begins with". The
    // same idiom is used throughout these tests.
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    // After the opening bracket come the reason, the closing bracket and a newline. More than 3
    // further characters therefore means a reason of at least 2; empty brackets add just 2 and
    // fail.
    EXPECT_GT(r.err.size(), said.size() + 3) << "a reason in the brackets: " << r.err;
    // The size is tested first because it is unsigned: for a 1-character message, size minus 2
    // would wrap to a huge position and substr would throw instead of letting the check fail.
    EXPECT_EQ(r.err.substr(r.err.size() < 2 ? 0 : r.err.size() - 2), ")\n") << r.err;
    // Together with the check above, this one newline is the one that ends the message, so nothing
    // comes before or after the line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The parameter is the name of a media file. The fixture adds nothing to VekplayTest; gtest needs
// a class of its own for tests that take a parameter.
class VekplayFile : public VekplayTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(VekplayFile, PlaysToTheEndInSync)
{
    const std::string path = media(GetParam());
    // An empty path means the file could not be made. The test stops here, so that a fault in the
    // tools is not reported as a fault in playback.
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << GetParam();
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media") << r.out;
    EXPECT_GE(first_number(summary["position"]), 2.9) << "the last picture is near 3 s";
    const double decoded = first_number(summary["frames decoded"]);
    // One frame fewer than the 75 that 3 s hold at 25 a second is accepted.
    EXPECT_GE(decoded, 74);
    EXPECT_GT(first_number(summary["frames shown"]), 0) << r.out;
    // These bounds depend on how fast the machine keeps up, so they are checked just where
    // speed_bounds_apply says so. Decoding and reaching the end are checked regardless. With 75
    // frames decoded, at least 68 must be shown, as 0.9 of 75 is 67.5.
    if (speed_bounds_apply()) {
        EXPECT_GE(first_number(summary["frames shown"]), decoded * 0.9);
        // Both means are in seconds, so the limit is 40 ms. The first line is the player's offset
        // between sound and picture, the second the one it reports at the sink; each has to hold
        // by itself.
        EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
        EXPECT_LE(number_after(summary["A/V at the sink"], "mean"), 0.040) << r.out;
    }
    // The WAV must hold the source's 1000 Hz tone, and the length it is checked against is the
    // play time the run reported.
    expect_tone(out_ + "/vekplay.wav", 1000.0, first_number(summary["played"]));
}

// The three files differ in codec, container and pixel format, while the test expects the same 3 s
// and the same tone from each of them.
INSTANTIATE_TEST_SUITE_P(EncodedByFFmpeg, VekplayFile,
                         ::testing::Values("h264_aac.mp4", "h264_444p10.mkv", "ffv1_flac.mkv"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // gtest allows letters, digits and underscores in a test name but no
                             // dot, so the extension is cut: "h264_aac.mp4" becomes "h264_aac".
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// One kind of input that cannot be played, with the part of the error that tells it from the
// others.
struct BadInput {
    // Used for the test's name and in gtest's printout, so it must be unique among the cases and
    // free of dots and spaces.
    const char *name;
    const char *file;  // null: a path that does not exist
    const char *message;
};

// gtest finds this by the argument's type. Without it the struct is printed as raw bytes, and as
// those are pointers, the text would change from run to run.
void PrintTo(const BadInput &bad, std::ostream *os)
{
    *os << bad.name;
}

class VekplayBadInput : public VekplayTest, public ::testing::WithParamInterface<BadInput> {};

// Unlike a bad command line, which ends with status 2, input that cannot be opened ends with 1,
// and with one line on stderr.
TEST_P(VekplayBadInput, EndsWithOneClearMessage)
{
    const BadInput &bad = GetParam();
    // A null file skips media(), which would try to make it, and names a path in the media folder
    // instead. That path is not empty, so the check below passes and its message, which prints
    // bad.file, is not built for the null case.
    const std::string path = bad.file ? media(bad.file) : std::string(VEKTEST_MEDIA_DIR) + "/missing.mp4";
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << bad.file;
    const RunResult r = play({"--headless", path});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("vekplay: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(bad.message), std::string::npos) << r.err;
    // A run that did not play anything must not print a summary, which scripts could take for a
    // finished one.
    EXPECT_EQ(r.out.find("summary:"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VekplayBadInput,
    ::testing::Values(BadInput{"missing", nullptr, "No such file or directory"},
                      BadInput{"text", "notes.txt", "is not a media file FFmpeg can read"},
                      BadInput{"empty", "empty.mp4", "is not a media file FFmpeg can read"}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

// A display that does not answer: the window's failure says why.
TEST_F(VekplayTest, AWindowThatDoesNotOpenSaysWhy)
{
    // Without --headless even a file with sound alone needs a window. The second argument puts
    // DISPLAY into the player's environment, pointing it at a display number where no server is
    // expected.
    const RunResult r = play({media("audio_only.m4a")}, {"DISPLAY=:59999"});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    // The expected text stops right after "errno " because the number depends on how the
    // connection fails on the system at hand.
    EXPECT_NE(r.err.find("cannot open a window on the display (DISPLAY=:59999): XOpenDisplay failed (DISPLAY=:59999, errno "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// One line that says what is wrong and where to read more, not the usage.
TEST_F(VekplayTest, BadCommandLinesSayWhatIsWrongInOneLine)
{
    // Each case is rejected for its own reason: a number outside the range, a number of the wrong
    // kind, and an option that does not exist. The message is the complete stderr, so any added
    // line, such as a usage text, fails the test.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--volume", "7"}, "vekplay: --volume wants a number from 0.1 to 1, not '7' (try --help)\n"},
        {{"--loop", "1.5"}, "vekplay: --loop wants a whole number, not '1.5' (try --help)\n"},
        {{"--bogus"}, "vekplay: unknown option --bogus (try --help)\n"},
    };
    for (const auto &c : cases) {
        const RunResult r = play(c.args);
        // Status 2 sets a wrong command line apart from a run that failed, which gives 1.
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.message);
        // Stdout stays empty: nothing may have started before the arguments were checked.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VekplayTest, TwoDashesEndTheOptions)
{
    // Taken as an option, --quiet would leave the run without a file to open. Taken as a file name
    // it gives an error about opening it, and status 1 rather than the 2 of a bad command line.
    const RunResult r = play({"--headless", "--", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    EXPECT_NE(r.err.find(" --quiet: "), std::string::npos) << "taken for the file: " << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

// --out naming a file: the message names the file the sound would go to.
TEST_F(VekplayTest, AnOutputFolderThatIsAFileIsOneClearMessage)
{
    // An empty file takes the name the folder would have, so the folder cannot be made and nothing
    // can be written below it.
    const std::string file = out_ + "/taken";
    FILE *taken = fopen(file.c_str(), "w");
    ASSERT_NE(taken, nullptr);
    fclose(taken);
    const RunResult r = play({"--headless", "--out", file, media("h264_aac.mp4")});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(file + " is not a folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(file + "/vekplay.wav"), std::string::npos) << r.err;
    // The fault lies in the folder, so the message must not put it down to the audio output,
    // although the WAV is what could not be written.
    EXPECT_EQ(r.err.find("audio output"), std::string::npos) << r.err;
}


TEST_F(VekplayTest, AudioOnlyPlaysWithoutAWindowWhenHeadless)
{
    const std::string path = media("audio_only.m4a");
    ASSERT_FALSE(path.empty());
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media") << r.out;
    // With no pictures at all, the position checked next has to come from the sound.
    EXPECT_EQ(first_number(summary["frames shown"]), 0);
    EXPECT_NEAR(first_number(summary["position"]), 3.0, 0.1) << r.out;
    EXPECT_EQ(r.out.find("video:"), std::string::npos) << "no video stream listed: " << r.out;
    // The newline is part of the expected text, so the line must end after the track count.
    EXPECT_NE(r.out.find("audio: stream 0, aac 44100 Hz 1 ch, track 1 of 1\n"), std::string::npos) << r.out;
    const std::vector<std::string> files = list_dir(out_);
    // The folder's whole content is compared, so a stray file of any kind fails, not just a
    // snapshot.
    EXPECT_EQ(files, std::vector<std::string>{"vekplay.wav"}) << "no snapshots of a window there is not";
    expect_tone(out_ + "/vekplay.wav", 1000.0, first_number(summary["played"]));
}

// A cover picture is shown as one still picture for the whole play.
class VekplayCover : public VekplayTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(VekplayCover, ShowsTheCoverWhileTheSoundPlays)
{
    const std::string path = media(GetParam());
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << GetParam();
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find(", cover picture\n"), std::string::npos) << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media") << r.out;
    // One picture for about 3 s of sound: the cover is neither redrawn as a new frame nor does its
    // end stop the run.
    EXPECT_EQ(first_number(summary["frames shown"]), 1) << r.out;
    EXPECT_NEAR(first_number(summary["played"]), 3.0, 0.3) << r.out;
    EXPECT_NEAR(first_number(summary["position"]), 3.0, 0.1) << "the sound's: " << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(last_snapshot(out_, &image, &error)) << error;
    // The window takes the cover's own size. At 64 by 48 it has 3072 pixels, so a share above 0.99
    // leaves room for at most 30 that are not red.
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_GT(colour_share(image, 255, 0, 0, 12), 0.99);
    expect_tone(out_ + "/vekplay.wav", 1000.0, first_number(summary["played"]));
}

INSTANTIATE_TEST_SUITE_P(Files, VekplayCover, ::testing::Values("cover.mp3", "cover.m4a"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             const std::string name = info.param;
                             // Both files are called "cover", so the part before the dot would
                             // give two tests one name, which gtest refuses. The extension, "mp3"
                             // or "m4a", tells them apart.
                             return name.substr(name.find('.') + 1);
                         });

// Without sound there is no audio clock to pace the pictures, so the run has to keep time by
// itself.
TEST_F(VekplayTest, VideoOnlyPlaysOnAClockOfItsOwn)
{
    const std::string path = media("video_only.mp4");
    ASSERT_FALSE(path.empty());
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media") << r.out;
    // No audio stream means no output is opened, and so no WAV appears either.
    EXPECT_EQ(summary["sound"], "none");
    EXPECT_FALSE(file_exists(out_ + "/vekplay.wav"));
    EXPECT_GE(first_number(summary["position"]), 2.9) << r.out;
    // Real time: 3 s of pictures take 3 s, not as long as decoding takes.
    EXPECT_NEAR(first_number(summary["played"]), 3.0, 0.3) << r.out;
    const double decoded = first_number(summary["frames decoded"]);
    EXPECT_GE(decoded, 74);
    if (speed_bounds_apply()) {
        EXPECT_GE(first_number(summary["frames shown"]), decoded * 0.9) << r.out;
        EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
    }
    Image image;
    std::string error;
    ASSERT_TRUE(last_snapshot(out_, &image, &error)) << error;
    // A window filled with one colour would count 1, so more than 20 means that a real picture was
    // drawn.
    EXPECT_GT(colour_count(image), 20) << "not blank";
}

// The sound's timestamps do not follow on from the start or from each
// other: the gap is heard as silence, the pictures in it keep their time,
// and --duration counts time played, whatever the clock does.
struct Timeline {
    // Names the test. The file cannot serve for that, as two of the cases play the same one.
    const char *name;
    const char *file;
    double duration;  // --duration; 0: none
    double played;    // seconds the run lasts
    const char *ended;
    // In seconds. The test trims 0.05 s from both ends, so the stretch must be longer than 0.1 s,
    // and the sound must go on for at least 0.9 s after it. In the shortest case that is 2.5 + 0.9
    // = 3.4 s of a 3.5 s run.
    double silent_from, silent_to;  // in the WAV
};

void PrintTo(const Timeline &t, std::ostream *os)
{
    *os << t.name;
}

class VekplayTimeline : public VekplayTest, public ::testing::WithParamInterface<Timeline> {};

// Checks the summary for the pictures and the run's length, then reads the WAV to see where the
// sound is silent and where the tone sets in.
TEST_P(VekplayTimeline, PlaysTheGapAsSilenceAndKeepsThePictures)
{
    const Timeline &t = GetParam();
    const std::string path = media(t.file);
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << t.file;
    std::vector<std::string> args = {"--headless", "--quiet", path};
    // Zero leaves the option out, and the file plays to its end. Otherwise the pair goes in front
    // of the rest, 3.5 as "--duration" and "3.500000", so the path stays last.
    if (t.duration > 0)
        args.insert(args.begin(), {"--duration", std::to_string(t.duration)});
    const RunResult r = play(args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], t.ended) << r.out;
    EXPECT_NEAR(first_number(summary["played"]), t.played, 0.25) << r.out;
    const double decoded = first_number(summary["frames decoded"]);
    if (speed_bounds_apply()) {
        // Pictures that fall into the silence count too: if the clock stood still or jumped across
        // the gap, they would be dropped and the share would sink.
        EXPECT_GE(first_number(summary["frames shown"]), decoded * 0.9) << r.out;
        EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
    }
    Wav wav;
    std::string error;
    ASSERT_TRUE(read_wav(out_ + "/vekplay.wav", &wav, &error)) << error;
    // Starts high so that the silence check below fails, rather than passes, if the measurement
    // leaves it untouched.
    double rms = 1.0;
    // Just the level matters here, so the frequency is ignored. For the gap from 1.5 to 2.5 s the
    // window is 1.55 to 2.45 s.
    tone_frequency(wav, t.silent_from + 0.05, t.silent_to - 0.05, &rms);
    EXPECT_LT(rms, 0.001) << "silence in the gap";
    // For the same gap this listens from 2.6 to 3.4 s. Silence of the wrong length would move the
    // tone out of its place and fail one of the two windows.
    EXPECT_NEAR(tone_frequency(wav, t.silent_to + 0.1, t.silent_to + 0.9, &rms), 1000.0, 10.0) << "tone after it";
}

// The time played includes the silence: 11 s of it and 2 s of tone make 13 s. The last case cuts
// the 4 s file at 3.5 s, beyond the gap, so it also shows that --duration goes on counting while
// there is no sound.
INSTANTIATE_TEST_SUITE_P(
    Files, VekplayTimeline,
    ::testing::Values(Timeline{"late_audio", "late_audio.mp4", 0, 4.0, "end of media", 0.0, 2.0},
                      Timeline{"late_audio_11s", "late_audio_11s.mp4", 0, 13.0, "end of media", 0.0, 11.0},
                      Timeline{"gap", "audio_gap.mkv", 0, 4.0, "end of media", 1.5, 2.5},
                      Timeline{"gap_duration", "audio_gap.mkv", 3.5, 3.5, "duration reached", 1.5, 2.5}),
    [](const ::testing::TestParamInfo<Timeline> &info) { return std::string(info.param.name); });

// The pictures without a time go up one a frame; those after them, timed
// again, are not dropped as late while the sound's clock of that first
// second runs out.
TEST_F(VekplayTest, PicturesWithoutTimesPlayAtTheFrameRate)
{
    const std::string path = media("untimed_start.mkv");
    ASSERT_FALSE(path.empty());
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    // An exact count: not one of the pictures may be lost for lack of a timestamp. 75 in 3 s is 25
    // a second.
    EXPECT_EQ(first_number(summary["frames decoded"]), 75) << r.out;
    EXPECT_NEAR(first_number(summary["played"]), 3.0, 0.3) << r.out;
    if (speed_bounds_apply()) {
        // A few late pictures are tolerated. Dropping those of a whole second would make about 25.
        EXPECT_LE(first_number(summary["frames dropped"]), 3) << r.out;
        EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
    }
}

TEST_F(VekplayTest, ThePositionCountsFromTheStreamsStart)
{
    const std::string path = media("start_1_4.ts");
    ASSERT_FALSE(path.empty());
    // No --quiet here: the loop at the end reads the progress lines, and without them it would
    // pass without checking anything.
    const RunResult r = play({"--headless", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    // The summary gives "position of length", so the first number is the position and the one
    // after " of " the length.
    const double length = number_after(summary["position"], " of ");
    EXPECT_NEAR(length, 3.0, 0.1);
    // For a stream that starts at 1.4 s, a position taken straight from the timestamps would end
    // near 4.4 s, beyond the length of 3 s.
    EXPECT_LE(first_number(summary["position"]), length) << r.out;
    EXPECT_GE(first_number(summary["position"]), length - 0.2) << r.out;
    // Progress lines too: "    1.0 / 3.0 s ...", never beyond the length.
    for (size_t at = r.out.find(" / "); at != std::string::npos; at = r.out.find(" / ", at + 1))
        EXPECT_LE(first_number(r.out.substr(r.out.rfind('\n', at) + 1)), length + 0.05) << r.out;
}

// Positions and lengths are media time from the start: not negative after
// a seek that finds no picture (the stream's only keyframe is at its start),
// not the container's end time for a file that starts at 10 h.
TEST_F(VekplayTest, PositionsAndLengthsAreTimeFromTheStart)
{
    // The first case seeks into a stream that does not start at zero, the second starts far from
    // zero and stops early. Both files are 3 s long.
    const struct {
        const char *file;
        std::vector<std::string> args;
        double length;
    } cases[] = {
        {"start_1_4.ts", {"--start", "2.5"}, 3.0},
        {"start_10h.mkv", {"--duration", "1"}, 3.0},
    };
    for (const auto &c : cases) {
        const std::string path = media(c.file);
        ASSERT_FALSE(path.empty()) << c.file;
        // Progress lines are read below, so --quiet is left out here too. The case's options go in
        // before the path.
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path);
        const RunResult r = play(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        auto summary = parse_summary(r.out);
        // 10 h are 36000 s, so an end time mistaken for the length would read about 36003 instead
        // of 3.
        EXPECT_NEAR(number_after(summary["position"], " of "), c.length, 0.1) << r.out;
        EXPECT_GE(first_number(summary["position"]), 0.0) << r.out;
        EXPECT_LE(first_number(summary["position"]), c.length + 0.1) << r.out;
        for (size_t at = r.out.find(" / "); at != std::string::npos; at = r.out.find(" / ", at + 1)) {
            // Cuts the text from the start of the line that holds the separator. On the first line
            // rfind finds no newline and returns npos; adding 1 wraps it to 0, the start of the
            // output.
            const std::string line = r.out.substr(r.out.rfind('\n', at) + 1);
            EXPECT_GE(first_number(line), 0.0) << r.out;
            // The 3 skips the separator itself: "    1.0 / 3.0 s" gives 1.0 as the position above
            // and 3.0 as the length here.
            EXPECT_NEAR(first_number(line.substr(line.find(" / ") + 3)), c.length, 0.1) << r.out;
        }
    }
}

// A pipe cannot seek back to an MP4's index at its end: nothing plays, and
// the run fails with one message.
TEST_F(VekplayTest, AReadThatFailsBeforeAnythingPlayedFails)
{
    const std::string path = media("h264_aac.mp4");
    ASSERT_FALSE(path.empty());
    // A shell is needed for the redirection, so this goes through run() and not play(). The
    // arguments after the script become $0, $1 and $2: the player, the output folder and the file,
    // quoted so that spaces do no harm. exec replaces the shell, so the status is the player's
    // own. FFmpeg's pipe protocol does not seek, even with a regular file on stdin.
    const RunResult r =
        run({"/bin/sh", "-c", std::string("exec \"$0\" --out \"$1\" --headless pipe:0 <\"$2\""), VEKPLAY_PATH, out_, path},
            120000);
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    EXPECT_EQ(r.err.rfind("vekplay: cannot read pipe:0: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(VekplayTest, OddSizesKeepEveryRowAndColumn)
{
    // Both sides are odd. Chroma stored at half size covers two pixels a sample, so the last
    // column and row have just half a pair, and rounding down would lose them.
    const std::string path = media("red_721x405.mkv");
    ASSERT_FALSE(path.empty());
    const RunResult r = play({"--headless", "--quiet", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(last_snapshot(out_, &image, &error)) << error;
    ASSERT_EQ(image.width, 721);
    ASSERT_EQ(image.height, 405);
    const std::vector<int> red = {255, 0, 0};
    // Stops at the first wrong pixel: one message is enough, where a lost column would otherwise
    // give about a hundred.
    for (int y = 0; y < image.height; y += 4)
        ASSERT_TRUE(near_colour(pixel(image, image.width - 1, y), red, 60)) << "last column, row " << y;
    for (int x = 0; x < image.width; x += 4)
        ASSERT_TRUE(near_colour(pixel(image, x, image.height - 1), red, 60)) << "last row, column " << x;
}

namespace {

// The last snapshot a run left in out has the reference's size and, at the
// middle of each quarter (away from where the colours meet), its colours.
void expect_quarters_like(const std::string &reference, const std::string &out)
{
    // A failed ASSERT leaves this helper, not the test that called it, so the callers use it as
    // their last step.
    Image expected;
    Image image;
    std::string error;
    ASSERT_TRUE(read_png(reference, &expected, &error)) << error;
    ASSERT_TRUE(last_snapshot(out, &image, &error)) << error;
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    // 1 and 3 are the odd quarters of each side, so the four points lie in the middle of the
    // picture's four quarters. A width of 320 gives x = 80 and 240.
    for (int qy = 1; qy <= 3; qy += 2) {
        for (int qx = 1; qx <= 3; qx += 2) {
            const int x = image.width * qx / 4;
            const int y = image.height * qy / 4;
            EXPECT_TRUE(near_colour(pixel(image, x, y), pixel(expected, x, y), 60)) << "at " << x << "," << y;
        }
    }
}

}  // namespace

// The parameter is the turn in degrees, which is also part of the file's name.
class VekplayRotated : public VekplayTest, public ::testing::WithParamInterface<int> {};

// Drawn as FFmpeg's own tool shows the file: the same shape, each edge the
// same colour.
TEST_P(VekplayRotated, ShowsThePictureUpright)
{
    const std::string name = "turned_" + std::to_string(GetParam()) + ".mp4";
    const std::string path = media(name);
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << name;
    const std::string reference = out_ + "/reference.png";
    // The ffmpeg tool applies a file's display matrix by itself, so its first frame is already
    // upright and can serve as the reference.
    ASSERT_TRUE(ffmpeg({"-i", path, "-frames:v", "1"}, reference));
    // The player gets a folder of its own below out_, apart from the reference picture.
    const RunResult r = play({"--headless", "--quiet", "--out", out_ + "/run", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("turned "), std::string::npos) << r.out;
    expect_quarters_like(reference, out_ + "/run");
}

// No naming function is given, so gtest numbers these tests 0, 1 and 2 instead of using the
// degrees.
INSTANTIATE_TEST_SUITE_P(Degrees, VekplayRotated, ::testing::Values(90, 180, 270));

TEST_F(VekplayTest, StartsAtTheKeyframeBeforeTheStartAndSaysWhereItLanded)
{
    const std::string path = media("sparse_keys.mp4");
    ASSERT_FALSE(path.empty());
    // Also covers the spelling with an equals sign, where other tests give the value as a separate
    // argument.
    const RunResult r = play({"--headless", "--quiet", "--start=6", "--duration=1", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("seek to 6.0 s\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("landed at 4.00 s\n"), std::string::npos) << "keyframes at 0, 4 and 8 s: " << r.out;
    auto summary = parse_summary(r.out);
    // Playing 1 s from the keyframe at 4 s ends near 5 s. A position counted from the requested 6
    // s would end near 7 and fail the upper bound.
    EXPECT_GE(first_number(summary["position"]), 4.0) << r.out;
    EXPECT_LE(first_number(summary["position"]), 6.0) << r.out;
}

TEST_F(VekplayTest, LoopsPlayTheFileAgain)
{
    const std::string path = media("h264_aac.mp4");
    ASSERT_FALSE(path.empty());
    const RunResult r = play({"--headless", "--quiet", "--loop", "2", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media");
    // The line is printed on going back, not on the first start, so two plays give one.
    size_t again = 0;
    for (size_t at = r.out.find("again from the start\n"); at != std::string::npos;
         at = r.out.find("again from the start\n", at + 1))
        ++again;
    EXPECT_EQ(again, 1u) << r.out;
    // The time played adds up over the loops, twice 3 s, and so do the decoded frames, twice 74.
    // The position is that within the file, so it is compared with a single length.
    EXPECT_NEAR(first_number(summary["played"]), 6.0, 0.4) << r.out;
    EXPECT_GE(first_number(summary["frames decoded"]), 148) << r.out;
    EXPECT_GE(first_number(summary["position"]), 2.9) << r.out;

    // Back at the start, late sound is preceded by silence again: the
    // pictures before it keep their time on every loop.
    const RunResult late = play({"--headless", "--quiet", "--loop", "2", media("late_audio.mp4")});
    ASSERT_EQ(late.status, 0) << late.err << late.out;
    summary = parse_summary(late.out);
    // Twice the 4 s of a single play. Were the 2 s of silence left out the second time, the sum
    // would be about 6.
    EXPECT_NEAR(first_number(summary["played"]), 8.0, 0.4) << late.out;
    if (speed_bounds_apply()) {
        EXPECT_GE(first_number(summary["frames shown"]), first_number(summary["frames decoded"]) * 0.9) << late.out;
    }
}

// Headless, nothing can resume a paused run: it shows the first picture,
// takes a snapshot of it and ends.
// The seek back to the start fails: no new serial follows, and the run ends
// as at the end of the media instead of waiting for one.
TEST_F(VekplayTest, LoopsEndWhenTheSeekBackFails)
{
    const std::string path = media("raw.h264");
    ASSERT_FALSE(path.empty());
    // Three plays are asked for, but the file cannot be sought back to its start, so the first one
    // is the last.
    const RunResult r = play({"--headless", "--quiet", "--loop", "3", path});
    // The failed seek is reported on stderr, yet the status stays 0, as the file did play to its
    // end once.
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.err.find("seek to 0.0 s failed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("the seek back to the start failed, so it plays no more\n"), std::string::npos) << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "end of media") << r.out;
    // One play of 2 s; three would be about 6.
    EXPECT_NEAR(first_number(summary["played"]), 2.0, 0.3) << r.out;
}

TEST_F(VekplayTest, StartsPausedOnTheFirstPictureAndEndsWhenHeadless)
{
    const std::string path = media("h264_aac.mp4");
    ASSERT_FALSE(path.empty());
    const RunResult r = play({"--headless", "--paused", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["ended"], "paused on the first picture") << r.out;
    EXPECT_EQ(first_number(summary["frames shown"]), 1) << r.out;
    // The clock must not run on while the run is paused, so next to nothing counts as played.
    EXPECT_LT(first_number(summary["played"]), 0.05) << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(last_snapshot(out_, &image, &error)) << error;
    EXPECT_GT(colour_count(image), 20) << "the first picture, not a blank window";

    // Sound alone has no picture to wait for.
    const RunResult sound = play({"--headless", "--paused", media("audio_only.m4a")});
    ASSERT_EQ(sound.status, 0) << sound.err << sound.out;
    // The ending is worded the same with no picture at all. What matters is that the run ends
    // instead of waiting for one.
    EXPECT_EQ(parse_summary(sound.out)["ended"], "paused on the first picture") << sound.out;
}

// A terminal's Ctrl-C reaches the whole job; the private X server is in a
// group of its own, so the player reports the interrupt, not a lost server,
// and exits as a shell reports the signal.
TEST_F(VekplayTest, AnInterruptEndsAHeadlessRunWithTheSignalsStatus)
{
    const std::string path = media("long_keys_5s.mp4");
    ASSERT_FALSE(path.empty());
    // A shell reports a death by signal as 128 plus its number: SIGINT is 2, giving 130, and
    // SIGTERM is 15, giving 143.
    for (const auto &c : {std::make_pair(SIGINT, 130), std::make_pair(SIGTERM, 143)}) {
        // A new process for each signal, as the first one has ended by then.
        Process player;
        ASSERT_TRUE(player.start({VEKPLAY_PATH, "--out", out_, "--headless", path}));
        // Waits for a progress line, so the signal meets a player in the middle of playing and not
        // one still starting up. This needs a run without --quiet, and a file long enough not to
        // end by itself first.
        ASSERT_TRUE(player.wait_for_output(" shown ", 30000)) << player.out() << player.err();
        player.signal_group(c.first);
        // The player has to end by itself within the limit and still print its summary, which is
        // checked below.
        EXPECT_EQ(player.wait(30000), c.second) << player.err() << player.out();
        EXPECT_EQ(player.err().find("X server"), std::string::npos) << player.err();
        EXPECT_EQ(parse_summary(player.out())["ended"], "interrupted") << player.out();
    }
}

TEST_F(VekplayTest, ChoosesAmongAudioTracksAndListsWhatItPlays)
{
    const std::string path = media("two_tracks.mkv");
    ASSERT_FALSE(path.empty());
    RunResult r = play({"--headless", "--quiet", "--duration", "1.5", "--audio-track=2", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Both lines must open the output, in this order. Streams count from 0 and tracks from 1, so
    // the second audio track here is stream 2.
    EXPECT_EQ(r.out.rfind("video: stream 0, h264 160x120 yuv420p\naudio: stream 2, flac 44100 Hz 1 ch, track 2 of 2\n",
                          0),
              0u)
        << r.out;
    // The tone proves which track was really decoded: 500 Hz belongs to the second one.
    expect_tone(out_ + "/vekplay.wav", 500.0, first_number(parse_summary(r.out)["played"]));

    // How many tracks there are is known only once the file is open, so this ends with status 1
    // and not with the 2 of a bad command line.
    r = play({"--headless", "--audio-track", "3", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vekplay: " + path + " has 2 audio track(s), so there is no track 3\n");
}

TEST_F(VekplayTest, TellsItsVersion)
{
    const RunResult r = play({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("vekplay ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("FFmpeg "), std::string::npos) << r.out;
    // Any 1.x release passes; a new major version of the library needs a change here.
    EXPECT_NE(r.out.find("libveksdl 1."), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

// The picture format keeps what the source has: a one-pixel red column (or
// row) on blue comes out red, beside blue, when the source holds it at full
// chroma that way.
struct ColumnSource {
    const char *file;     // column_... or row_...
    const char *picture;  // the summary's picture line starts so
    // Not read for the row_ files, whose checks return before it is looked at.
    bool exact_chroma;    // the line's colour survives
};

void PrintTo(const ColumnSource &c, std::ostream *os)
{
    *os << c.file;
}

class VekplayPictureFormat : public VekplayTest, public ::testing::WithParamInterface<ColumnSource> {};

// Checks the format the player names, then the pixels of the last snapshot: the background for all
// sources, and the line itself where the source keeps its colour.
TEST_P(VekplayPictureFormat, KeepsTheSourcesChroma)
{
    const ColumnSource &c = GetParam();
    const std::string path = media(c.file);
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << c.file;
    const RunResult r = play({"--headless", "--quiet", "--snapshot-interval", "0.5", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    EXPECT_EQ(summary["picture"].rfind(c.picture, 0), 0u) << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(last_snapshot(out_, &image, &error)) << error;
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    const std::vector<int> red = {255, 0, 0};
    const std::vector<int> blue = {0, 0, 255};
    // Away from the column every picture format shows the background.
    for (int x : {4, 58})
        EXPECT_TRUE(near_colour(pixel(image, x, 24), blue, 12)) << "the background at column " << x;
    // The red line is row 23 in these files. 4:2:2 halves the chroma across but not down, so a row
    // keeps its exact colour where a column would be mixed with its neighbour. Rows 22 and 24 must
    // stay blue, which shows that nothing was halved vertically on the way.
    if (std::string(c.file).rfind("row_", 0) == 0) {
        for (int x = 2; x < image.width - 2; x += 5) {
            EXPECT_TRUE(near_colour(pixel(image, x, 23), red, 12)) << "the row, column " << x;
            EXPECT_TRUE(near_colour(pixel(image, x, 22), blue, 12)) << "above it, column " << x;
            EXPECT_TRUE(near_colour(pixel(image, x, 24), blue, 12)) << "below it, column " << x;
        }
        return;
    }
    // 4:2:0 and the semi-planar sources have already mixed the line's chroma with its neighbours',
    // so its colour says nothing about the player, and the background has to do.
    if (!c.exact_chroma)
        return;
    // Columns 30 and 31 would share one chroma sample if the width were halved: the red would fade
    // and column 30 would take on some of it. Both would fail here.
    for (int y = 2; y < image.height - 2; y += 5) {
        EXPECT_TRUE(near_colour(pixel(image, 31, y), red, 12)) << "the column, row " << y;
        EXPECT_TRUE(near_colour(pixel(image, 30, y), blue, 12)) << "left of it, row " << y;
        EXPECT_TRUE(near_colour(pixel(image, 32, y), blue, 12)) << "right of it, row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, VekplayPictureFormat,
    ::testing::Values(ColumnSource{"column_yuv444p_ffv1.mkv", "I4AL: a 4:4:4 source", true},
                      ColumnSource{"column_rgb24_png.mkv", "RV32: an RGB source", true},
                      ColumnSource{"column_rgb24_qtrle.mov", "RV32: an RGB source", true},
                      ColumnSource{"column_rgb24_rawvideo.nut", "RV32: an RGB source", true},
                      ColumnSource{"column_gbrp_ffv1.mkv", "RV32: an RGB source", true},
                      ColumnSource{"row_yuv422p_ffv1.mkv", "I4AL: a 4:2:2 source", true},
                      ColumnSource{"column_yuv420p_ffv1.mkv", "I420: a 4:2:0 source", false},
                      // Raw semi-planar frames, as FFmpeg's format filter gives them.
                      ColumnSource{"column_nv12_rawvideo.nut", "NV12: a semi-planar source", false},
                      ColumnSource{"column_nv21_rawvideo.nut", "NV21: a semi-planar source", false}),
    [](const ::testing::TestParamInfo<ColumnSource> &info) {
        const std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// The pixels' shape stored only in the container shapes the window and the
// picture in it: 320x240 of 4:3 pixels shows as 427x240, filled to its edges.
class VekplayAspect : public VekplayTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(VekplayAspect, ShowsThePixelsShapeTheContainerStates)
{
    const std::string path = media(GetParam());
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make " << GetParam();
    const RunResult r = play({"--headless", "--quiet", "--duration", "1", "--snapshot-interval", "0.5", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(last_snapshot(out_, &image, &error)) << error;
    // 320 times 4/3 is 426.67, rounded to 427. The height stays as it is, so the picture is
    // widened rather than squeezed.
    ASSERT_EQ(image.width, 427);
    ASSERT_EQ(image.height, 240);
    // The pattern's outer bars, red and cyan, reach the window's edges
    // (where the moving shapes leave them be).
    int red = 0;
    int cyan = 0;
    // Rows 40 to 239 make 200, and more than half must match on each side. One pixel in from the
    // edge is enough to catch a border, as columns 1 and 425 would then show the border's colour.
    for (int y = 40; y < image.height; ++y) {
        red += near_colour(pixel(image, 1, y), {255, 0, 0}, 60);
        cyan += near_colour(pixel(image, image.width - 2, y), {0, 230, 255}, 60);
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(cyan, 100);
}

INSTANTIATE_TEST_SUITE_P(Containers, VekplayAspect, ::testing::Values("video_only_16_9.mkv", "video_only_16_9.mp4"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             const std::string name = info.param;
                             // The two files differ in their extension alone, so that part names
                             // the test.
                             return name.substr(name.find('.') + 1);
                         });

// A file whose display matrix mirrors it, paired with the FFmpeg filter that does the same to the
// plain picture.
struct Mirror {
    const char *file;
    const char *filter;  // what makes FFmpeg's picture of the unmirrored file look the same
};

void PrintTo(const Mirror &m, std::ostream *os)
{
    *os << m.file;
}

class VekplayMirrored : public VekplayTest, public ::testing::WithParamInterface<Mirror> {};

// A mirrored display matrix is a flip, not a half turn.
TEST_P(VekplayMirrored, ShowsThePictureMirrored)
{
    const Mirror &m = GetParam();
    const std::string path = media(m.file);
    ASSERT_FALSE(path.empty()) << "could not make " << m.file;
    const std::string reference = out_ + "/reference.png";
    // The reference starts from the unmirrored file and flips it by an explicit filter, so it does
    // not depend on how the tool reads a mirrored matrix. A half turn would swap top and bottom as
    // well as left and right, and put other colours in the quarters.
    ASSERT_TRUE(ffmpeg({"-i", media("three_colours_video.mp4"), "-vf", m.filter, "-frames:v", "1"}, reference));
    const RunResult r = play({"--headless", "--quiet", "--out", out_ + "/run", path});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find(", mirrored"), std::string::npos) << r.out;
    expect_quarters_like(reference, out_ + "/run");
}

INSTANTIATE_TEST_SUITE_P(Matrices, VekplayMirrored,
                         ::testing::Values(Mirror{"mirrored_left_right.mp4", "hflip"},
                                           Mirror{"mirrored_top_bottom.mp4", "vflip"}),
                         [](const ::testing::TestParamInfo<Mirror> &info) {
                             const std::string name = info.param.file;
                             // "mirrored_" is 9 characters long. In "mirrored_left_right.mp4" the
                             // dot is at 19, so 10 characters from 9 on give "left_right".
                             return name.substr(9, name.find('.') - 9);
                         });
