// What one frame costs on the display path's GL side: a 1920x1080 I420
// picture (by reference to a decoder-like frame) drawn through
// VEK_GLES2_Renderer_renderOverlay on a real GLES2 context of the same size:
// clear, three plane uploads, one quad. glFinish ends each iteration so the
// draw itself is timed, not only queued. The redraw case, without a picture,
// leaves the uploads out.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <string.h>

#include "support/gl_context.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "veksdl/veksdl_gles2.h"
#include "veksdl/veksdl_vout.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

AVFrame *make_i420_frame()
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        memset(frame->buf[i]->data, 0x40 + 0x20 * i, frame->buf[i]->size);
    return frame;
}

// with_picture false: draws the last upload again (a null overlay).
void BM_RenderOverlay(benchmark::State &state, bool with_picture)
{
    GlContext gl(kWidth, kHeight);
    if (!gl.ok()) {
        state.SkipWithError(gl.error().c_str());
        return;
    }
    SDL_Vout display{};
    display.overlay_format = SDL_OVERLAY_I420;
    SDL_VoutOverlay *overlay = SDL_VoutFFmpeg_CreateOverlay(kWidth, kHeight, AV_PIX_FMT_YUV420P, &display);
    AVFrame *frame = make_i420_frame();
    VEK_GLES2_Renderer *renderer = nullptr;
    if (overlay && frame && SDL_VoutFillFrameYUVOverlay(overlay, frame) == 0) {
        VEK_GLES2_Renderer_setupGLES();
        renderer = VEK_GLES2_Renderer_create(overlay);
        if (renderer && !VEK_GLES2_Renderer_use(renderer))
            VEK_GLES2_Renderer_freeP(&renderer);
    }

    if (!renderer || !VEK_GLES2_Renderer_renderOverlay(renderer, overlay)) {
        state.SkipWithError("picture or renderer not made");
    } else {
        SDL_VoutOverlay *drawn = with_picture ? overlay : nullptr;
        glFinish();
        for (auto _ : state) {
            benchmark::DoNotOptimize(VEK_GLES2_Renderer_renderOverlay(renderer, drawn));
            glFinish();
        }
        state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    }

    VEK_GLES2_Renderer_reset(renderer);
    VEK_GLES2_Renderer_freeP(&renderer);
    av_frame_free(&frame);
    SDL_VoutFreeYUVOverlay(overlay);
}

}  // namespace

BENCHMARK_CAPTURE(BM_RenderOverlay, I420_1920x1080, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderOverlay, I420_1920x1080_redraw, false)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
