// SPDX-License-Identifier: Apache-2.0
// Where a renderer's PCM goes: nowhere, a WAV file or an ALSA device.
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "host.h"

namespace ohhost {
namespace {

// Turns a process-wide choice of destination into an object that takes interleaved PCM through
// write(). The choose functions store that choice under a mutex, and open_current_sink copies it
// and builds the matching sink, so a later choice affects only sinks opened after it. If nothing
// was chosen before the first open, the environment is consulted once. A WAV file or device that
// cannot be opened yields a null pointer, except that a failed ALSA device can fall back to a WAV
// file.
class NullSink final : public Sink {
public:
    void write(const void *, size_t) override {}
};

// A 44-byte RIFF/WAVE header, rewritten with the real sizes on close.
class WavSink final : public Sink {
public:
    static std::unique_ptr<Sink> open(const std::string &path, const PcmFormat &format)
    {
        FILE *file = fopen(path.c_str(), "wb");
        if (!file)
            return nullptr;
        std::unique_ptr<WavSink> sink(new WavSink(file, format));
        // Reserves the first 44 bytes so samples land after them; the sizes are still zero here
        // and are filled in by the destructor.
        sink->write_header();
        return sink;
    }
    ~WavSink() override
    {
        // On output that cannot seek, the header is not written again, since it would land after
        // the samples.
        if (fseek(file_, 0, SEEK_SET) == 0)
            write_header();
        fclose(file_);
    }
    void write(const void *pcm, size_t bytes) override
    {
        if (fwrite(pcm, 1, bytes, file_) == bytes)
            data_bytes_ += bytes;
    }

private:
    WavSink(FILE *file, const PcmFormat &format) : file_(file), format_(format) {}
    // Stores the lowest byte first whatever the host's byte order: 36 in four bytes becomes 24 00
    // 00 00 in hex.
    static void put_le(uint8_t *at, uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            at[i] = (uint8_t)(value >> (8 * i));
    }
    void write_header()
    {
        // RIFF sizes are 32-bit while the byte count is 64-bit. The cap leaves room for the 36
        // added below, so the RIFF size peaks at 0xFFFFFFF7 instead of wrapping.
        const uint32_t data = data_bytes_ > 0xFFFFFFD3u ? 0xFFFFFFD3u : (uint32_t)data_bytes_;
        // Bytes per frame across all channels: 2 channels of 16 bits give 4, and at 48000 Hz the
        // byte rate below is 192000.
        const uint32_t block = (uint32_t)(format_.channels * format_.bits / 8);
        uint8_t h[44];
        memcpy(h, "RIFF", 4);
        put_le(h + 4, data + 36, 4);
        memcpy(h + 8, "WAVEfmt ", 8);
        put_le(h + 16, 16, 4);
        put_le(h + 20, 1, 2);
        put_le(h + 22, (uint32_t)format_.channels, 2);
        put_le(h + 24, (uint32_t)format_.rate, 4);
        put_le(h + 28, (uint32_t)format_.rate * block, 4);
        put_le(h + 32, block, 2);
        put_le(h + 34, (uint32_t)format_.bits, 2);
        memcpy(h + 36, "data", 4);
        put_le(h + 40, data, 4);
        fwrite(h, 1, sizeof(h), file_);
    }
    FILE *file_;
    PcmFormat format_;
    // Kept in 64 bits so that a long recording cannot wrap the count before write_header clamps
    // it.
    uint64_t data_bytes_ = 0;
};

// The renderer presents a period when its time is over and only then hands
// it here, so the device's own buffer is kept short.
class AlsaSink final : public Sink {
public:
    static std::unique_ptr<Sink> open(const std::string &device, const PcmFormat &format)
    {
        // Replaces alsa-lib's default handler, which prints to stderr; failures are still seen
        // through return codes.
        snd_lib_error_set_handler(quiet);
        snd_pcm_t *pcm = nullptr;
        if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
            return nullptr;
        const snd_pcm_format_t sample = format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The 1 permits ALSA to resample in software when the device lacks the requested rate.
        if (snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, (unsigned)format.channels,
                               (unsigned)format.rate, 1, kBufferMicros) < 0) {
            snd_pcm_close(pcm);
            return nullptr;
        }
        return std::unique_ptr<Sink>(new AlsaSink(pcm, (size_t)(format.channels * format.bits / 8)));
    }
    ~AlsaSink() override
    {
        // Stops at once and discards queued frames, where a drain would wait for them to play.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    void write(const void *pcm, size_t bytes) override
    {
        const uint8_t *at = static_cast<const uint8_t *>(pcm);
        // ALSA counts frames, not bytes, and a trailing partial frame is dropped: 10 bytes at 4
        // per frame give 2 frames.
        snd_pcm_uframes_t left = bytes / frame_bytes_;
        while (left > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, at, left);
            // Recovery handles an underrun or a suspend and returns 0 on success, so nothing is
            // subtracted below and the loop retries the same frames. Other errors come back
            // negative and end the write.
            if (n < 0)
                n = snd_pcm_recover(pcm_, (int)n, 1);
            if (n < 0)
                return;
            left -= (snd_pcm_uframes_t)n;
            at += (size_t)n * frame_bytes_;
        }
    }

private:
    // The latency requested from ALSA, in microseconds: 100 ms, or 4800 frames at 48000 Hz.
    static constexpr unsigned kBufferMicros = 100000;
    static void quiet(const char *, int, const char *, int, const char *, ...) {}
    AlsaSink(snd_pcm_t *pcm, size_t frame_bytes) : pcm_(pcm), frame_bytes_(frame_bytes) {}
    snd_pcm_t *pcm_;
    size_t frame_bytes_;
};

enum class Kind { Null, Wav, Alsa };

struct Choice {
    Kind kind = Kind::Null;
    std::string path;      // WAV file, or the ALSA device
    std::string fallback;  // ALSA: WAV file when the device does not open
};

std::mutex g_mu;
bool g_chosen = false;
Choice g_choice;

void choose(Choice choice)
{
    std::lock_guard<std::mutex> guard(g_mu);
    g_choice = std::move(choice);
    g_chosen = true;
}

Choice current_choice()
{
    std::lock_guard<std::mutex> guard(g_mu);
    // An explicit choice sets g_chosen too, so it takes precedence over the environment. A value
    // such as wav:/tmp/a.wav selects that path; without the prefix the choice stays Null.
    if (!g_chosen) {
        const char *text = getenv(OHAUDIO_HOST_SINK_ENV);
        if (text && strncmp(text, "wav:", 4) == 0)
            g_choice = Choice{Kind::Wav, text + 4, ""};
        g_chosen = true;
    }
    // Returns a copy made under the lock, so the caller can open files or devices without holding
    // it.
    return g_choice;
}

}  // namespace

std::unique_ptr<Sink> open_current_sink(const PcmFormat &format)
{
    const Choice choice = current_choice();
    switch (choice.kind) {
    case Kind::Null:
        return std::make_unique<NullSink>();
    case Kind::Wav:
        return WavSink::open(choice.path, format);
    case Kind::Alsa:
        if (auto sink = AlsaSink::open(choice.path, format))
            return sink;
        if (choice.fallback.empty())
            return nullptr;
        fprintf(stderr, "OHAudio host: ALSA device '%s' does not open; writing %s\n", choice.path.c_str(),
                choice.fallback.c_str());
        return WavSink::open(choice.fallback, format);
    }
    return nullptr;
}

void choose_null_sink() { choose(Choice{}); }
void choose_wav_sink(const char *path) { choose(Choice{Kind::Wav, path ? path : "", ""}); }
void choose_alsa_sink(const char *device, const char *fallback_wav)
{
    // A null or empty device becomes ALSA's "default"; a null fallback becomes empty, which
    // open_current_sink takes as no fallback.
    choose(Choice{Kind::Alsa, device && *device ? device : "default", fallback_wav ? fallback_wav : ""});
}

}  // namespace ohhost
