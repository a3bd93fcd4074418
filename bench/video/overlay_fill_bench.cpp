// SPDX-License-Identifier: Apache-2.0
// What one picture fill costs beside what it stands for, in the same run:
// each fill alternates with the direct libyuv or swscale call it makes (same
// frame, same layout, same colour; for 16-bit RGB into RGB pictures, which
// the fill widens itself, swscale's one call for the pair) and with a memcpy
// of the bytes it writes; the by-reference fill alternates with FFmpeg's own
// unref+ref, and the semi-planar one also with today's conversion of the
// same frame into an I420 picture (vs_I420_from_...). Hot: one
// frame and one picture, in cache. Cold: rings of frames and pictures larger
// than twice the last-level cache, a different one each time.
//
// Every case reports `ratio` (library time / baseline time), and the time of
// one call of each (library_us, baseline_us); the time column is the
// library's per iteration (64 calls for the reference fills, one for the
// rest). Absolute times move between runs; the ratio is what to read.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "veksdl/veksdl_vout.h"

namespace {

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct OverlayFree {
    void operator()(SDL_VoutOverlay *overlay) const { SDL_VoutFreeYUVOverlay(overlay); }
};
using Overlay = std::unique_ptr<SDL_VoutOverlay, OverlayFree>;

struct BlockFree {
    void operator()(uint8_t *p) const { av_free(p); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

Frame make_frame(AVPixelFormat format, int width, int height)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        memset(frame->buf[i]->data, 0x40 + 16 * i, frame->buf[i]->size);
    return frame;
}

size_t last_level_cache_bytes()
{
    const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (l3 > 0)
        return (size_t)l3;
    const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? (size_t)l2 : (size_t)32 << 20;
}

// How many copies of a working set of `bytes` make a ring that no cache
// holds: one when hot.
int ring_length(bool cold, size_t bytes)
{
    if (!cold)
        return 1;
    return (int)(2 * last_level_cache_bytes() / bytes + 2);
}

// A picture's own buffer layout: tightly packed at the stored row width.
struct Image {
    Block block;
    uint8_t *data[4] = {};
    int linesize[4] = {};
};

// Room after the planes for swscale's vector writers, as the picture has.
constexpr int kWriterRoom = 64;

Image make_image(AVPixelFormat format, int width, int height)
{
    Image image;
    const int size = av_image_get_buffer_size(format, width, height, 1);
    image.block.reset((uint8_t *)av_malloc((size_t)size + kWriterRoom));
    memset(image.block.get(), 0, (size_t)size + kWriterRoom);
    av_image_fill_arrays(image.data, image.linesize, image.block.get(), format, width, height, 1);
    return image;
}

// Times `batch` calls of the library and of the baseline by turns, the
// order changing every iteration.
void alternate(benchmark::State &state, int batch, const std::function<void()> &library,
               const std::function<void()> &baseline)
{
    using Clock = std::chrono::steady_clock;
    double library_ns = 0, baseline_ns = 0;
    bool library_first = true;
    for (auto _ : state) {
        double spent[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            const bool run_library = (turn == 0) == library_first;
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < batch; ++i)
                run_library ? library() : baseline();
            spent[run_library ? 0 : 1] = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        library_first = !library_first;
        library_ns += spent[0];
        baseline_ns += spent[1];
        state.SetIterationTime(spent[0] / 1e9);
    }
    const double calls = (double)batch * (double)state.iterations();
    state.counters["ratio"] = baseline_ns > 0 ? library_ns / baseline_ns : 0;
    state.counters["library_us"] = library_ns / 1e3 / calls;
    state.counters["baseline_us"] = baseline_ns / 1e3 / calls;
}

enum class Baseline { Direct, Memcpy };

// Where a fill's frames and pictures come from, and the baseline's copies.
struct Rig {
    std::vector<Frame> frames;
    std::vector<Overlay> overlays;
    std::vector<Image> images;  // the direct call's destinations
    std::vector<Block> copies;  // memcpy sources and destinations, in pairs
    size_t output_bytes = 0;
    size_t next = 0;
};

struct FillCase {
    const char *name;
    Uint32 code;
    AVPixelFormat src;
};

AVPixelFormat own_format(Uint32 code)
{
    switch (code) {
    case SDL_OVERLAY_I4AL:
        return AV_PIX_FMT_YUV444P10LE;
    case SDL_OVERLAY_RV16:
        return AV_PIX_FMT_RGB565LE;
    case SDL_OVERLAY_RV24:
        return AV_PIX_FMT_RGB24;
    case SDL_OVERLAY_RV32:
        return AV_PIX_FMT_RGB0;
    case SDL_OVERLAY_NV12:
        return AV_PIX_FMT_NV12;
    case SDL_OVERLAY_NV21:
        return AV_PIX_FMT_NV21;
    default:
        return AV_PIX_FMT_YUV420P;
    }
}

int stored_width(Uint32 code, int width)
{
    const int alignment = code == SDL_OVERLAY_RV32 ? 4 : code == SDL_OVERLAY_RV16 ? 8 : 16;
    return (width + alignment - 1) / alignment * alignment;
}

bool make_rig(Rig &rig, const FillCase &c, int width, int height, bool cold, Baseline baseline)
{
    const AVPixelFormat own = own_format(c.code);
    rig.output_bytes = (size_t)av_image_get_buffer_size(own, stored_width(c.code, width), height, 1);
    const size_t input_bytes = (size_t)av_image_get_buffer_size(c.src, width, height, 1);
    const int ring = ring_length(cold, input_bytes + rig.output_bytes);
    SDL_Vout display{};
    display.overlay_format = c.code;
    for (int i = 0; i < ring; ++i) {
        rig.frames.push_back(make_frame(c.src, width, height));
        rig.overlays.emplace_back(SDL_VoutFFmpeg_CreateOverlay(width, height, c.src, &display));
        if (!rig.frames.back() || !rig.overlays.back() ||
            SDL_VoutFillFrameYUVOverlay(rig.overlays.back().get(), rig.frames.back().get()) != 0)
            return false;
        if (baseline == Baseline::Direct) {
            rig.images.push_back(make_image(own, stored_width(c.code, width), height));
        } else {
            for (int k = 0; k < 2; ++k) {
                rig.copies.emplace_back((uint8_t *)av_malloc(rig.output_bytes));
                memset(rig.copies.back().get(), 0x55, rig.output_bytes);
            }
        }
    }
    return true;
}

// The call the fill makes for this pair, on the rig's next frame: libyuv with
// the colour of untagged video of the size (BT.601 below 720 lines, BT.709
// from there), or swscale with a cached context told the same colours.
std::function<void()> direct_call(Rig &rig, const FillCase &c, int width, int height, SwsContext **context)
{
    const bool hd = height >= 720;
    const libyuv::YuvConstants *yuv = hd ? &libyuv::kYuvH709Constants : &libyuv::kYuvI601Constants;
    const libyuv::YuvConstants *yvu = hd ? &libyuv::kYvuH709Constants : &libyuv::kYvuI601Constants;
    auto frame = [&rig]() -> AVFrame * { return rig.frames[rig.next % rig.frames.size()].get(); };
    auto image = [&rig]() -> Image & { return rig.images[rig.next++ % rig.images.size()]; };
    if (c.src == AV_PIX_FMT_NV12 && c.code == SDL_OVERLAY_I420)
        return [=] {
            AVFrame *f = frame();
            Image &i = image();
            libyuv::NV12ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], i.data[0], i.linesize[0],
                               i.data[1], i.linesize[1], i.data[2], i.linesize[2], width, height);
        };
    if (c.src == AV_PIX_FMT_YUV420P && c.code == SDL_OVERLAY_NV12)
        return [=] {
            AVFrame *f = frame();
            Image &i = image();
            libyuv::I420ToNV12(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                               i.data[0], i.linesize[0], i.data[1], i.linesize[1], width, height);
        };
    if (c.src == AV_PIX_FMT_NV21 && c.code == SDL_OVERLAY_NV12)
        return [=] {
            AVFrame *f = frame();
            Image &i = image();
            libyuv::NV21ToNV12(f->data[0], f->linesize[0], f->data[1], f->linesize[1], i.data[0], i.linesize[0],
                               i.data[1], i.linesize[1], width, height);
        };
    if (c.src == AV_PIX_FMT_YUV420P && c.code == SDL_OVERLAY_RV32)
        return [=] {
            AVFrame *f = frame();
            Image &i = image();
            libyuv::I420ToARGBMatrix(f->data[0], f->linesize[0], f->data[2], f->linesize[2], f->data[1],
                                     f->linesize[1], i.data[0], i.linesize[0], yvu, width, height);
        };
    if (c.src == AV_PIX_FMT_YUV420P && c.code == SDL_OVERLAY_RV16)
        return [=] {
            AVFrame *f = frame();
            Image &i = image();
            libyuv::I420ToRGB565Matrix(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                       f->linesize[2], i.data[0], i.linesize[0], yuv, width, height);
        };

    // RGB becomes full-range YUV; yuvj frames are read, and kept, full range.
    const AVPixelFormat own = own_format(c.code);
    const bool rgb_source = c.src == AV_PIX_FMT_RGB24 || c.src == AV_PIX_FMT_BGRA ||
                            c.src == AV_PIX_FMT_RGB555LE || c.src == AV_PIX_FMT_RGB565LE;
    const bool full_source = c.src == AV_PIX_FMT_YUVJ422P || c.src == AV_PIX_FMT_YUVJ444P;
    const int space = hd ? SWS_CS_ITU709 : SWS_CS_ITU601;
    *context = sws_getContext(width, height, c.src, width, height, own, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!*context)
        return nullptr;
    sws_setColorspaceDetails(*context, sws_getCoefficients(space), full_source ? 1 : 0, sws_getCoefficients(space),
                             rgb_source || full_source ? 1 : 0, 0, 1 << 16, 1 << 16);
    SwsContext *sws = *context;
    return [=] {
        AVFrame *f = frame();
        Image &i = image();
        sws_scale(sws, f->data, f->linesize, 0, height, i.data, i.linesize);
    };
}

void BM_Fill(benchmark::State &state, FillCase c, bool cold, Baseline baseline)
{
    const int width = (int)state.range(0), height = (int)state.range(1);
    Rig rig;
    SwsContext *context = nullptr;
    if (!make_rig(rig, c, width, height, cold, baseline)) {
        state.SkipWithError("picture or frame not made");
        return;
    }
    size_t turn = 0;
    auto library = [&] {
        const size_t i = turn++ % rig.overlays.size();
        benchmark::DoNotOptimize(SDL_VoutFillFrameYUVOverlay(rig.overlays[i].get(), rig.frames[i].get()));
    };
    std::function<void()> base;
    if (baseline == Baseline::Direct) {
        base = direct_call(rig, c, width, height, &context);
        if (!base) {
            state.SkipWithError("no swscale context");
            return;
        }
    } else {
        base = [&] {
            const size_t i = rig.next++ % (rig.copies.size() / 2);
            memcpy(rig.copies[2 * i].get(), rig.copies[2 * i + 1].get(), rig.output_bytes);
            benchmark::ClobberMemory();
        };
    }
    alternate(state, 1, library, base);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rig.output_bytes);
    sws_freeContext(context);
}

// The by-reference fill beside what it does in FFmpeg's terms: drop the
// previous frame's reference, take the new one.
void BM_ReferenceFill(benchmark::State &state, FillCase c, bool cold)
{
    const int width = (int)state.range(0), height = (int)state.range(1);
    const size_t frame_bytes = (size_t)av_image_get_buffer_size(c.src, width, height, 1);
    const int ring = ring_length(cold, frame_bytes);
    std::vector<Frame> frames;
    for (int i = 0; i < ring; ++i)
        frames.push_back(make_frame(c.src, width, height));
    SDL_Vout display{};
    display.overlay_format = c.code;
    Overlay overlay(SDL_VoutFFmpeg_CreateOverlay(width, height, c.src, &display));
    Frame held(av_frame_alloc());
    if (!overlay || !held || !frames.back()) {
        state.SkipWithError("picture or frame not made");
        return;
    }
    size_t library_turn = 0, baseline_turn = 0;
    auto library = [&] {
        benchmark::DoNotOptimize(
            SDL_VoutFillFrameYUVOverlay(overlay.get(), frames[library_turn++ % frames.size()].get()));
    };
    auto baseline = [&] {
        av_frame_unref(held.get());
        benchmark::DoNotOptimize(av_frame_ref(held.get(), frames[baseline_turn++ % frames.size()].get()));
    };
    alternate(state, 64, library, baseline);
}

// A semi-planar frame shown by reference beside today's way to show it, the
// same frame converted into an I420 picture (libyuv's NV12ToI420 into the
// picture's own buffer): both are library fills, alternating on one frame.
void BM_SemiPlanarFill(benchmark::State &state, AVPixelFormat src, Uint32 code, bool cold)
{
    const int width = (int)state.range(0), height = (int)state.range(1);
    const size_t frame_bytes = (size_t)av_image_get_buffer_size(src, width, height, 1);
    const int ring = ring_length(cold, 2 * frame_bytes);
    std::vector<Frame> frames;
    std::vector<Overlay> converted;
    SDL_Vout semiplanar{}, planar{};
    semiplanar.overlay_format = code;
    planar.overlay_format = SDL_OVERLAY_I420;
    Overlay shown(SDL_VoutFFmpeg_CreateOverlay(width, height, src, &semiplanar));
    for (int i = 0; i < ring; ++i) {
        frames.push_back(make_frame(src, width, height));
        converted.emplace_back(SDL_VoutFFmpeg_CreateOverlay(width, height, src, &planar));
        if (!frames.back() || !converted.back() ||
            SDL_VoutFillFrameYUVOverlay(converted.back().get(), frames.back().get()) != 0) {
            state.SkipWithError("picture or frame not made");
            return;
        }
    }
    if (!shown) {
        state.SkipWithError("picture not made");
        return;
    }
    size_t library_turn = 0, baseline_turn = 0;
    auto library = [&] {
        benchmark::DoNotOptimize(SDL_VoutFillFrameYUVOverlay(shown.get(), frames[library_turn++ % ring].get()));
    };
    auto baseline = [&] {
        const size_t i = baseline_turn++ % ring;
        benchmark::DoNotOptimize(SDL_VoutFillFrameYUVOverlay(converted[i].get(), frames[i].get()));
    };
    alternate(state, 1, library, baseline);
}

void video_sizes(benchmark::internal::Benchmark *bench)
{
    bench->Args({1280, 720})->Args({1920, 1080})->UseManualTime();
}

// Widths at which swscale leaves the last pixels of a tight row out (x86,
// RV32 from 4:2:2 at 16n+1 to 16n+4), so that the fill also converts the
// frame's right edge on its own.
void edge_sizes(benchmark::internal::Benchmark *bench)
{
    bench->Args({1268, 720})->Args({1908, 1080})->UseManualTime();
}

}  // namespace

int main(int argc, char **argv)
{
    const FillCase references[] = {
        {"I420_from_yuv420p", SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P},
        {"I4AL_from_yuv444p10le", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE},
        {"NV12_from_nv12", SDL_OVERLAY_NV12, AV_PIX_FMT_NV12},
        {"NV21_from_nv21", SDL_OVERLAY_NV21, AV_PIX_FMT_NV21},
    };
    const FillCase conversions[] = {
        {"libyuv/I420_from_nv12", SDL_OVERLAY_I420, AV_PIX_FMT_NV12},
        {"libyuv/NV12_from_yuv420p", SDL_OVERLAY_NV12, AV_PIX_FMT_YUV420P},
        {"libyuv/NV12_from_nv21", SDL_OVERLAY_NV12, AV_PIX_FMT_NV21},
        {"libyuv/RV32_from_yuv420p", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV420P},
        {"libyuv/RV16_from_yuv420p", SDL_OVERLAY_RV16, AV_PIX_FMT_YUV420P},
        {"swscale/RV24_from_yuv420p", SDL_OVERLAY_RV24, AV_PIX_FMT_YUV420P},
        {"swscale/I4AL_from_yuv420p", SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV420P},
        {"swscale/I420_from_rgb24", SDL_OVERLAY_I420, AV_PIX_FMT_RGB24},
        // Pairs for which swscale rewrites the formats it was made with.
        {"swscale/RV32_from_yuv422p", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV422P},
        {"swscale/RV32_from_yuv444p10le", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV444P10LE},
        {"swscale/RV24_from_yuv444p", SDL_OVERLAY_RV24, AV_PIX_FMT_YUV444P},
        {"swscale/I420_from_yuvj422p", SDL_OVERLAY_I420, AV_PIX_FMT_YUVJ422P},
        {"swscale/RV16_from_yuvj444p", SDL_OVERLAY_RV16, AV_PIX_FMT_YUVJ444P},
        // 16-bit RGB, widened with its high bits repeated; the baseline is
        // swscale's one call for the pair, which shifts instead.
        {"rgb16/RV16_from_rgb555le", SDL_OVERLAY_RV16, AV_PIX_FMT_RGB555LE},
        {"rgb16/RV32_from_rgb565le", SDL_OVERLAY_RV32, AV_PIX_FMT_RGB565LE},
        {"rgb16/RV24_from_rgb565le", SDL_OVERLAY_RV24, AV_PIX_FMT_RGB565LE},
    };
    for (bool cold : {false, true}) {
        const std::string heat = cold ? "cold" : "hot";
        for (const FillCase &c : references) {
            const std::string name = "Fill/reference/" + std::string(c.name) + "/" + heat + "/vs_unref_ref";
            benchmark::RegisterBenchmark(name.c_str(), BM_ReferenceFill, c, cold)->Apply(video_sizes);
        }
        for (const FillCase &c : references) {
            if (c.code != SDL_OVERLAY_NV12 && c.code != SDL_OVERLAY_NV21)
                continue;
            const std::string name = "Fill/reference/" + std::string(c.name) + "/" + heat + "/vs_I420_from_" +
                                     (c.src == AV_PIX_FMT_NV12 ? "nv12" : "nv21");
            // The iteration time is the reference fill's alone, a hundredth
            // of the conversion beside it: a fixed count keeps the run short.
            benchmark::RegisterBenchmark(name.c_str(), BM_SemiPlanarFill, c.src, c.code, cold)
                ->Apply(video_sizes)
                ->Iterations(4000);
        }
        for (const FillCase &c : conversions) {
            const std::string name = "Fill/" + std::string(c.name) + "/" + heat;
            benchmark::RegisterBenchmark((name + "/vs_direct").c_str(), BM_Fill, c, cold, Baseline::Direct)
                ->Apply(video_sizes);
            benchmark::RegisterBenchmark((name + "/vs_memcpy").c_str(), BM_Fill, c, cold, Baseline::Memcpy)
                ->Apply(video_sizes);
        }
        const FillCase edge = {"edge/RV32_from_yuv422p", SDL_OVERLAY_RV32, AV_PIX_FMT_YUV422P};
        benchmark::RegisterBenchmark(("Fill/" + std::string(edge.name) + "/" + heat + "/vs_direct").c_str(), BM_Fill,
                                     edge, cold, Baseline::Direct)
            ->Apply(edge_sizes);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
