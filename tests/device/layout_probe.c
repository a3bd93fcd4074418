/* SPDX-License-Identifier: Apache-2.0 */
/* Compiled against one set of headers (the host stand-ins' or the device
 * SDK's) for one target; the values land in the section vek_layout_words, one
 * 32-bit word per entry of layout_entries.h, read back by layout_check.sh. */
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_OpenHarmony.h>
#include <hilog/log.h>
#include <native_window/external_window.h>
#include <stddef.h>
#include <stdint.h>

#define E(value) (uint32_t)(value),
__attribute__((used, section("vek_layout_words"))) const uint32_t vek_layout[] = {
#include "layout_entries.h"
};
