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

/* Longer output is cut at kLogBufferSize - 1 bytes. */
void format_message(char (&buffer)[kLogBufferSize], const char *fmt, va_list args)
{
    memset(buffer, 0, sizeof(buffer));
    vsnprintf(buffer, sizeof(buffer), fmt, args);
}

}  // namespace

extern "C" {

void __ohos_log_print(vekplayerLogLevel level, const char *tag, const char *fmt, ...)
{
    if (!log_enabled())
        return;

    char buffer[kLogBufferSize];
    va_list args;
    va_start(args, fmt);
    format_message(buffer, fmt, args);
    va_end(args);

    OH_LOG_Print(LOG_APP, system_level(level), kLogDomain, tag, "%{public}s", buffer);
}

void __ohos_log_print_debug(vekplayerLogLevel level, const char *tag, const char *file, int line,
                            const char *fmt, ...)
{
    if (!log_enabled())
        return;

    char buffer[kLogBufferSize];
    va_list args;
    va_start(args, fmt);
    format_message(buffer, fmt, args);
    va_end(args);

    OH_LOG_Print(LOG_APP, system_level(level), kLogDomain, tag, "%{public}s:%{public}d %{public}s", file, line,
                 buffer);
}

}  // extern "C"
