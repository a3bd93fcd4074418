// What one picture fill costs per path at common video sizes, and what
// swscale alone costs for the same conversion (the path libyuv replaces).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <string.h>

#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "veksdl/veksdl_vout.h"

namespace {

AVFrame *make_frame(AVPixelFormat format, int width, int height)
{
    AVFrame *frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        memset(frame->buf[i]->data, 0x40 + 16 * i, frame->buf[i]->size);
    return frame;
}

void count_pixels(benchmark::State &state, int width, int height)
{
    state.counters["pixels/s"] =
        benchmark::Counter((double)width * height, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Fill(benchmark::State &state, Uint32 code, AVPixelFormat src)
{
    const int width = (int)state.range(0), height = (int)state.range(1);
    SDL_Vout display{};
    display.overlay_format = code;
    SDL_VoutOverlay *overlay = SDL_VoutFFmpeg_CreateOverlay(width, height, src, &display);
    AVFrame *frame = make_frame(src, width, height);
    if (!overlay || !frame || SDL_VoutFillFrameYUVOverlay(overlay, frame) != 0) {
        state.SkipWithError("picture or frame not made");
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(SDL_VoutFillFrameYUVOverlay(overlay, frame));
        count_pixels(state, width, height);
    }
    av_frame_free(&frame);
    SDL_VoutFreeYUVOverlay(overlay);
}

// Into a tightly packed buffer, as a picture's own.
void BM_SwscaleOnly(benchmark::State &state, AVPixelFormat dst, AVPixelFormat src)
{
    const int width = (int)state.range(0), height = (int)state.range(1);
    AVFrame *frame = make_frame(src, width, height);
    uint8_t *data[4];
    int linesize[4];
    const int size = av_image_get_buffer_size(dst, width, height, 1);
    uint8_t *block = (uint8_t *)av_malloc((size_t)size);
    av_image_fill_arrays(data, linesize, block, dst, width, height, 1);
    SwsContext *context =
        sws_getContext(width, height, src, width, height, dst, SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(sws_scale(context, frame->data, frame->linesize, 0, height, data, linesize));
    count_pixels(state, width, height);
    sws_freeContext(context);
    av_free(block);
    av_frame_free(&frame);
}

void video_sizes(benchmark::internal::Benchmark *bench)
{
    bench->Args({1280, 720})->Args({1920, 1080});
}

}  // namespace

int main(int argc, char **argv)
{
    const struct {
        const char *name;
        Uint32 code;
        AVPixelFormat src;
    } fills[] = {
        {"Fill/reference/I420_from_yuv420p", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P},
        {"Fill/reference/I4AL_from_yuv444p10le", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE},
        {"Fill/libyuv/I420_from_nv12", SDL_OVERLAY_I420, AV_PIX_FMT_NV12},
        {"Fill/libyuv/RV32_from_yuv420p", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P},
        {"Fill/libyuv/RV16_from_yuv420p", SDL_OVERLAY_RV16, AV_PIX_FMT_YUV420P},
        {"Fill/swscale/RV24_from_yuv420p", SDL_OVERLAY_RV24, AV_PIX_FMT_YUV420P},
        {"Fill/swscale/I4AL_from_yuv420p", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV420P},
    };
    for (const auto &fill : fills)
        benchmark::RegisterBenchmark(fill.name, BM_Fill, fill.code, fill.src)->Apply(video_sizes);

    // What swscale alone costs for the pairs libyuv takes (1280 and 1920
    // wide frames have chroma rows swscale survives for semi-planar input).
    const struct {
        const char *name;
        AVPixelFormat dst;
        AVPixelFormat src;
    } baselines[] = {
        {"SwscaleOnly/yuv420p_from_nv12", AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12},
        {"SwscaleOnly/rgb0_from_yuv420p", AV_PIX_FMT_RGB0, AV_PIX_FMT_YUV420P},
        {"SwscaleOnly/rgb565le_from_yuv420p", AV_PIX_FMT_RGB565LE, AV_PIX_FMT_YUV420P},
    };
    for (const auto &baseline : baselines)
        benchmark::RegisterBenchmark(baseline.name, BM_SwscaleOnly, baseline.dst, baseline.src)->Apply(video_sizes);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
