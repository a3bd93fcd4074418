/* SPDX-License-Identifier: Apache-2.0 */
/* What the opens of both OpenHarmony audio outputs share: the PCM format
 * they accept and the trace of each platform step. Private to them; each
 * passes its open's name, which leads its log lines. */
#ifndef VEKSDL_AOUT_OHOS_OPEN_INTERNAL_H
#define VEKSDL_AOUT_OHOS_OPEN_INTERNAL_H

#include "veksdl/veksdl_audio.h"

/* True for 16-bit PCM in one or two channels at 8000 to 48000 Hz with a
 * callback. Otherwise logs the first fault (format first, then channels,
 * then rate; last, a format without a callback, which could never be
 * pulled from) and is false. */
bool aout_ohos_check_spec(const SDL_AudioSpec &spec, const char *open_name);

/* Traces one platform step by its result code and logs its failure;
 * succeeded tells whether the code means success, and is returned. */
bool aout_ohos_open_step(int ret, bool succeeded, const char *open_name, const char *step);

#endif
