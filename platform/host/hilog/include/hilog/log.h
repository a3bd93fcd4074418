/* SPDX-License-Identifier: Apache-2.0 */
/* Host stand-in for the device's system log interface. */
#ifndef HOST_HILOG_LOG_H
#define HOST_HILOG_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LOG_APP = 0
} LogType;

typedef enum {
    LOG_DEBUG = 3,
    LOG_INFO = 4,
    LOG_WARN = 5,
    LOG_ERROR = 6,
    LOG_FATAL = 7
} LogLevel;

/* fmt is printf-like; a conversion may carry a privacy marker right after the
 * percent sign, "%{public}s" or "%{private}d". Private arguments, and
 * arguments without a marker, are masked. */
int OH_LOG_Print(LogType type, LogLevel level, unsigned int domain, const char *tag, const char *fmt, ...);

#ifdef __cplusplus
}
#endif

#endif
