// SPDX-License-Identifier: Apache-2.0
/* The library's messages to the system log. The caller's text always travels
 * as the argument of a fixed format, never as the format itself. */
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <hilog/log.h>

extern "C" {
bool OHOS_LOG_ON = false;
}

namespace {

constexpr size_t kLogBufferSize = 4096;
constexpr unsigned int kLogDomain = 0;

/* The host may write the switch at any time from any thread: read the byte
 * atomically and test its low bit. */
bool log_enabled()
{
    const unsigned char *flag = reinterpret_cast<const unsigned char *>(&OHOS_LOG_ON);
    return (__atomic_load_n(flag, __ATOMIC_RELAXED) & 1) != 0;
}

LogLevel system_level(vekplayerLogLevel level)
{
    switch (level) {
    case VL_DEBUG:
        return LOG_DEBUG;
    case VL_WARN:
        return LOG_WARN;
    case VL_ERROR:
        return LOG_ERROR;
    case VL_FATAL:
        return LOG_FATAL;
    default:
        return LOG_INFO;
    }
}

/* Formats into a buffer on the stack (longer output is cut at
 * kLogBufferSize - 1 bytes) and hands it over as the argument of a fixed
 * format: the plain form, or the debug form when file is set. A null tag or
 * format drops the message: there is nothing safe to print. */
__attribute__((format(printf, 5, 0))) void vlog(vekplayerLogLevel level, const char *tag, const char *file, int line,
                                                const char *fmt, va_list args)
{
    if (!log_enabled() || !tag || !fmt)
        return;

    char buffer[kLogBufferSize];
    memset(buffer, 0, sizeof(buffer));
    vsnprintf(buffer, sizeof(buffer), fmt, args);

    if (file)
        OH_LOG_Print(LOG_APP, system_level(level), kLogDomain, tag, "%{public}s:%{public}d %{public}s", file, line,
                     buffer);
    else
        OH_LOG_Print(LOG_APP, system_level(level), kLogDomain, tag, "%{public}s", buffer);
}

}  // namespace

extern "C" {

void __ohos_log_print(vekplayerLogLevel level, const char *tag, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vlog(level, tag, nullptr, 0, fmt, args);
    va_end(args);
}

/* A null file drops the message too, rather than turning it plain. */
void __ohos_log_print_debug(vekplayerLogLevel level, const char *tag, const char *file, int line,
                            const char *fmt, ...)
{
    if (!file)
        return;
    va_list args;
    va_start(args, fmt);
    vlog(level, tag, file, line, fmt, args);
    va_end(args);
}

}  // extern "C"
