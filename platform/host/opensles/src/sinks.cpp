// SPDX-License-Identifier: Apache-2.0
// Where a player's PCM goes: the null sink, the WAV file sink, and the choice
// between sinks (the control API, or SLHOST_SINK for tools).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"

using namespace slhost;

namespace {

// ---- null sink: accepts and forgets.
int g_null_handle;

void *null_open(void *, const SLHostPcmFormat *) { return &g_null_handle; }
int null_write(void *, const void *, SLuint32) { return 0; }
void null_close(void *) {}

const SLHostSinkOps kNullSink = {"null", null_open, null_write, null_close};

// ---- WAV sink: a 44-byte RIFF/WAVE header, rewritten with the real sizes
// when the sink is closed.
constexpr long kWavHeaderBytes = 44;
constexpr uint64_t kWavMaxData = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

struct WavFile {
    FILE *file;
    SLHostPcmFormat format;
    uint64_t data_bytes;
};

void put_le(uint8_t *at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

void write_wav_header(FILE *file, const SLHostPcmFormat &format, uint64_t data_bytes)
{
    const uint32_t data = (uint32_t)(data_bytes > kWavMaxData ? kWavMaxData : data_bytes);
    const uint32_t block_align = format.channels * format.bitsPerSample / 8;
    uint8_t header[kWavHeaderBytes];
    memcpy(header + 0, "RIFF", 4);
    put_le(header + 4, data + (uint32_t)(kWavHeaderBytes - 8), 4);
    memcpy(header + 8, "WAVE", 4);
    memcpy(header + 12, "fmt ", 4);
    put_le(header + 16, 16, 4);  // size of the PCM format chunk
    put_le(header + 20, 1, 2);   // PCM
    put_le(header + 22, format.channels, 2);
    put_le(header + 24, format.sampleRate, 4);
    put_le(header + 28, format.sampleRate * block_align, 4);
    put_le(header + 32, block_align, 2);
    put_le(header + 34, format.bitsPerSample, 2);
    memcpy(header + 36, "data", 4);
    put_le(header + 40, data, 4);
    fwrite(header, 1, sizeof(header), file);
}

void *wav_open(void *config, const SLHostPcmFormat *format)
{
    const char *path = static_cast<const char *>(config);
    FILE *file = path ? fopen(path, "wb") : nullptr;
    if (!file)
        return nullptr;
    write_wav_header(file, *format, 0);
    return new WavFile{file, *format, 0};
}

int wav_write(void *handle, const void *pcm, SLuint32 bytes)
{
    WavFile *wav = static_cast<WavFile *>(handle);
    if (fwrite(pcm, 1, bytes, wav->file) != bytes)
        return -1;
    wav->data_bytes += bytes;
    return 0;
}

void wav_close(void *handle)
{
    WavFile *wav = static_cast<WavFile *>(handle);
    if (fseek(wav->file, 0, SEEK_SET) == 0)
        write_wav_header(wav->file, wav->format, wav->data_bytes);
    fclose(wav->file);
    delete wav;
}

const SLHostSinkOps kWavSink = {"wav", wav_open, wav_write, wav_close};

std::mutex g_sink_mu;
bool g_sink_chosen = false;  // by the control API, or once from the environment
SinkChoice g_sink;

SinkChoice wav_choice(const char *path)
{
    SinkChoice choice;
    choice.ops = &kWavSink;
    choice.path = std::make_shared<std::string>(path ? path : "");
    choice.config = const_cast<char *>(choice.path->c_str());
    return choice;
}

// "null" or "wav:PATH"; anything else keeps the null sink. The message names
// the values there are, and where ALSA is reached instead: a program picks it
// itself, since only the program knows whether a sound device may be used.
SinkChoice sink_from_text(const char *text)
{
    static const char kWavPrefix[] = "wav:";
    if (text && strncmp(text, kWavPrefix, sizeof(kWavPrefix) - 1) == 0)
        return wav_choice(text + sizeof(kWavPrefix) - 1);
    if (text && *text && strcmp(text, "null") != 0)
        fprintf(stderr,
                "OpenSLES host: unknown %s '%s', using the null sink (values: null, wav:PATH; "
                "a program plays on ALSA through SLHost_SetAlsaSink)\n",
                SLHOST_SINK_ENV, text);
    return SinkChoice{&kNullSink, nullptr, nullptr};
}

}  // namespace

namespace slhost {

const SLHostSinkOps *null_sink_ops() { return &kNullSink; }
const SLHostSinkOps *wav_sink_ops() { return &kWavSink; }

SinkChoice current_sink()
{
    std::lock_guard<std::mutex> guard(g_sink_mu);
    if (!g_sink_chosen) {
        g_sink = sink_from_text(getenv(SLHOST_SINK_ENV));
        g_sink_chosen = true;
    }
    return g_sink;
}

void choose_sink(SinkChoice choice)
{
    if (!choice.ops)
        choice = SinkChoice{&kNullSink, nullptr, nullptr};
    std::lock_guard<std::mutex> guard(g_sink_mu);
    g_sink = std::move(choice);
    g_sink_chosen = true;
}

}  // namespace slhost

extern "C" {

SL_API void SLHost_SetSink(const SLHostSinkOps *ops, void *config)
{
    choose_sink(SinkChoice{ops, config, nullptr});
}

SL_API void SLHost_SetNullSink(void)
{
    choose_sink(SinkChoice{});
}

SL_API void SLHost_SetWavSink(const char *path)
{
    choose_sink(wav_choice(path));
}

}  // extern "C"
