#include "audio_sink.h"

#include "slhost/control.h"

namespace vekplay {

namespace {

constexpr const char *kWavName = "vekplay.wav";

std::string device_name(const std::string &device)
{
    return device.empty() ? "default" : device;
}

}  // namespace

bool choose_audio_sink(AudioSink wanted, bool headless, const std::string &out_dir, const std::string &alsa_device,
                       SinkChoice *choice, std::string *error)
{
    const std::string wav_path = out_dir + "/" + kWavName;
    const bool alsa = wanted == AudioSink::Alsa || (wanted == AudioSink::Auto && !headless);
    if (alsa && SLHost_AlsaDeviceOpens(alsa_device.empty() ? nullptr : alsa_device.c_str())) {
        choice->alsa = true;
        choice->description = "ALSA device " + device_name(alsa_device);
        // Should the device be taken in the meantime, the sound goes to the WAV.
        SLHost_SetAlsaSink(alsa_device.empty() ? nullptr : alsa_device.c_str(), wav_path.c_str());
        return true;
    }
    if (wanted == AudioSink::Alsa) {
        *error = "the ALSA device " + device_name(alsa_device) + " does not open";
        return false;
    }
    choice->alsa = false;
    choice->wav_path = wav_path;
    choice->description = "WAV file " + wav_path;
    SLHost_SetWavSink(wav_path.c_str());
    return true;
}

double sink_seconds_written()
{
    SLHostPlayerInfo info;
    if (SLHost_GetPlayerInfo(&info) != SL_RESULT_SUCCESS || info.format.sampleRate == 0)
        return -1.0;
    const double bytes_per_second =
        (double)info.format.sampleRate * info.format.channels * (info.format.bitsPerSample / 8);
    return (double)info.bytesWritten / bytes_per_second;
}

}  // namespace vekplay
