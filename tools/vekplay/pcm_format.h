/* SPDX-License-Identifier: Apache-2.0 */
// The PCM the player hands the audio output: S16 at a rate and channel
// count the output accepts.
#pragma once

namespace vekplay {

struct PcmFormat {
    int rate;
    int channels;
    int frame_bytes() const { return channels * 2; }
    int bytes_per_second() const { return rate * frame_bytes(); }
};

// The output takes 8000 to 48000 Hz, mono or stereo: the rate is clamped
// into that range, mono stays mono, everything else is mixed to stereo.
inline PcmFormat output_format_for(int rate, int channels)
{
    constexpr int kMinRate = 8000;
    constexpr int kMaxRate = 48000;
    PcmFormat format;
    format.rate = rate < kMinRate ? kMinRate : rate > kMaxRate ? kMaxRate : rate;
    format.channels = channels <= 1 ? 1 : 2;
    return format;
}

}  // namespace vekplay
