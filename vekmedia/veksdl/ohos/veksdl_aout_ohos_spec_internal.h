/* SPDX-License-Identifier: Apache-2.0 */
/* The PCM format both OpenHarmony audio outputs accept. Private to them. */
#ifndef VEKSDL_AOUT_OHOS_SPEC_INTERNAL_H
#define VEKSDL_AOUT_OHOS_SPEC_INTERNAL_H

#include "veksdl/veksdl_audio.h"

/* True for 16-bit PCM in one or two channels at 8000 to 48000 Hz with a
 * callback. Otherwise logs the first fault (format first, then channels,
 * then rate; last, a format without a callback, which could never be
 * pulled from) under open_name, the calling open's name, and is false. */
bool aout_ohos_check_spec(const SDL_AudioSpec &spec, const char *open_name);

#endif
