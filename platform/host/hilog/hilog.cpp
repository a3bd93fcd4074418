/* Host system log: expands the device's format dialect, masks private
 * arguments, writes one readable line per call to standard error and lets
 * tests capture records in call order. */
#include "hilog/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "hilog_host/capture.h"

namespace {

// Each log call passes through expansion of its format into finished text, an optional append to
// the shared capture, then an optional line on standard error. Expansion walks the format,
// rebuilds each conversion without its privacy marker and hands it to snprintf with one argument
// taken from the variable list. Masking happens there, so neither the capture nor the
// standard-error line holds a masked value. The capture functions share one mutex-guarded store;
// the standard-error switch is a separate atomic.
constexpr const char *kMasked = "<private>";

// Owns copies of the tag and text, so a record outlives the strings passed to the logging call.
struct Record {
    int type;
    int level;
    unsigned int domain;
    std::string tag;
    std::string text;
};

// The mutex guards both other fields. Clearing active keeps the records, so they can be read after
// capturing stops.
struct Capture {
    std::mutex mutex;
    bool active = false;
    std::deque<Record> records; /* a deque keeps element addresses stable */
};

// A function-local static is built on first use, and C++ makes that construction thread-safe, so a
// log call from another file's static constructor already finds it ready.
Capture &capture()
{
    static Capture instance;
    return instance;
}

std::atomic<bool> g_stderr_enabled{true};

// Default means no marker was written. It is masked just as Private is; only Public lets a value
// through.
enum class Privacy { Default, Public, Private };

/* One conversion of the format: everything from '%' to the conversion letter. */
struct Conversion {
    // For "%{public}-8.3lld" this becomes "%-8.3lld", with length "ll" and letter 'd'.
    std::string spec; /* standard printf spec, privacy marker removed */
    Privacy privacy = Privacy::Default;
    // A star means an int argument precedes the value in the list, width before precision.
    bool star_width = false;
    bool star_precision = false;
    std::string length;
    char letter = 0;
};

/* Parses the conversion at fmt (just past '%'); returns the position after it,
 * or null when the conversion is malformed. */
const char *parse_conversion(const char *fmt, Conversion *conv)
{
    conv->spec = "%";
    if (*fmt == '{') {
        const char *close = strchr(fmt, '}');
        if (!close)
            return nullptr;
        std::string marker(fmt + 1, close);
        // The match is exact: any other marker, even an empty or misspelt one, hides the value.
        conv->privacy = marker == "public" ? Privacy::Public : Privacy::Private;
        fmt = close + 1;
    }
    // The test for the terminator must come first, because strchr also finds the terminating null
    // and would let the loop run past the end of the format.
    while (*fmt && strchr("-+ #0'", *fmt))
        conv->spec += *fmt++;
    if (*fmt == '*') {
        conv->star_width = true;
        conv->spec += *fmt++;
    } else {
        while (*fmt >= '0' && *fmt <= '9')
            conv->spec += *fmt++;
    }
    if (*fmt == '.') {
        conv->spec += *fmt++;
        if (*fmt == '*') {
            conv->star_precision = true;
            conv->spec += *fmt++;
        } else {
            while (*fmt >= '0' && *fmt <= '9')
                conv->spec += *fmt++;
        }
    }
    while (*fmt && strchr("hljztL", *fmt))
        conv->length += *fmt++;
    conv->spec += conv->length;
    if (!*fmt || !strchr("diouxXeEfFgGaAcspn", *fmt))
        return nullptr;
    conv->letter = *fmt++;
    conv->spec += conv->letter;
    return fmt;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// The stars decide how many ints snprintf receives before the value. T must be the type that the
// spec's length and letter call for, since the compiler cannot check a format built at run time.
template <typename T>
int format_piece(char *buf, size_t size, const Conversion &conv, int width, int precision, T value)
{
    const char *spec = conv.spec.c_str();
    if (conv.star_width && conv.star_precision)
        return snprintf(buf, size, spec, width, precision, value);
    if (conv.star_width)
        return snprintf(buf, size, spec, width, value);
    if (conv.star_precision)
        return snprintf(buf, size, spec, precision, value);
    return snprintf(buf, size, spec, value);
}
#pragma GCC diagnostic pop

// Formats into a stack buffer first and falls back to the heap for long text. A result of 600
// characters does not fit in 512 bytes, so a 601-byte string is made, formatted again and 600
// characters are kept. A negative result from snprintf appends nothing.
template <typename T>
void append_formatted(std::string *out, const Conversion &conv, int width, int precision, T value)
{
    char piece[512];
    const int n = format_piece(piece, sizeof(piece), conv, width, precision, value);
    if (n < 0)
        return;
    if ((size_t)n < sizeof(piece)) {
        out->append(piece, (size_t)n);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    format_piece(&big[0], big.size(), conv, width, precision, value);
    out->append(big.c_str(), (size_t)n);
}

/* Appends the value, or the mask when the conversion is private. */
template <typename T>
void append_value(std::string *out, const Conversion &conv, int width, int precision, bool masked, T value)
{
    if (masked)
        out->append(kMasked);
    else
        append_formatted(out, conv, width, precision, value);
}

/* Takes the conversion's argument (always, so the next ones line up) and
 * appends it, or the mask when it is private. */
void append_argument(std::string *out, const Conversion &conv, va_list *args)
{
    // Stars are read even for a masked value; skipping them would shift every later argument.
    const int width = conv.star_width ? va_arg(*args, int) : 0;
    const int precision = conv.star_precision ? va_arg(*args, int) : 0;
    const bool masked = conv.privacy != Privacy::Public;
    const std::string &len = conv.length;

    switch (conv.letter) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'c':
        // Arguments narrower than int arrive promoted to int, so "h" and "hh" take the last
        // branch. The letter in the spec still decides whether the bits print as signed or
        // unsigned.
        if (len == "ll" || len == "j")
            append_value(out, conv, width, precision, masked, va_arg(*args, long long));
        else if (len == "l" || len == "z" || len == "t")
            append_value(out, conv, width, precision, masked, va_arg(*args, long));
        else
            append_value(out, conv, width, precision, masked, va_arg(*args, int));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (len == "L")
            append_value(out, conv, width, precision, masked, va_arg(*args, long double));
        else
            append_value(out, conv, width, precision, masked, va_arg(*args, double));
        break;
    case 's': {
        const char *value = va_arg(*args, const char *);
        append_value(out, conv, width, precision, masked, value ? value : "(null)");
        break;
    }
    case 'p':
        append_value(out, conv, width, precision, masked, va_arg(*args, void *));
        break;
    // Takes the pointer to stay in step with the list, and appends nothing, not even the mask.
    case 'n':
        /* Writing through a logged pointer is never honoured. */
        (void)va_arg(*args, void *);
        break;
    }
}

// The list is passed by pointer so that each conversion resumes where the last one stopped. With 7
// and "k", "id=%{public}d key=%s" gives "id=7 key=<private>". A null format gives empty text.
std::string expand(const char *fmt, va_list *args)
{
    std::string out;
    if (!fmt)
        return out;
    while (*fmt) {
        const char *percent = strchr(fmt, '%');
        if (!percent) {
            out.append(fmt);
            break;
        }
        out.append(fmt, percent);
        // A doubled percent consumes no argument, so it is handled before parsing.
        if (percent[1] == '%') {
            out += '%';
            fmt = percent + 2;
            continue;
        }
        Conversion conv;
        const char *next = parse_conversion(percent + 1, &conv);
        if (!next) {
            /* Malformed: keep the rest as plain text rather than guess at arguments. */
            out.append(percent);
            break;
        }
        append_argument(&out, conv, args);
        fmt = next;
    }
    return out;
}

char level_letter(int level)
{
    switch (level) {
    case LOG_DEBUG:
        return 'D';
    case LOG_INFO:
        return 'I';
    case LOG_WARN:
        return 'W';
    case LOG_ERROR:
        return 'E';
    case LOG_FATAL:
        return 'F';
    default:
        return '?';
    }
}

void write_line(int level, unsigned int domain, const char *tag, const std::string &text)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%m-%d %H:%M:%S", &local);

    // Trailing newlines are dropped for this line only; the captured text and the returned length
    // keep them.
    size_t len = text.size();
    while (len && text[len - 1] == '\n')
        len--;
    // One fprintf call writes the whole line, so lines from different threads do not mix.
    fprintf(stderr, "%s.%03ld %5d %5d %c %05X/%s: %.*s\n", stamp, (long)(now.tv_usec / 1000), (int)getpid(),
            (int)gettid(), level_letter(level), domain, tag ? tag : "", (int)len, text.c_str());
}

}  // namespace

extern "C" {

int OH_LOG_Print(LogType type, LogLevel level, unsigned int domain, const char *tag, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const std::string text = expand(fmt, &copy);
    va_end(copy);
    va_end(args);

    {
        // The lock ends with this block, before standard error is written. With several threads,
        // the order of lines there can therefore differ from the order of records.
        Capture &cap = capture();
        std::lock_guard<std::mutex> guard(cap.mutex);
        if (cap.active)
            cap.records.push_back(Record{type, level, domain, tag ? tag : "", text});
    }
    if (g_stderr_enabled.load(std::memory_order_relaxed))
        write_line(level, domain, tag, text);
    // The length counts the expanded text, masks included, whether or not it was captured or
    // printed.
    return (int)text.size();
}

void HilogHost_StartCapture(void)
{
    Capture &cap = capture();
    std::lock_guard<std::mutex> guard(cap.mutex);
    cap.records.clear();
    cap.active = true;
}

void HilogHost_StopCapture(void)
{
    Capture &cap = capture();
    std::lock_guard<std::mutex> guard(cap.mutex);
    cap.active = false;
}

void HilogHost_ClearCapture(void)
{
    Capture &cap = capture();
    std::lock_guard<std::mutex> guard(cap.mutex);
    cap.records.clear();
}

size_t HilogHost_CaptureCount(void)
{
    Capture &cap = capture();
    std::lock_guard<std::mutex> guard(cap.mutex);
    return cap.records.size();
}

// The strings handed out point into the stored record. Later log calls only append to the deque,
// which leaves them valid; clearing or restarting the capture ends their life.
int HilogHost_CaptureGet(size_t index, HilogHostRecord *record)
{
    Capture &cap = capture();
    std::lock_guard<std::mutex> guard(cap.mutex);
    if (!record || index >= cap.records.size())
        return -1;
    const Record &r = cap.records[index];
    *record = HilogHostRecord{r.type, r.level, r.domain, r.tag.c_str(), r.text.c_str()};
    return 0;
}

void HilogHost_SetStderrEnabled(int enabled)
{
    // Relaxed order is enough, as the flag guards no other data.
    g_stderr_enabled.store(enabled != 0, std::memory_order_relaxed);
}

}  // extern "C"
