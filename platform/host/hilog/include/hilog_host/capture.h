/* SPDX-License-Identifier: Apache-2.0 */
/* Host-only controls of the stand-in system log: capture what reaches it,
 * and silence its standard-error output. Not part of the device interface. */
#ifndef HOST_HILOG_CAPTURE_H
#define HOST_HILOG_CAPTURE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HilogHostRecord {
    int type;
    int level;
    unsigned int domain;
    const char *tag;  /* valid until the capture is cleared or restarted */
    const char *text; /* the finished text, privacy markers applied */
} HilogHostRecord;

/* Starts capturing, dropping what an earlier capture kept. */
void HilogHost_StartCapture(void);
/* Stops capturing; what was kept stays readable. */
void HilogHost_StopCapture(void);
void HilogHost_ClearCapture(void);
size_t HilogHost_CaptureCount(void);
/* 0 and *record filled, or -1 when index is out of range. */
int HilogHost_CaptureGet(size_t index, HilogHostRecord *record);
/* One line per call on standard error; on by default. */
void HilogHost_SetStderrEnabled(int enabled);

#ifdef __cplusplus
}
#endif

#endif
