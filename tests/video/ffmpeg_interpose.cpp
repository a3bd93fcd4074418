#include "video/ffmpeg_interpose.h"

#include <dlfcn.h>
#include <errno.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <atomic>

#include "support/interpose_util.h"

using interpose::real;
using interpose::take_one;

namespace {

std::atomic<int> g_frame_alloc_countdown{0};
std::atomic<int> g_fail_buffer_alloc{0};
std::atomic<int> g_buffer_allocs{0};
std::atomic<int> g_fail_sws{0};
std::atomic<int> g_sws_calls{0};
std::atomic<SwsContext *> g_last_sws_passed{nullptr};
std::atomic<int> g_fail_frame_ref{0};

}  // namespace

namespace ffseam {

void fail_frame_alloc_at(int n) { g_frame_alloc_countdown = n; }
void fail_buffer_alloc(int n) { g_fail_buffer_alloc = n; }
int buffer_allocs() { return g_buffer_allocs; }
void fail_sws_context(int n) { g_fail_sws = n; }
int sws_context_calls() { return g_sws_calls; }
SwsContext *last_sws_context_passed() { return g_last_sws_passed; }
void fail_frame_ref(int n) { g_fail_frame_ref = n; }

void reset()
{
    g_frame_alloc_countdown = 0;
    g_fail_buffer_alloc = 0;
    g_buffer_allocs = 0;
    g_fail_sws = 0;
    g_sws_calls = 0;
    g_last_sws_passed = nullptr;
    g_fail_frame_ref = 0;
}

}  // namespace ffseam

extern "C" {

AVFrame *av_frame_alloc(void)
{
    if (g_frame_alloc_countdown > 0 && --g_frame_alloc_countdown == 0)
        return nullptr;
    static auto fn = real<AVFrame *(*)(void)>("av_frame_alloc");
    return fn();
}

AVBufferRef *av_buffer_alloc(size_t size)
{
    if (take_one(g_fail_buffer_alloc))
        return nullptr;
    static auto fn = real<AVBufferRef *(*)(size_t)>("av_buffer_alloc");
    AVBufferRef *buffer = fn(size);
    if (buffer)
        ++g_buffer_allocs;
    return buffer;
}

SwsContext *sws_getCachedContext(SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW,
                                 int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter,
                                 SwsFilter *dstFilter, const double *param)
{
    ++g_sws_calls;
    g_last_sws_passed = context;
    if (take_one(g_fail_sws)) {
        sws_freeContext(context);
        return nullptr;
    }
    static auto fn = real<SwsContext *(*)(SwsContext *, int, int, enum AVPixelFormat, int, int, enum AVPixelFormat,
                                          int, SwsFilter *, SwsFilter *, const double *)>("sws_getCachedContext");
    return fn(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param);
}

int av_frame_ref(AVFrame *dst, const AVFrame *src)
{
    if (take_one(g_fail_frame_ref))
        return AVERROR(ENOMEM);
    static auto fn = real<int (*)(AVFrame *, const AVFrame *)>("av_frame_ref");
    return fn(dst, src);
}

}  // extern "C"
