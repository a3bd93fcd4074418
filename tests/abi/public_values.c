/* SPDX-License-Identifier: Apache-2.0 */
/* The value of every enumerator and constant of the public headers, pinned
 * in one table and compiled as C11, as a player sees them. A player built
 * against one version carries these values in its own code, so a changed
 * value breaks it as surely as a changed record; the ABI comparison reads
 * types and layouts, and misses a macro, an anonymous enum or a renumbered
 * enumerator. A value that has to change goes with a new major version,
 * and its row here changes in the same commit. */
#include <stdio.h>
#include <string.h>

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"
#include "veksdl/ohos/veksdl_aout_ohos_ohaudio.h"
#include "veksdl/veksdl_audio.h"
#include "veksdl/veksdl_gles2.h"
#include "veksdl/veksdl_thread.h"
#include "veksdl/veksdl_version.h"
#include "veksdl/veksdl_vout.h"

struct PinnedValue {
    const char *name;
    long long value;
    long long pinned;
};

#define PIN(expression, pinned) {#expression, (long long)(expression), (pinned)}

static const struct PinnedValue kPinned[] = {
    /* thread priorities */
    PIN(SDL_THREAD_PRIORITY_LOW, 0),
    PIN(SDL_THREAD_PRIORITY_NORMAL, 1),
    PIN(SDL_THREAD_PRIORITY_HIGH, 2),
    PIN(sizeof(SDL_ThreadPriority), 4),
    /* log levels */
    PIN(VL_INFO, 0),
    PIN(VL_DEBUG, 1),
    PIN(VL_WARN, 2),
    PIN(VL_ERROR, 3),
    PIN(VL_FATAL, 4),
    PIN(sizeof(vekplayerLogLevel), 4),
    /* OHAudio output statuses */
    PIN(SDL_AOUT_OHOS_CLOSED, 0),
    PIN(SDL_AOUT_OHOS_PAUSED, 1),
    PIN(SDL_AOUT_OHOS_PLAYING, 2),
    PIN(SDL_AOUT_OHOS_INTERRUPTED, 3),
    PIN(SDL_AOUT_OHOS_DEVICE_LOST, 4),
    PIN(SDL_AOUT_OHOS_ERROR, 5),
    PIN(sizeof(SDL_AoutOhosStatus), 4),
    /* audio format codes */
    PIN(AUDIO_U8, 0x0008),
    PIN(AUDIO_S16SYS, 0x8010),
    PIN(sizeof(SDL_AudioFormat), 2),
    /* overlay format codes: four characters in memory order */
    PIN(SDL_FOURCC('A', 'B', 'C', 'D'), 0x44434241),
    PIN(SDL_OVERLAY_YV12, 0x32315659),
    PIN(SDL_OVERLAY_I420, 0x30323449),
    PIN(SDL_OVERLAY_I4AL, 0x4C413449),
    PIN(SDL_OVERLAY_RV16, 0x36315652),
    PIN(SDL_OVERLAY_RV24, 0x34325652),
    PIN(SDL_OVERLAY_RV32, 0x32335652),
    PIN(SDL_OVERLAY_NV12, 0x3231564E),
    PIN(SDL_OVERLAY_NV21, 0x3132564E),
    PIN(SDL_OVERLAY__AMC, 0x434D415F),
    PIN(SDL_OVERLAY__ES2, 0x3253455F),
    /* renderer gravities */
    PIN(VEK_GLES2_GRAVITY_STRETCH, 0),
    PIN(VEK_GLES2_GRAVITY_FIT, 1),
    PIN(VEK_GLES2_GRAVITY_FILL, 2),
    /* how a version becomes one number (the version itself moves on) */
    PIN(VEKSDL_VERSIONNUM(1, 2, 3), 1002003),
    PIN(VEKSDL_VERSION_ATLEAST(VEKSDL_MAJOR_VERSION, VEKSDL_MINOR_VERSION, VEKSDL_PATCH_VERSION + 1), 0),
    PIN(VEKSDL_VERSION - VEKSDL_VERSIONNUM(VEKSDL_MAJOR_VERSION, VEKSDL_MINOR_VERSION, VEKSDL_PATCH_VERSION), 0),
};

/* The text constants. */
static int check_texts(void)
{
    int faults = 0;
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d", VEKSDL_MAJOR_VERSION, VEKSDL_MINOR_VERSION, VEKSDL_PATCH_VERSION);
    if (strcmp(VEKSDL_VERSION_STRING, version) != 0) {
        printf("VEKSDL_VERSION_STRING is \"%s\", the version numbers say \"%s\"\n", VEKSDL_VERSION_STRING, version);
        ++faults;
    }
    if (strcmp(VEK_LOG_TAG, "vekplayer") != 0) {
        printf("VEK_LOG_TAG is \"%s\", pinned \"vekplayer\"\n", VEK_LOG_TAG);
        ++faults;
    }
    return faults;
}

int main(void)
{
    int faults = check_texts();
    for (size_t i = 0; i < sizeof kPinned / sizeof kPinned[0]; ++i) {
        const struct PinnedValue *row = &kPinned[i];
        if (row->value != row->pinned) {
            printf("%s is %lld (0x%llX), pinned %lld (0x%llX)\n", row->name, row->value,
                   (unsigned long long)row->value, row->pinned, (unsigned long long)row->pinned);
            ++faults;
        }
    }
    if (faults) {
        printf("%d public values differ from their pinned values\n", faults);
        return 1;
    }
    printf("every public value as pinned\n");
    return 0;
}
