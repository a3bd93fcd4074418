// SPDX-License-Identifier: Apache-2.0
// The ALSA sink: each player's PCM played on an ALSA playback device, so a
// host with a sound card hears what the library plays. The player's audio
// thread finishes a buffer when its time is over and only then writes it
// here, so the device's own buffer is kept short (its start threshold is a
// few buffers) and is not counted in the queue. A device that does not open
// at realize falls back to the WAV sink when a fallback file was named.
#include <alsa/asoundlib.h>
#include <stdio.h>

#include <deque>
#include <mutex>
#include <string>

#include "host.h"

using namespace slhost;

namespace {

constexpr const char *kDefaultDevice = "default";
constexpr unsigned kBufferMicros = 100000;  // room for a late audio thread's catch-up
constexpr unsigned kStartMillis = 20;        // played ahead before the device starts

struct AlsaConfig {
    std::string device;
    std::string fallback_wav;  // empty: none
};

// The configs of SLHost_SetAlsaSink, alive for the process: players keep
// pointers to theirs, and a host sets a sink a handful of times at most.
std::mutex g_configs_mu;
std::deque<AlsaConfig> g_configs;

struct AlsaHandle {
    snd_pcm_t *pcm = nullptr;
    SLuint32 frame_bytes = 0;
    void *wav = nullptr;  // the fallback's handle instead of a device
};

// alsa-lib prints its own complaints (no card, unknown device) on standard
// error; ours say it once, in our words.
void quiet_alsa_errors(const char *, int, const char *, int, const char *, ...) {}

void install_quiet_errors()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa_errors); });
}

snd_pcm_format_t pcm_format_of(const SLHostPcmFormat &format)
{
    return format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

// Opens and sets up the device; the error code on failure.
int open_device(const char *device, const SLHostPcmFormat &format, snd_pcm_t **out)
{
    install_quiet_errors();
    snd_pcm_t *pcm = nullptr;
    int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0)
        return err;
    err = snd_pcm_set_params(pcm, pcm_format_of(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                             format.sampleRate, 1, kBufferMicros);
    if (err >= 0) {
        snd_pcm_sw_params_t *sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        err = snd_pcm_sw_params_current(pcm, sw);
        if (err >= 0)
            err = snd_pcm_sw_params_set_start_threshold(pcm, sw, format.sampleRate * kStartMillis / 1000);
        if (err >= 0)
            err = snd_pcm_sw_params(pcm, sw);
    }
    if (err < 0) {
        snd_pcm_close(pcm);
        return err;
    }
    *out = pcm;
    return 0;
}

void *alsa_open(void *config, const SLHostPcmFormat *format)
{
    const AlsaConfig *alsa = static_cast<const AlsaConfig *>(config);
    AlsaHandle *handle = new AlsaHandle;
    handle->frame_bytes = format->channels * (format->bitsPerSample / 8);
    const int err = open_device(alsa->device.c_str(), *format, &handle->pcm);
    if (err >= 0)
        return handle;
    if (!alsa->fallback_wav.empty()) {
        fprintf(stderr, "OpenSLES host: ALSA device '%s' does not open (%s); writing %s\n", alsa->device.c_str(),
                snd_strerror(err), alsa->fallback_wav.c_str());
        handle->wav = wav_sink_ops()->open(const_cast<char *>(alsa->fallback_wav.c_str()), format);
        if (handle->wav)
            return handle;
    }
    delete handle;
    return nullptr;
}

int alsa_write(void *opaque, const void *pcm, SLuint32 bytes)
{
    AlsaHandle *handle = static_cast<AlsaHandle *>(opaque);
    if (handle->wav)
        return wav_sink_ops()->write(handle->wav, pcm, bytes);
    const uint8_t *at = static_cast<const uint8_t *>(pcm);
    snd_pcm_uframes_t left = bytes / handle->frame_bytes;
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(handle->pcm, at, left);
        if (n < 0)
            n = snd_pcm_recover(handle->pcm, (int)n, 1);  // an underrun: start again
        if (n < 0)
            return -1;
        left -= (snd_pcm_uframes_t)n;
        at += (size_t)n * handle->frame_bytes;
    }
    return 0;
}

// Drops what the device still holds rather than waiting for it: the player
// is being destroyed, and a broken device must not hold that up.
void alsa_close(void *opaque)
{
    AlsaHandle *handle = static_cast<AlsaHandle *>(opaque);
    if (handle->wav)
        wav_sink_ops()->close(handle->wav);
    if (handle->pcm) {
        snd_pcm_drop(handle->pcm);
        snd_pcm_close(handle->pcm);
    }
    delete handle;
}

const SLHostSinkOps kAlsaSink = {"alsa", alsa_open, alsa_write, alsa_close};

}  // namespace

extern "C" {

SL_API void SLHost_SetAlsaSink(const char *device, const char *fallback_wav_path)
{
    AlsaConfig *config;
    {
        std::lock_guard<std::mutex> guard(g_configs_mu);
        g_configs.push_back(AlsaConfig{device && *device ? device : kDefaultDevice,
                                       fallback_wav_path ? fallback_wav_path : ""});
        config = &g_configs.back();
    }
    choose_sink(SinkChoice{&kAlsaSink, config, nullptr});
}

SL_API SLboolean SLHost_AlsaDeviceOpens(const char *device)
{
    const SLHostPcmFormat format = {48000, 2, 16};
    snd_pcm_t *pcm = nullptr;
    if (open_device(device && *device ? device : kDefaultDevice, format, &pcm) < 0)
        return SL_BOOLEAN_FALSE;
    snd_pcm_close(pcm);
    return SL_BOOLEAN_TRUE;
}

}  // extern "C"
