/* SPDX-License-Identifier: Apache-2.0 */
// Running vekplay as a user would, and reading what it leaves behind: its
// summary, the WAV of the sound and the PNG snapshots of the window.
#pragma once


#include <stdint.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vektest {

// Frame drops and lateness measure how fast the machine runs the player. In
// sanitizer builds and under emulation, which run it several times slower,
// those bounds would measure the sanitizer or the emulator: the checks that
// need speed apply only elsewhere.
constexpr bool speed_bounds_apply()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VEKTEST_EMULATED)
    return false;
#else
    return true;
#endif
}


// A child process with its standard output and error captured.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // env entries ("NAME=value") are added to, or replace, our environment;
    // "NAME=" alone removes NAME.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    // Reads output until text appears in standard output at or after
    // offset `from`, or ms pass.
    bool wait_for_output(const std::string &text, int ms, size_t from = 0);
    // Waits for the exit (killing the child after ms); the exit status, or
    // 128 + the signal that ended it, or -1.
    int wait(int ms);
    // Sends sig to the child while it runs.
    void signal(int sig);
    // Sends sig to the child's process group, as a terminal's Ctrl-C does.
    void signal_group(int sig);

    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

private:
    bool pump(int ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string> &argv, int timeout_ms, const std::vector<std::string> &env = {});

// "  key: value" lines after "summary:".
std::map<std::string, std::string> parse_summary(const std::string &out);
// The first number in text, or NaN.
double first_number(const std::string &text);
// The number right after word in text ("mean 0.004 s" -> 0.004), or NaN.
double number_after(const std::string &text, const std::string &word);

struct Wav {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<int16_t> samples;  // interleaved
    double seconds() const { return rate && channels ? (double)samples.size() / channels / rate : 0.0; }
};
bool read_wav(const std::string &path, Wav *wav, std::string *error);
// Frequency of the strongest tone on channel 0 between from and to seconds,
// by counting zero crossings outside runs of padding silence, and the RMS
// level there (full scale 1.0).
double tone_frequency(const Wav &wav, double from, double to, double *rms);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
bool read_png(const std::string &path, Image *image, std::string *error);
// Share of pixels within tolerance of the colour.
double colour_share(const Image &image, uint8_t r, uint8_t g, uint8_t b, int tolerance);
// Number of distinct colours, each channel quantised to 3 bits.
int colour_count(const Image &image);
// The pixel at x, y as {r, g, b}.
std::vector<int> pixel(const Image &image, int x, int y);
// Whether two colours are within tolerance on every channel.
bool near_colour(const std::vector<int> &a, const std::vector<int> &b, int tolerance);

// A fresh folder under the system's temporary folder.
std::string make_temp_dir(const std::string &stem);
bool file_exists(const std::string &path);
std::vector<std::string> list_dir(const std::string &path);
// Runs the ffmpeg tool (quietly) with these arguments; true when it made out.
bool ffmpeg(const std::vector<std::string> &args, const std::string &out);

// The test media by name (h264_aac.mp4, h264_444p10.mkv, ffv1_flac.mkv, long_keys_5s.mp4,
// audio_only.m4a, video_only.mp4, red_721x405.mkv, three_colours.mp4 and its
// turned_90/180/270.mp4, late_audio.mp4, audio_gap.mkv, start_1_4.ts,
// sparse_keys.mp4, two_tracks.mkv, notes.txt, empty.mp4, and those the
// recipes in run_util.cpp name besides), made with the
// ffmpeg tool the first time a case needs it and kept in the build folder;
// parallel cases may both make a file, and the rename keeps that harmless.
// Empty when it cannot be made.
std::string media(const std::string &name);

// A case that runs vekplay, with a fresh output folder for it, removed
// afterwards unless the case failed (then it is kept for a look).
class VekplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // vekplay --out out_ args...
    RunResult play(std::vector<std::string> args, const std::vector<std::string> &env = {}) const;

    std::string out_;
};

// The WAV holds what was played, in real time, and the tone at hz.
void expect_tone(const std::string &wav_path, double hz, double played);
// The last snapshot a run left in out.
bool last_snapshot(const std::string &out, Image *image, std::string *error);

}  // namespace vektest
