/*
 * Defines FFmpeg functions under their own names, so that calls from the library under test land
 * here before they reach FFmpeg. A wrapper notes the call, spends an armed failure if there is
 * one, and otherwise forwards its arguments to the next definition, which dlsym finds once and a
 * function-local static keeps. The ffseam functions arm the failures and read the tallies; both
 * live in process-wide atomics, so they carry over from test to test until reset() is called.
 */
#include "video/ffmpeg_interpose.h"

#include <dlfcn.h>
#include <errno.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <atomic>

#include "support/interpose_util.h"

using interpose::real;
using interpose::take_one;

namespace {

// This one counts down to a single failure, while the g_fail_ counters fail that many calls in a
// row. Set to 3, it lets two calls through, fails the third and then rests at 0, which means
// disarmed.
std::atomic<int> g_frame_alloc_countdown{0};
std::atomic<int> g_fail_buffer_alloc{0};
std::atomic<int> g_buffer_allocs{0};
std::atomic<int> g_fail_sws{0};
std::atomic<int> g_sws_calls{0};
std::atomic<SwsContext *> g_last_sws_passed{nullptr};
std::atomic<int> g_fail_frame_ref{0};
std::atomic<int> g_allocations{0};

// Hands a wrapper's result through unchanged and adds to the tally on the way. The caller decides
// what counts as an allocation, because success looks different for a pointer, a size and a block
// that may not have grown.
template <typename Fn>
Fn counted(Fn fn, bool allocated)
{
    if (allocated)
        ++g_allocations;
    return fn;
}

}  // namespace

namespace ffseam {

void fail_frame_alloc_at(int n) { g_frame_alloc_countdown = n; }
void fail_buffer_alloc(int n) { g_fail_buffer_alloc = n; }
int buffer_allocs() { return g_buffer_allocs; }
void fail_sws_context(int n) { g_fail_sws = n; }
int sws_context_calls() { return g_sws_calls; }
SwsContext *last_sws_context_passed() { return g_last_sws_passed; }
void fail_frame_ref(int n) { g_fail_frame_ref = n; }
int allocations() { return g_allocations; }

void reset()
{
    // Failures that were armed but never used are cleared along with the tallies, or they would
    // hit the next test.
    g_frame_alloc_countdown = 0;
    g_fail_buffer_alloc = 0;
    g_buffer_allocs = 0;
    g_fail_sws = 0;
    g_sws_calls = 0;
    g_last_sws_passed = nullptr;
    g_fail_frame_ref = 0;
    g_allocations = 0;
}

}  // namespace ffseam

extern "C" {

AVFrame *av_frame_alloc(void)
{
    if (g_frame_alloc_countdown > 0 && --g_frame_alloc_countdown == 0)
        return nullptr;
    static auto fn = real<AVFrame *(*)(void)>("av_frame_alloc");
    AVFrame *frame = fn();
    return counted(frame, frame != nullptr);
}

AVBufferRef *av_buffer_alloc(size_t size)
{
    if (take_one(g_fail_buffer_alloc))
        return nullptr;
    static auto fn = real<AVBufferRef *(*)(size_t)>("av_buffer_alloc");
    AVBufferRef *buffer = fn(size);
    if (buffer)
        ++g_buffer_allocs;
    return counted(buffer, buffer != nullptr);
}

void *av_malloc(size_t size)
{
    static auto fn = real<void *(*)(size_t)>("av_malloc");
    void *mem = fn(size);
    return counted(mem, mem != nullptr);
}

void *av_mallocz(size_t size)
{
    static auto fn = real<void *(*)(size_t)>("av_mallocz");
    void *mem = fn(size);
    return counted(mem, mem != nullptr);
}

void *av_calloc(size_t nmemb, size_t size)
{
    static auto fn = real<void *(*)(size_t, size_t)>("av_calloc");
    void *mem = fn(nmemb, size);
    return counted(mem, mem != nullptr);
}

void *av_malloc_array(size_t nmemb, size_t size)
{
    static auto fn = real<void *(*)(size_t, size_t)>("av_malloc_array");
    void *mem = fn(nmemb, size);
    return counted(mem, mem != nullptr);
}

void *av_realloc(void *ptr, size_t size)
{
    static auto fn = real<void *(*)(void *, size_t)>("av_realloc");
    void *mem = fn(ptr, size);
    return counted(mem, mem != nullptr);
}

// These two allocate only when the block they keep is too small.
void av_fast_malloc(void *ptr, unsigned int *size, size_t min_size)
{
    static auto fn = real<void (*)(void *, unsigned int *, size_t)>("av_fast_malloc");
    // Read before the call, because the real function updates *size when it replaces the block.
    // With *size at 100, a request for 80 reuses the block and is not counted; one for 200 is.
    const bool grows = min_size > *size;
    fn(ptr, size, min_size);
    counted(0, grows);
}

void *av_fast_realloc(void *ptr, unsigned int *size, size_t min_size)
{
    static auto fn = real<void *(*)(void *, unsigned int *, size_t)>("av_fast_realloc");
    const bool grows = min_size > *size;
    return counted(fn(ptr, size, min_size), grows);
}

int av_image_alloc(uint8_t *pointers[4], int linesizes[4], int w, int h, enum AVPixelFormat pix_fmt, int align)
{
    static auto fn = real<int (*)(uint8_t **, int *, int, int, enum AVPixelFormat, int)>("av_image_alloc");
    const int size = fn(pointers, linesizes, w, h, pix_fmt, align);
    // Failure is a negative error code. A success counts once, however many planes share the
    // block.
    return counted(size, size >= 0);
}

SwsContext *sws_getCachedContext(SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW,
                                 int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter,
                                 SwsFilter *dstFilter, const double *param)
{
    // Recorded before the failure check, so a call that is made to fail still shows up in the
    // count and in the last context.
    ++g_sws_calls;
    g_last_sws_passed = context;
    if (take_one(g_fail_sws)) {
        // The caller has given up its context by making this call. Keeping it alive here would
        // leak it, and a caller that frees it again after a failure would go unnoticed.
        sws_freeContext(context);
        return nullptr;
    }
    static auto fn = real<SwsContext *(*)(SwsContext *, int, int, enum AVPixelFormat, int, int, enum AVPixelFormat,
                                          int, SwsFilter *, SwsFilter *, const double *)>("sws_getCachedContext");
    return fn(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param);
}

int av_frame_ref(AVFrame *dst, const AVFrame *src)
{
    // An armed failure returns before dst is touched, so the caller gets its frame back as it was.
    if (take_one(g_fail_frame_ref))
        return AVERROR(ENOMEM);
    static auto fn = real<int (*)(AVFrame *, const AVFrame *)>("av_frame_ref");
    return fn(dst, src);
}

}  // extern "C"
