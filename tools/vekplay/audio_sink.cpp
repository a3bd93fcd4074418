#include "audio_sink.h"

#include "slhost/control.h"

namespace vekplay {

namespace {
constexpr const char *kWavName = "vekplay.wav";
}

bool choose_audio_sink(AudioSink wanted, bool headless, const std::string &out_dir, SinkChoice *choice,
                       std::string *error)
{
    (void)headless;
    if (wanted == AudioSink::Alsa) {
        *error = "this build has no ALSA sound";
        return false;
    }
    choice->alsa = false;
    choice->wav_path = out_dir + "/" + kWavName;
    choice->description = "WAV file " + choice->wav_path;
    SLHost_SetWavSink(choice->wav_path.c_str());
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
