/* Bridge from the library's printf-style messages to the system log. */
#ifndef VEKPLAYER_OHOS_LOG_H
#define VEKPLAYER_OHOS_LOG_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Held in an unsigned 32-bit integer; the order is fixed by the interface
 * (info comes before debug). */
typedef uint32_t vekplayerLogLevel;
enum {
    VL_INFO = 0,
    VL_DEBUG = 1,
    VL_WARN = 2,
    VL_ERROR = 3,
    VL_FATAL = 4
};

/* Logging switch, false at load. Only the host sets it; the library reads it. */
extern bool OHOS_LOG_ON;

/* A null tag, format or (debug form) file drops the message. */
void __ohos_log_print(vekplayerLogLevel level, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void __ohos_log_print_debug(vekplayerLogLevel level, const char *tag, const char *file, int line,
                            const char *fmt, ...) __attribute__((format(printf, 5, 6)));

/* Every message of the library goes out at this level under this tag. */
#define VEK_LOG_TAG "vekplayer"
#define ALOGE(...) __ohos_log_print(VL_FATAL, VEK_LOG_TAG, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
