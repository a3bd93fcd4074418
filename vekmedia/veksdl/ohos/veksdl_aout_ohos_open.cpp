// SPDX-License-Identifier: Apache-2.0
/* The open steps shared by the OpenSL ES and OHAudio outputs. */
#include "veksdl/ohos/veksdl_aout_ohos_open_internal.h"

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

constexpr int kMinFreq = 8000;
// Keeps size_buffers within 32 bits: 10 x 48000 Hz x 1000 is 480,000,000, while a rate from
// 429,497 Hz up would wrap.
constexpr int kMaxFreq = 48000;

}  // namespace

bool aout_ohos_check_spec(const SDL_AudioSpec &spec, const char *open_name)
{
    if (spec.format != AUDIO_S16SYS) {
        ALOGE("%s: not AUDIO_S16SYS", open_name);
        return false;
    }
    // fill_format_pcm gives every count but 2 the centre-speaker mask, which fits mono alone.
    if (spec.channels != 1 && spec.channels != 2) {
        ALOGE("%s: not 1,2 channel", open_name);
        return false;
    }
    if (spec.freq < kMinFreq || spec.freq > kMaxFreq) {
        ALOGE("%s: unsupport freq %d Hz", open_name, spec.freq);
        return false;
    }
    if (!spec.callback) {
        ALOGE("%s: no callback", open_name);
        return false;
    }
    return true;
}

bool aout_ohos_open_step(int ret, bool succeeded, const char *open_name, const char *step)
{
    // Written at error level on success too, so only the "failed" line below marks a failure; ret
    // itself is never judged here.
    ALOGE("audio->ret:%d===%s: %s", ret, open_name, step);
    if (!succeeded)
        ALOGE("%s: %s failed", open_name, step);
    return succeeded;
}
