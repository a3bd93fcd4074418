// SPDX-License-Identifier: Apache-2.0
#include "audio_sink.h"

#include <alsa/asoundlib.h>
#include <stdio.h>

#include "slhost/control.h"
#if __has_include("ohaudio_host/control.h")
#include "ohaudio_host/control.h"
#define VEKPLAY_OHAUDIO_HOST 1
#endif

namespace vekplay {

namespace {

constexpr const char *kWavName = "vekplay.wav";

std::string device_name(const std::string &device)
{
    // The open call and the messages share this spelling, so an error names the device that was
    // tried.
    return device.empty() ? "default" : device;
}

// Why the device does not open, in ALSA's words.
std::string alsa_open_error(const std::string &device)
{
    snd_pcm_t *pcm = nullptr;
    // Non-blocking, so a device in use elsewhere gives an error at once instead of holding up the
    // player.
    const int ret = snd_pcm_open(&pcm, device_name(device).c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    // This is a second attempt, made after the host layer's own check failed, so it can succeed if
    // the device was freed in between; the handle is closed or it would keep the device taken.
    if (ret == 0) {
        snd_pcm_close(pcm);
        return "it opens now, but did not a moment ago";
    }
    return snd_strerror(ret);
}

}  // namespace

bool choose_audio_sink(const SinkRequest &request, bool *alsa, std::string *description, std::string *error)
{
    const std::string wav_path = request.out_dir + "/" + kWavName;
    const char *device = request.alsa_device.empty() ? nullptr : request.alsa_device.c_str();
    // An explicit Alsa request holds even when headless, while Auto when headless goes to the WAV
    // without trying the device.
    const bool wants_alsa =
        request.wanted == AudioSink::Alsa || (request.wanted == AudioSink::Auto && !request.headless);
    if (wants_alsa && SLHost_AlsaDeviceOpens(device)) {
        *alsa = true;
        *description = "ALSA device " + device_name(request.alsa_device);
        // Should the device be taken in the meantime, the sound goes to the WAV.
        SLHost_SetAlsaSink(device, wav_path.c_str());
#ifdef VEKPLAY_OHAUDIO_HOST
        OHAudioHost_SetAlsaSink(device, wav_path.c_str());
#endif
        return true;
    }
    // An explicit request fails here before any sink is set, leaving *alsa and *description
    // untouched; Auto falls through to the WAV.
    if (request.wanted == AudioSink::Alsa) {
        *error = "the ALSA device " + device_name(request.alsa_device) + " does not open (" +
                 alsa_open_error(request.alsa_device) + ")";
        return false;
    }
    if (wants_alsa) {
        printf("the ALSA device %s does not open (%s), so the sound goes to %s\n",
               device_name(request.alsa_device).c_str(), alsa_open_error(request.alsa_device).c_str(),
               wav_path.c_str());
        // Redirected stdout is buffered, so without the flush the notice could appear much later.
        fflush(stdout);
    }
    *alsa = false;
    *description = "WAV file " + wav_path;
    SLHost_SetWavSink(wav_path.c_str());
#ifdef VEKPLAY_OHAUDIO_HOST
    OHAudioHost_SetWavSink(wav_path.c_str());
#endif
    return true;
}

// An OHAudio renderer counts what it presented since the last flush, which
// serves as long as the count is read (until the first seek).
double audio_sink_seconds_written()
{
#ifdef VEKPLAY_OHAUDIO_HOST
    OHAudioHostRendererInfo renderer;
    // A renderer with a rate takes precedence over the OpenSL ES player: position 96000 at 48000
    // Hz gives 2.0 seconds.
    if (OHAudioHost_GetRendererInfo(&renderer) && renderer.samplingRate > 0)
        return (double)renderer.position / renderer.samplingRate;
#endif
    SLHostPlayerInfo info;
    if (SLHost_GetPlayerInfo(&info) != SL_RESULT_SUCCESS || info.format.sampleRate == 0)
        return -1.0;
    // For 16-bit stereo at 48000 Hz this is 48000 * 2 * 2 = 192000, so 96000 bytes written are 0.5
    // seconds.
    const double bytes_per_second =
        (double)info.format.sampleRate * info.format.channels * (info.format.bitsPerSample / 8);
    return (double)info.bytesWritten / bytes_per_second;
}

}  // namespace vekplay
