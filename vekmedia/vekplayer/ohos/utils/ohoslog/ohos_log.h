/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Bridge from the library's printf-style messages to the system log
 * (OH_LOG_Print, log type LOG_APP, domain 0).
 *
 * By contract every message of the library itself goes out at one level,
 * VL_FATAL (the system's LOG_FATAL), under the tag "vekplayer", whatever its
 * nature: progress notes, warnings and failures alike. Filter by tag, not by
 * level. Nothing is written until the host sets OHOS_LOG_ON. */
#ifndef VEKPLAYER_OHOS_LOG_H
#define VEKPLAYER_OHOS_LOG_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Held in an unsigned 32-bit integer; the order is fixed by the interface
 * (info comes before debug). Mapped to the system's LOG_INFO, LOG_DEBUG,
 * LOG_WARN, LOG_ERROR and LOG_FATAL; any other value logs at LOG_INFO. */
typedef uint32_t vekplayerLogLevel;
enum {
    VL_INFO = 0,
    VL_DEBUG = 1,
    VL_WARN = 2,
    VL_ERROR = 3,
    VL_FATAL = 4
};

/** The logging switch, false at load. Nothing in the library sets it: the
 * host does, at any time, from any thread (read without a lock; a change
 * takes effect from some later message on). */
extern bool OHOS_LOG_ON;

/** Formats fmt with its arguments and writes the text to the system log at
 * level under tag, when OHOS_LOG_ON is set (otherwise the arguments are not
 * even read). Any thread, at once from many. The text is cut at 4095 bytes
 * and passed as an argument ("%{public}s"), never as the system log's format,
 * so a '%' in it is written as it is. Allocates nothing (a 4 KB stack buffer);
 * a failure of the system log is ignored. A null tag or fmt drops the
 * message.
 * @param level VL_INFO to VL_FATAL
 * @param tag the tag of the message; null drops it
 * @param fmt a printf format for the arguments that follow; null drops the message */
void __ohos_log_print(vekplayerLogLevel level, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
/** As __ohos_log_print, the text preceded by "file:line " (file, colon, the
 * line in decimal, one blank); a null file drops the message too. The
 * library itself never calls it.
 * @param level VL_INFO to VL_FATAL
 * @param tag the tag of the message; null drops it
 * @param file the source file named before the text; null drops the message
 * @param line the line named after file
 * @param fmt a printf format for the arguments that follow; null drops the message */
void __ohos_log_print_debug(vekplayerLogLevel level, const char *tag, const char *file, int line,
                            const char *fmt, ...) __attribute__((format(printf, 5, 6)));

/** Every message of the library goes out at VL_FATAL under this tag. */
#define VEK_LOG_TAG "vekplayer"
#define ALOGE(...) __ohos_log_print(VL_FATAL, VEK_LOG_TAG, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
