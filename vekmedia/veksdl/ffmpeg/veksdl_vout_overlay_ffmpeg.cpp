// SPDX-License-Identifier: Apache-2.0
/* Pictures backed by FFmpeg frames. A picture is made once for a video size
 * and filled frame after frame on the decoding thread: by taking a reference
 * to the decoder's planes when their layout is the picture's, otherwise by
 * converting into a buffer of its own (libyuv first, swscale for the rest).
 * The display thread reads the planes through the picture record. Fills run
 * unlocked; a caller sharing a picture between threads brackets fill and
 * display with the picture's lock. */
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "veksdl/ffmpeg/abi_all/image_convert_internal.h"
#include "veksdl/ffmpeg/veksdl_vout_frame_color_internal.h"
#include "veksdl/ffmpeg/veksdl_vout_frame_edges_internal.h"
#include "veksdl/ffmpeg/veksdl_vout_rgb_widen_internal.h"
#include "veksdl/veksdl_fourcc_internal.h"
#include "veksdl/veksdl_vout_color_internal.h"
#include "veksdl/veksdl_vout_formats_internal.h"
#include "veksdl/veksdl_vout_internal.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

/* What the fill asks swscale for: same size on both sides, two formats. */
struct ScalerRequest {
    int width;
    int height;
    AVPixelFormat src_format;
    AVPixelFormat dst_format;
    int flags;
};

/* The parameters sws_getCachedContext compares, as a context holds them. */
struct ScalerParams {
    int src_w, src_h;
    AVPixelFormat src_format;
    int dst_w, dst_h;
    AVPixelFormat dst_format;
    int flags;
    double param[2];
};

/* The bytes of each plane's rows that swscale leaves unwritten for a
 * request: from `tail` to the row's end in every row, and the whole last
 * row where `last_row` is set. */
struct LeftOut {
    bool any;
    int tail[4];
    bool last_row[4];
};

/* A context and the request it was last handed out for, with what swscale
 * made of it: it rewrites some of the parameters it was made with (rgb0
 * becomes rgba, yuvj formats yuv with a range, flags gain full chroma
 * interpolation), so asking again with the request itself would build a new
 * context at every fill. */
struct CachedScaler {
    SwsContext *context;
    ScalerRequest request;
    ScalerParams params;
};

struct SDL_VoutOverlay_Opaque {
    SDL_mutex *mutex;
    /* Describes the own buffer; its planes point into frame_buffer once that
     * exists, and it never holds a buffer reference itself. */
    AVFrame *managed_frame;
    AVBufferRef *frame_buffer;
    int planes;
    /* Holds the decoder's frame shown without conversion; empty otherwise. */
    AVFrame *linked_frame;
    Uint16 pitches[AV_NUM_DATA_POINTERS];
    Uint8 *pixels[AV_NUM_DATA_POINTERS];
    int no_neon_warned;
    CachedScaler scaler;
    int sws_flags;
    /* How the samples of the planes now shown become RGB: recorded by every
     * fill, read by the renderers through vek_overlay_color. */
    VEK_OverlayColor color;
    /* 16-bit RGB frames widened to rgb24 for swscale; made at the first such
     * conversion into a picture that is not 8-bit RGB, kept until release. */
    AVFrame *widened_frame;
    /* Rows the 16-bit RGB widening passes through; made at its first use,
     * kept until release. */
    AVBufferRef *widen_scratch;
    /* What swscale reads instead of a frame without room after its planes
     * or without its edges repeated. Made at the first such conversion, kept
     * until release. */
    AVFrame *padded_frame;
    /* The request swscale was last tried on for whether it writes every
     * pixel of the picture's rows, and what it left out. */
    ScalerRequest probed_request;
    LeftOut left_out;
    /* The two parts of the frame extended that hold what swscale leaves out,
     * its right edge and its last rows: each copied, converted into a roomy
     * frame by a context of its own beside the picture's. */
    struct {
        AVFrame *extended_frame;
        AVFrame *roomy_frame;
        CachedScaler scaler;
    } edges[2];
};

namespace {

SDL_Class g_vout_overlay_ffmpeg_class = {"FFmpegVoutOverlay"};

/* Row lengths travel in 16 bits. */
constexpr int kMaxRowBytes = 65535;

/* swscale's vector YUV-to-RGB writers store whole blocks of pixels and run
 * up to 48 bytes past the last row of a tightly packed picture; the own
 * buffer has room for that after its planes. */
constexpr int kConverterOverrun = 64;

/* ... and its readers load up to 32 bytes past the last pixel of a row (31
 * are too few for its 32-bit ARM readers). */
constexpr int kSwscaleReadAhead = 32;

/* One row per picture format: the own buffer's layout (also what a
 * conversion produces), the rounding of its stored row width and the frame
 * formats shown by reference. How many planes a format has, and which of
 * them holds U, the GL layer's format table says (every picture format is
 * drawable). */
struct OverlayFormat {
    Uint32 code;
    AVPixelFormat buffer_format;
    int row_alignment;
    AVPixelFormat by_reference[2];
    int planes;   /* from the GL layer's table */
    bool swap_uv; /* planes 1 and 2 hold V, U */
};

constexpr OverlayFormat overlay_format(Uint32 code, AVPixelFormat buffer_format, int row_alignment,
                                       AVPixelFormat reference_a, AVPixelFormat reference_b)
{
    return {code, buffer_format, row_alignment, {reference_a, reference_b}, vek_gles2_format(code)->plane_count,
            vek_gles2_format(code)->planes[1] == 2};
}

constexpr OverlayFormat kOverlayFormats[] = {
    overlay_format(SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 16, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P),
    overlay_format(SDL_OVERLAY_YV12, AV_PIX_FMT_YUV420P, 16, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P),
    overlay_format(SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, 16, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_NONE),
    overlay_format(SDL_OVERLAY_NV12, AV_PIX_FMT_NV12, 16, AV_PIX_FMT_NV12, AV_PIX_FMT_NONE),
    overlay_format(SDL_OVERLAY_NV21, AV_PIX_FMT_NV21, 16, AV_PIX_FMT_NV21, AV_PIX_FMT_NONE),
    overlay_format(SDL_OVERLAY_RV16, AV_PIX_FMT_RGB565LE, 8, AV_PIX_FMT_NONE, AV_PIX_FMT_NONE),
    overlay_format(SDL_OVERLAY_RV24, AV_PIX_FMT_RGB24, 16, AV_PIX_FMT_NONE, AV_PIX_FMT_NONE),
    overlay_format(SDL_OVERLAY_RV32, AV_PIX_FMT_RGB0, 4, AV_PIX_FMT_NONE, AV_PIX_FMT_NONE),
};

const OverlayFormat *find_overlay_format(Uint32 code)
{
    for (const OverlayFormat &format : kOverlayFormats)
        if (format.code == code)
            return &format;
    return nullptr;
}

bool shows_by_reference(const OverlayFormat &format, int frame_format)
{
    for (AVPixelFormat source : format.by_reference)
        if (source != AV_PIX_FMT_NONE && source == frame_format)
            return true;
    return false;
}

/* The output's request _ES2 lets the frames decide. */
Uint32 chosen_format(Uint32 requested, int frame_format)
{
    if (requested != SDL_OVERLAY__ES2)
        return requested;
    return frame_format == AV_PIX_FMT_YUV444P10LE ? SDL_OVERLAY_I4AL : SDL_OVERLAY_I420;
}

/* In 64 bits, so that no width overflows the rounding. */
int64_t stored_row_width(int width, int alignment)
{
    return ((int64_t)width + alignment - 1) / alignment * alignment;
}

/* Plane 0 has the longest row of every format in the table. */
bool rows_fit_16_bits(const OverlayFormat &format, int64_t stored_width)
{
    if (stored_width > kMaxRowBytes)
        return false;
    return av_image_get_linesize(format.buffer_format, (int)stored_width, 0) <= kMaxRowBytes;
}

struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

/* The two frame records of a picture; the managed one gets the own buffer's
 * final line sizes now and its plane addresses at the first conversion. */
AVFrame *opaque_setup_frame(SDL_VoutOverlay_Opaque *opaque, AVPixelFormat format, int width, int height)
{
    FramePtr managed(av_frame_alloc());
    if (!managed)
        return nullptr;
    FramePtr linked(av_frame_alloc());
    if (!linked)
        return nullptr;

    managed->format = format;
    managed->width = width;
    managed->height = height;
    av_image_fill_arrays(managed->data, managed->linesize, nullptr, format, width, height, 1);

    opaque->linked_frame = linked.release();
    opaque->managed_frame = managed.release();
    return opaque->managed_frame;
}

/* The own buffer is one block of tightly packed planes, made at the first
 * conversion and kept until the picture is released. */
AVFrame *opaque_obtain_managed_frame_buffer(SDL_VoutOverlay_Opaque *opaque)
{
    AVFrame *managed = opaque->managed_frame;
    if (opaque->frame_buffer)
        return managed;

    const AVPixelFormat format = (AVPixelFormat)managed->format;
    const int size = av_image_get_buffer_size(format, managed->width, managed->height, 1);
    if (size < 0)
        return nullptr;
    AVBufferRef *buffer = av_buffer_alloc(size + kConverterOverrun);
    if (!buffer)
        return nullptr;
    av_image_fill_arrays(managed->data, managed->linesize, buffer->data, format, managed->width, managed->height, 1);
    opaque->frame_buffer = buffer;
    return managed;
}

/* The picture shows the planes of frame. */
void overlay_fill(SDL_VoutOverlay *overlay, const AVFrame *frame, int planes)
{
    overlay->planes = planes;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        overlay->pixels[i] = frame->data[i];
        overlay->pitches[i] = (Uint16)frame->linesize[i];
    }
}

void func_free_l(SDL_VoutOverlay *overlay)
{
    ALOGE("SDL_Overlay(ffmpeg): overlay_free_l(%p)\n", (void *)overlay);
    if (!overlay || !overlay->opaque)
        return;

    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    sws_freeContext(opaque->scaler.context);
    for (auto &edge : opaque->edges) {
        sws_freeContext(edge.scaler.context);
        av_frame_free(&edge.extended_frame);
        av_frame_free(&edge.roomy_frame);
    }
    if (opaque->managed_frame)
        av_frame_free(&opaque->managed_frame);
    if (opaque->linked_frame) {
        av_frame_unref(opaque->linked_frame);
        av_frame_free(&opaque->linked_frame);
    }
    if (opaque->frame_buffer)
        av_buffer_unref(&opaque->frame_buffer);
    av_frame_free(&opaque->widened_frame);
    av_buffer_unref(&opaque->widen_scratch);
    av_frame_free(&opaque->padded_frame);
    if (opaque->mutex)
        SDL_DestroyMutex(opaque->mutex);
    SDL_VoutOverlay_FreeInternal(overlay);
}

int func_lock(SDL_VoutOverlay *overlay)
{
    return SDL_LockMutex(overlay->opaque->mutex);
}

int func_unlock(SDL_VoutOverlay *overlay)
{
    return SDL_UnlockMutex(overlay->opaque->mutex);
}

/* A refused fill, like a picture never filled, has nothing to show: no plane
 * addresses, and row lengths that describe the own buffer's layout. The
 * display finds a null plane 0 and draws nothing. */
void overlay_show_nothing(SDL_VoutOverlay *overlay)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    overlay_fill(overlay, opaque->managed_frame, opaque->planes);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i)
        overlay->pixels[i] = nullptr;
    opaque->color = vek_overlay_color_untagged(overlay->h);
}

// --- checks on the frame

/* Converting a frame of another size would write past the own buffer, and
 * showing it by reference would let the renderer read past its planes. */
bool frame_fits_overlay(const SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    if (frame->width == overlay->w && frame->height == overlay->h)
        return true;
    ALOGE("func_fill_frame: frame size %dx%d differs from overlay size %dx%d\n", frame->width, frame->height,
          overlay->w, overlay->h);
    return false;
}

/* Every plane the format has must be there with rows at least as long as
 * the width needs (in either direction): the converters and av_frame_ref's
 * copy of an unreferenced frame walk them row by row. */
bool frame_planes_usable(const AVFrame *frame, const AVPixFmtDescriptor *desc)
{
    int needed[4] = {};
    if (av_image_fill_linesizes(needed, (AVPixelFormat)frame->format, frame->width) < 0) {
        ALOGE("func_fill_frame: %s frames of width %d cannot be read\n", desc->name, frame->width);
        return false;
    }
    const int planes = av_pix_fmt_count_planes((AVPixelFormat)frame->format);
    for (int i = 0; i < planes; ++i) {
        if (!frame->data[i]) {
            ALOGE("func_fill_frame: plane %d of the %s frame is missing\n", i, desc->name);
            return false;
        }
        if (std::llabs((long long)frame->linesize[i]) < needed[i]) {
            ALOGE("func_fill_frame: line size %d of plane %d is shorter than a row of %d bytes\n",
                  frame->linesize[i], i, needed[i]);
            return false;
        }
    }
    if ((desc->flags & AV_PIX_FMT_FLAG_PAL) && !frame->data[1]) {
        ALOGE("func_fill_frame: the palette of the %s frame is missing\n", desc->name);
        return false;
    }
    return true;
}

/* The renderer reads rows downwards through 16-bit row lengths: a flipped
 * frame (negative line size) or a longer row cannot be shown as it is. */
bool linesizes_fit_16_bits(const AVFrame *frame, int planes)
{
    for (int i = 0; i < planes; ++i) {
        if (frame->linesize[i] < 0 || frame->linesize[i] > kMaxRowBytes) {
            ALOGE("func_fill_frame: line size %d of plane %d does not fit 16 bits\n", frame->linesize[i], i);
            return false;
        }
    }
    return true;
}

// --- the two paths

/* The picture keeps its own reference, so it stays valid after the caller
 * releases the frame. Nothing is copied or allocated but the reference. */
int fill_by_reference(SDL_VoutOverlay *overlay, const OverlayFormat &format, const AVFrame *frame,
                      const AVPixFmtDescriptor *desc)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    if (!linesizes_fit_16_bits(frame, format.planes))
        return -1;
    const int ret = av_frame_ref(opaque->linked_frame, frame);
    if (ret < 0) {
        ALOGE("func_fill_frame: av_frame_ref failed (%d)\n", ret);
        return -1;
    }

    overlay_fill(overlay, opaque->linked_frame, format.planes);
    /* Each chroma plane travels with its own row length. */
    if (format.swap_uv) {
        std::swap(overlay->pixels[1], overlay->pixels[2]);
        std::swap(overlay->pitches[1], overlay->pitches[2]);
    }
    opaque->color = vek_frame_color(frame, desc);
    return 0;
}

bool same_request(const ScalerRequest &a, const ScalerRequest &b)
{
    return a.width == b.width && a.height == b.height && a.src_format == b.src_format &&
           a.dst_format == b.dst_format && a.flags == b.flags;
}

/* A new context is made from the request; swscale's defaults for the two
 * parameters of the scaling method. */
ScalerParams params_of(const ScalerRequest &request)
{
    return {request.width, request.height, request.src_format, request.width, request.height, request.dst_format,
            request.flags, {SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT}};
}

int64_t option_int(SwsContext *context, const char *name)
{
    int64_t value = 0;
    av_opt_get_int(context, name, 0, &value);
    return value;
}

double option_double(SwsContext *context, const char *name)
{
    double value = 0;
    av_opt_get_double(context, name, 0, &value);
    return value;
}

/* Read through the context's options, which are its fields. */
ScalerParams params_held_by(SwsContext *context)
{
    return {(int)option_int(context, "srcw"),
            (int)option_int(context, "srch"),
            (AVPixelFormat)option_int(context, "src_format"),
            (int)option_int(context, "dstw"),
            (int)option_int(context, "dsth"),
            (AVPixelFormat)option_int(context, "dst_format"),
            (int)option_int(context, "sws_flags"),
            {option_double(context, "param0"), option_double(context, "param1")}};
}

/* The cached context when it was made for this request, whatever swscale
 * rewrote in it, else a new one. A failure has freed the old context, so
 * null is what is cached then. The parameters are read back only from a
 * context just made: one kept as it was still holds what was read. */
SwsContext *cached_scaler(CachedScaler &slot, const ScalerRequest &request)
{
    SwsContext *const cached = slot.context;
    const bool made_for_it = cached && same_request(slot.request, request);
    const ScalerParams p = made_for_it ? slot.params : params_of(request);
    slot.context = sws_getCachedContext(cached, p.src_w, p.src_h, p.src_format, p.dst_w, p.dst_h, p.dst_format,
                                        p.flags, nullptr, nullptr, p.param);
    if (slot.context && !(made_for_it && slot.context == cached)) {
        slot.request = request;
        slot.params = params_held_by(slot.context);
    }
    return slot.context;
}

/* RGB pixels paired for their chroma, where the destination halves it or
 * swscale does on its way to an RGB destination: an odd width's last one
 * pairs with the bytes after it, which must repeat it. */
bool pairs_last_pixel(const AVFrame *source)
{
    return (source->width & 1) && vek_has_whole_pixels(av_pix_fmt_desc_get((AVPixelFormat)source->format));
}

/* The planes swscale reads: the source itself when it has room and its
 * edges need nothing, else the picture's padded copy of it. */
const AVFrame *swscale_input(SDL_VoutOverlay_Opaque *opaque, const AVFrame *source)
{
    const bool repeat = pairs_last_pixel(source);
    if (source == opaque->widened_frame || (!repeat && vek_frame_has_room(source, kSwscaleReadAhead)))
        return source;
    const int ret = vek_copy_frame(&opaque->padded_frame, source);
    if (ret < 0) {
        ALOGE("func_fill_frame: no padded copy of the frame (%d)\n", ret);
        return nullptr;
    }
    if (repeat)
        vek_repeat_last_pixel(opaque->padded_frame, source->width);
    return opaque->padded_frame;
}

/* Tells swscale the colours, but not between two RGB layouts: it passes
 * through YUV with its own pair of matrices, which undo each other. */
int set_scaler_colors(SwsContext *context, AVPixelFormat src_format, AVPixelFormat dst_format, VEK_OverlayColor from,
                      VEK_OverlayColor to)
{
    const bool rgb_to_rgb =
        vek_is_rgb_like(av_pix_fmt_desc_get(src_format)) && vek_is_rgb_like(av_pix_fmt_desc_get(dst_format));
    return rgb_to_rgb ? 0 : vek_set_sws_color(context, from, to);
}

/* swscale's writers leave pixels of a row out in places: blocks that would
 * pass a tight row's end (x86, RV32 at widths 8n+1 to 8n+4 from 4:2:2), the
 * last pixel of an odd width or the last pixels short of a block (its
 * 32-bit ARM converters), the last chroma row of packed 4:2:2 into 4:2:0 at
 * an odd height. Which depends on the machine, so it is tried: the first
 * rows of the input, at the picture's width and row lengths and a height of
 * the same parity, converted twice over different bytes; the bytes that
 * differ are what it leaves out. */
struct Trial {
    const AVFrame *input;
    ScalerRequest request;
    const int *linesize;
    VEK_OverlayColor from, to;
};

/* The first byte of a row where the two conversions differ. */
int first_difference(const uint8_t *a, const uint8_t *b, int row_bytes)
{
    int x = 0;
    while (x < row_bytes && a[x] == b[x])
        ++x;
    return x;
}

void note_left_out(const uint8_t *a, const uint8_t *b, int linesize, int row_bytes, int rows, int plane,
                   LeftOut *out)
{
    int tail = row_bytes, last = row_bytes;
    for (int y = 0; y < rows; ++y) {
        const int x = first_difference(a + (ptrdiff_t)y * linesize, b + (ptrdiff_t)y * linesize, row_bytes);
        if (y + 1 < rows)
            tail = std::min(tail, x);
        else
            last = x;
    }
    /* A last row left out from where the others are written in full. */
    out->last_row[plane] = rows > 1 && last < tail;
    out->tail[plane] = out->last_row[plane] ? tail : std::min(tail, last);
    out->any = out->any || out->last_row[plane] || out->tail[plane] < row_bytes;
}

/* 0 with what is left out noted, -1 where it could not be tried. */
int try_swscale(const Trial &trial, LeftOut *out)
{
    const ScalerRequest &r = trial.request;
    const int rows = std::min(r.height, 2 + (r.height & 1));
    SwsContext *context =
        sws_getContext(r.width, rows, r.src_format, r.width, rows, r.dst_format, r.flags, nullptr, nullptr, nullptr);
    if (!context)
        return -1;
    set_scaler_colors(context, r.src_format, r.dst_format, trial.from, trial.to);
    const ptrdiff_t strides[4] = {trial.linesize[0], trial.linesize[1], trial.linesize[2], trial.linesize[3]};
    size_t sizes[4] = {};
    av_image_fill_plane_sizes(sizes, r.dst_format, rows, strides);
    const size_t size = sizes[0] + sizes[1] + sizes[2] + sizes[3] + kConverterOverrun;
    uint8_t *blocks[2] = {(uint8_t *)av_malloc(size), (uint8_t *)av_malloc(size)};
    int ret = -1;
    if (blocks[0] && blocks[1]) {
        uint8_t *planes[2][4] = {};
        for (int k = 0; k < 2; ++k) {
            memset(blocks[k], k ? 0xff : 0x00, size);
            av_image_fill_pointers(planes[k], r.dst_format, rows, blocks[k], trial.linesize);
            sws_scale(context, trial.input->data, trial.input->linesize, 0, rows, planes[k], trial.linesize);
        }
        int row_bytes[4] = {};
        av_image_fill_linesizes(row_bytes, r.dst_format, r.width);
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(r.dst_format);
        *out = {};
        for (int p = 0; p < 4 && sizes[p]; ++p) {
            const int plane_rows = vek_plane_rows(desc, p, rows);
            note_left_out(planes[0][p], planes[1][p], trial.linesize[p], row_bytes[p], plane_rows, p, out);
        }
        ret = 0;
    }
    av_free(blocks[0]);
    av_free(blocks[1]);
    sws_freeContext(context);
    return ret;
}

/* What swscale leaves out for this request, tried once per request. */
bool obtain_left_out(SDL_VoutOverlay_Opaque *opaque, const AVFrame *input, const ScalerRequest &request,
                     const int *dst_linesize, VEK_OverlayColor from, VEK_OverlayColor to)
{
    if (same_request(opaque->probed_request, request))
        return true;
    if (try_swscale({input, request, dst_linesize, from, to}, &opaque->left_out) < 0) {
        ALOGE("func_fill_frame: swscale could not be tried\n");
        return false;
    }
    opaque->probed_request = request;
    return true;
}

int scale(SwsContext *context, const AVFrame *input, int rows, uint8_t *const *data, const int *linesize)
{
    const int scaled = sws_scale(context, input->data, input->linesize, 0, rows, data, linesize);
    if (scaled < 0)
        ALOGE("func_fill_frame: sws_scale failed (%d)\n", scaled);
    return scaled < 0 ? -1 : 0;
}

/* The slot's context for the request, told the colours: the picture's
 * own, or that of one of the frame's edges, so that none is remade at every
 * fill. */
SwsContext *colored_scaler(CachedScaler &slot, const ScalerRequest &request, VEK_OverlayColor from,
                           VEK_OverlayColor to)
{
    SwsContext *context = cached_scaler(slot, request);
    if (!context) {
        ALOGE("sws_getCachedContext failed");
        return nullptr;
    }
    if (set_scaler_colors(context, request.src_format, request.dst_format, from, to) < 0) {
        ALOGE("func_fill_frame: sws_setColorspaceDetails failed\n");
        return nullptr;
    }
    return context;
}

/* Where the left-out bytes lie and the part of the frame extended (to whole
 * blocks of 16 pixels and an even height, its last pixel and row repeated)
 * whose conversion writes them as the whole one's would. The part starts at
 * a column and row that are multiples of 16, which keeps chroma pairs and
 * swscale's dither patterns where they were, and 16 pixels or more before
 * the first byte left out, which keeps its filters' edges away from them. */
struct EdgePart {
    bool columns; /* the right edge of every row, from x */
    bool rows;    /* whole rows, from y */
    int x, y;
    int width, height; /* of the frame extended */
};

/* The first column of the picture's plane p that byte b belongs to. */
int column_of_byte(AVPixelFormat format, int plane, int b)
{
    int block[4] = {};
    av_image_fill_linesizes(block, format, 16);
    return block[plane] > 0 ? (int)((int64_t)b * 16 / block[plane]) : 0;
}

int part_start(int first_left_out)
{
    return std::max(0, first_left_out - 16) & ~15;
}

/* swscale's vertical filters are where they were in the whole frame only
 * when every plane's rows scale by the same ratio in the part, which takes
 * an extended height that each plane's chroma subsampling divides. */
bool rows_scale_alike(const ScalerRequest &request, int height)
{
    const int sub = std::max(av_pix_fmt_desc_get(request.src_format)->log2_chroma_h,
                             av_pix_fmt_desc_get(request.dst_format)->log2_chroma_h);
    return height % (1 << sub) == 0;
}

EdgePart edge_part(const LeftOut &left, const ScalerRequest &request)
{
    EdgePart part = {false, false, request.width, request.height, FFALIGN(request.width, 16),
                     FFALIGN(request.height, 2)};
    int row_bytes[4] = {};
    av_image_fill_linesizes(row_bytes, request.dst_format, request.width);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(request.dst_format);
    for (int p = 0; p < av_pix_fmt_count_planes(request.dst_format); ++p) {
        const int shift = p == 1 || p == 2 ? desc->log2_chroma_h : 0;
        if (left.tail[p] < row_bytes[p]) {
            part.columns = true;
            part.x = std::min(part.x, column_of_byte(request.dst_format, p, left.tail[p]));
        }
        if (left.last_row[p]) {
            part.rows = true;
            part.y = std::min(part.y, (AV_CEIL_RSHIFT(request.height, shift) - 1) << shift);
        }
    }
    part.x = part_start(part.x);
    part.y = rows_scale_alike(request, part.height) ? part_start(part.y) : 0;
    return part;
}

/* The part of the frame from column x and row y, extended, converted into
 * the edge's roomy frame. */
const AVFrame *convert_edge(SDL_VoutOverlay_Opaque *opaque, int edge, const AVFrame *source, AVPixelFormat dst_format,
                            const EdgePart &part, int x, int y, VEK_OverlayColor from, VEK_OverlayColor to)
{
    auto &slot = opaque->edges[edge];
    const int width = part.width - x, height = part.height - y;
    int ret = vek_extend_frame(&slot.extended_frame, source, x, y, width, height);
    if (ret < 0) {
        ALOGE("func_fill_frame: no extended copy of the frame's edge (%d)\n", ret);
        return nullptr;
    }
    ret = vek_obtain_roomy_frame(&slot.roomy_frame, dst_format, width, height);
    if (ret < 0) {
        ALOGE("func_fill_frame: no frame to convert the edge into (%d)\n", ret);
        return nullptr;
    }
    const AVFrame *roomy = slot.roomy_frame;
    SwsContext *context = colored_scaler(
        slot.scaler, {width, height, (AVPixelFormat)source->format, dst_format, opaque->sws_flags}, from, to);
    if (!context || scale(context, slot.extended_frame, height, roomy->data, roomy->linesize) < 0)
        return nullptr;
    return roomy;
}

/* Bytes [from, end) of rows [first, rows) of plane p, out of the converted
 * part that starts at column x and row y. */
void copy_from_part(const AVFrame *part, AVPixelFormat dst_format, int p, int x, int y, int first, int rows,
                    int from, int end, uint8_t *dst, int dst_linesize)
{
    int skipped[4] = {};
    if (x > 0)
        av_image_fill_linesizes(skipped, dst_format, x);
    const int top = vek_plane_rows(av_pix_fmt_desc_get(dst_format), p, y);
    for (int r = first; r < rows; ++r)
        memcpy(dst + (ptrdiff_t)r * dst_linesize + from,
               part->data[p] + (ptrdiff_t)(r - top) * part->linesize[p] + (from - skipped[p]), (size_t)(end - from));
}

/* The bytes swscale left out of the picture, from conversions of the parts
 * of the frame extended that hold them: its right edge, its last rows. */
int fill_left_out(SDL_VoutOverlay_Opaque *opaque, const AVFrame *source, const ScalerRequest &request,
                  uint8_t **dst_data, const int *dst_linesize, VEK_OverlayColor from, VEK_OverlayColor to)
{
    const LeftOut &left = opaque->left_out;
    const EdgePart part = edge_part(left, request);
    const AVPixelFormat dst_format = request.dst_format;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(dst_format);
    int row_bytes[4] = {};
    av_image_fill_linesizes(row_bytes, dst_format, source->width);
    const int planes = av_pix_fmt_count_planes(dst_format);
    if (part.columns) {
        const AVFrame *edge = convert_edge(opaque, 0, source, dst_format, part, part.x, 0, from, to);
        if (!edge)
            return -1;
        for (int p = 0; p < planes; ++p) {
            const int rows = vek_plane_rows(desc, p, source->height);
            if (left.tail[p] < row_bytes[p])
                copy_from_part(edge, dst_format, p, part.x, 0, 0, rows, left.tail[p], row_bytes[p], dst_data[p],
                               dst_linesize[p]);
        }
    }
    if (part.rows) {
        const AVFrame *edge = convert_edge(opaque, 1, source, dst_format, part, 0, part.y, from, to);
        if (!edge)
            return -1;
        for (int p = 0; p < planes; ++p) {
            const int rows = vek_plane_rows(desc, p, source->height);
            if (left.last_row[p])
                copy_from_part(edge, dst_format, p, 0, part.y, rows - 1, rows, 0, row_bytes[p], dst_data[p],
                               dst_linesize[p]);
        }
    }
    return 0;
}

/* swscale for every pair the fast converter leaves. Same size on both
 * sides: only the pixel format changes. It reads source, the frame itself or
 * its widened copy, or the padded copy of either, and writes the
 * destination; what it leaves out there comes from a conversion of the
 * frame extended. The announcement names the frame's format. */
int convert_by_swscale(SDL_VoutOverlay_Opaque *opaque, const AVFrame *frame, const AVFrame *source,
                       AVPixelFormat dst_format, uint8_t **dst_data, int *dst_linesize, VEK_OverlayColor from,
                       VEK_OverlayColor to)
{
    const AVFrame *input = swscale_input(opaque, source);
    if (!input)
        return -1;
    const ScalerRequest request = {source->width, source->height, (AVPixelFormat)source->format, dst_format,
                                   opaque->sws_flags};
    if (!obtain_left_out(opaque, input, request, dst_linesize, from, to))
        return -1;
    SwsContext *context = colored_scaler(opaque->scaler, request, from, to);
    if (!context || scale(context, input, source->height, dst_data, dst_linesize) < 0)
        return -1;
    if (opaque->left_out.any && fill_left_out(opaque, source, request, dst_data, dst_linesize, from, to) < 0)
        return -1;

    if (!opaque->no_neon_warned) {
        opaque->no_neon_warned = 1;
        ALOGE("non-neon image convert %s -> %s", av_get_pix_fmt_name((AVPixelFormat)frame->format),
              av_get_pix_fmt_name(dst_format));
    }
    return 0;
}

uint8_t *opaque_widen_scratch(SDL_VoutOverlay_Opaque *opaque, size_t size)
{
    if (!opaque->widen_scratch || opaque->widen_scratch->size < size) {
        av_buffer_unref(&opaque->widen_scratch);
        opaque->widen_scratch = av_buffer_alloc(size);
        if (!opaque->widen_scratch) {
            ALOGE("func_fill_frame: no rows for the widened samples\n");
            return nullptr;
        }
    }
    return opaque->widen_scratch->data;
}

/* 16-bit RGB widened into an RGB layout. */
int widen_into(SDL_VoutOverlay_Opaque *opaque, const AVFrame *frame, AVPixelFormat dst_format, uint8_t *dst,
               int dst_linesize)
{
    uint8_t *scratch = nullptr;
    const size_t size = vek_widen_rgb_scratch_bytes(dst_format, frame->width);
    if (size && !(scratch = opaque_widen_scratch(opaque, size)))
        return -1;
    return vek_widen_rgb(frame->width, frame->height, dst_format, dst, dst_linesize, (AVPixelFormat)frame->format,
                         frame->data[0], frame->linesize[0], scratch);
}

/* 16-bit RGB into a picture that is not 8-bit RGB: the frame widened to
 * rgb24 in the picture's second buffer, which swscale then reads. Its rows
 * have room for the last pixel repeated after them, which swscale pairs
 * with the bytes after it at an odd width. */
const AVFrame *opaque_widen_frame(SDL_VoutOverlay_Opaque *opaque, const AVFrame *frame)
{
    if (!opaque->widened_frame) {
        FramePtr widened(av_frame_alloc());
        if (!widened) {
            ALOGE("func_fill_frame: no frame for the widened samples\n");
            return nullptr;
        }
        widened->format = AV_PIX_FMT_RGB24;
        widened->width = frame->width + 2;
        widened->height = frame->height;
        const int ret = av_frame_get_buffer(widened.get(), 0);
        if (ret < 0) {
            ALOGE("func_fill_frame: no buffer for the widened samples (%d)\n", ret);
            return nullptr;
        }
        widened->width = frame->width;
        opaque->widened_frame = widened.release();
    }
    AVFrame *widened = opaque->widened_frame;
    if (widen_into(opaque, frame, AV_PIX_FMT_RGB24, widened->data[0], widened->linesize[0]) != 0)
        return nullptr;
    vek_repeat_last_pixel(widened, widened->width);
    return widened;
}

/* The frame into the destination table. 16-bit RGB is widened before
 * anything else reads it: straight into an RGB picture, else into the
 * picture's widened frame. Then libyuv, or swscale for what it leaves. */
int convert_frame(SDL_VoutOverlay_Opaque *opaque, AVPixelFormat dst_format, const AVFrame *frame, uint8_t **dst_data,
                  int *dst_linesize, VEK_OverlayColor from, VEK_OverlayColor to)
{
    const AVFrame *source = frame;
    if (vek_is_low_depth_rgb(frame->format)) {
        if (vek_is_rgb_like(av_pix_fmt_desc_get(dst_format)))
            return widen_into(opaque, frame, dst_format, dst_data[0], dst_linesize[0]);
        source = opaque_widen_frame(opaque, frame);
        if (!source)
            return -1;
    }
    if (image_convert_with_color(source->width, source->height, dst_format, dst_data, dst_linesize,
                                 (AVPixelFormat)source->format, (const uint8_t **)source->data, source->linesize,
                                 from) == 0)
        return 0;
    return convert_by_swscale(opaque, frame, source, dst_format, dst_data, dst_linesize, from, to);
}

int fill_by_conversion(SDL_VoutOverlay *overlay, const OverlayFormat &format, const AVFrame *frame,
                       const AVPixFmtDescriptor *desc)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    uint8_t *dst_data[AV_NUM_DATA_POINTERS] = {};
    int dst_linesize[AV_NUM_DATA_POINTERS] = {};

    AVFrame *managed = opaque_obtain_managed_frame_buffer(opaque);
    if (!managed) {
        ALOGE("OOM in opaque_obtain_managed_frame_buffer");
        return -1;
    }
    overlay_fill(overlay, managed, opaque->planes);
    for (int i = 0; i < overlay->planes; ++i) {
        dst_data[i] = overlay->pixels[i];
        dst_linesize[i] = overlay->pitches[i];
    }
    /* The converters write U into table entry 1: hand them the picture's
     * plane 2 there, so that V lands in plane 1. */
    if (format.swap_uv) {
        std::swap(dst_data[1], dst_data[2]);
        std::swap(dst_linesize[1], dst_linesize[2]);
    }

    const VEK_OverlayColor from = vek_frame_color(frame, desc);
    const VEK_OverlayColor to = vek_converted_color(frame, desc);
    if (convert_frame(opaque, format.buffer_format, frame, dst_data, dst_linesize, from, to) != 0)
        return -1;
    opaque->color = to;
    return 0;
}

int fill_from_frame(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    if (!frame) {
        ALOGE("func_fill_frame: no frame\n");
        return -1;
    }
    const OverlayFormat *format = find_overlay_format(overlay->format);
    if (!format) {
        ALOGE("SDL_VoutFFmpeg_ConvertPicture: unexpected overlay format %s(%d)", fourcc_text(overlay->format).text,
              (int)overlay->format);
        return -1;
    }
    if (!frame_fits_overlay(overlay, frame))
        return -1;
    /* swscale aborts the process on a format code it does not know. */
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    if (!desc) {
        ALOGE("func_fill_frame: unknown frame format %d\n", frame->format);
        return -1;
    }
    if (!frame_planes_usable(frame, desc))
        return -1;

    if (shows_by_reference(*format, frame->format))
        return fill_by_reference(overlay, *format, frame, desc);
    return fill_by_conversion(overlay, *format, frame, desc);
}

/* Decoding thread. A failed fill has dropped the previous reference and
 * leaves nothing to show until a later fill succeeds. */
int func_fill_frame(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    assert(overlay);
    av_frame_unref(overlay->opaque->linked_frame);
    const int ret = fill_from_frame(overlay, frame);
    if (ret != 0)
        overlay_show_nothing(overlay);
    return ret;
}

/* The record and its own buffer's layout, or false with the reason logged;
 * the slots are set by the caller once all of it stands. */
bool overlay_setup(SDL_VoutOverlay *overlay, int width, int height, Uint32 code)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    opaque->mutex = SDL_CreateMutex();
    opaque->sws_flags = SWS_BILINEAR;
    /* A picture without its lock could never be locked. */
    if (!opaque->mutex) {
        ALOGE("SDL_VoutFFmpeg_CreateOverlay(...): SDL_CreateMutex failed\n");
        return false;
    }

    overlay->w = width;
    overlay->h = height;
    overlay->format = code;
    overlay->pitches = opaque->pitches;
    overlay->pixels = opaque->pixels;
    overlay->opaque_class = &g_vout_overlay_ffmpeg_class;

    const OverlayFormat *format = find_overlay_format(code);
    if (!format) {
        ALOGE("SDL_VoutFFmpeg_CreateOverlay(...): unknown format %.4s(0x%x)\n", fourcc_text(code).text, code);
        return false;
    }
    opaque->planes = format->planes;
    const int64_t stored_width = stored_row_width(width, format->row_alignment);
    if (!rows_fit_16_bits(*format, stored_width)) {
        ALOGE("SDL_VoutFFmpeg_CreateOverlay(...): rows of width %d do not fit 16 bits\n", width);
        return false;
    }
    if (!opaque_setup_frame(opaque, format->buffer_format, (int)stored_width, height)) {
        ALOGE("overlay->opaque->frame allocation failed\n");
        return false;
    }
    overlay_show_nothing(overlay);
    return true;
}

void overlay_set_slots(SDL_VoutOverlay *overlay)
{
    overlay->free_l = func_free_l;
    overlay->lock = func_lock;
    overlay->unlock = func_unlock;
    overlay->func_fill_frame = func_fill_frame;
}

}  // namespace

/* Any thread; the native-window output calls it with its own mutex held.
 * Only display->overlay_format is read. */
extern "C" SDL_VoutOverlay *SDL_VoutFFmpeg_CreateOverlay(int width, int height, int frame_format, SDL_Vout *display)
{
    assert(display);
    const Uint32 code = chosen_format(display->overlay_format, frame_format);
    ALOGE("SDL_VoutFFmpeg_CreateOverlay(w=%d, h=%d, fmt=%.4s(0x%x, dp=%p)\n", width, height, fourcc_text(code).text,
          code, (void *)display);

    SDL_VoutOverlay *overlay = SDL_VoutOverlay_CreateInternal(sizeof(SDL_VoutOverlay_Opaque));
    if (!overlay) {
        ALOGE("overlay allocation failed");
        return nullptr;
    }
    if (!overlay_setup(overlay, width, height, code)) {
        func_free_l(overlay);
        return nullptr;
    }
    overlay_set_slots(overlay);
    return overlay;
}

/* Pictures of another implementation get the rule for untagged video. */
VEK_OverlayColor vek_overlay_color(const SDL_VoutOverlay *overlay)
{
    if (!overlay)
        return vek_overlay_color_untagged(0);
    if (overlay->opaque_class != &g_vout_overlay_ffmpeg_class || !overlay->opaque)
        return vek_overlay_color_untagged(overlay->h);
    return overlay->opaque->color;
}

bool vek_overlay_holds_last_chroma_row(const SDL_VoutOverlay *overlay)
{
    return overlay && overlay->opaque_class == &g_vout_overlay_ffmpeg_class;
}
