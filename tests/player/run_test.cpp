// vekplay end to end, run as a user runs it: real files made by FFmpeg's
// encoders, an ALSA device, bad input and bad command lines.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/run_util.h"

using namespace vektest;

// ALSA's file plugin stands in for a sound card: what the device is given
// lands in a raw file.
TEST_F(VekplayTest, PlaysOnAnAlsaDevice)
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

TEST_F(VekplayTest, AnAlsaDeviceThatDoesNotOpenIsOneClearMessage)
{
    const RunResult r = play({"--headless", "--audio", "alsa:no_such_device"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vekplay: the ALSA device no_such_device does not open\n");
}

class VekplayFile : public VekplayTest, public ::testing::WithParamInterface<const char *> {};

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
    EXPECT_GT(first_number(summary["frames shown"]), 0) << r.out;
    if (speed_bounds_apply()) {
        EXPECT_GE(first_number(summary["frames shown"]), decoded * 0.9);
        EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
        EXPECT_LE(number_after(summary["A/V at the sink"], "mean"), 0.040) << r.out;
    }
    expect_tone(out_ + "/vekplay.wav", 1000.0, first_number(summary["played"]));
}

INSTANTIATE_TEST_SUITE_P(EncodedByFFmpeg, VekplayFile,
                         ::testing::Values("h264_aac.mp4", "h264_444p10.mkv", "ffv1_flac.mkv"),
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

class VekplayBadInput : public VekplayTest, public ::testing::WithParamInterface<BadInput> {};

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

TEST_F(VekplayTest, BadCommandLinesPrintTheUsage)
{
    const RunResult r = play({"--volume", "7"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--volume wants"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: vekplay"), std::string::npos) << r.err;
}

