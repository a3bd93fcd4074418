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
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <assert.h>
#include <stdlib.h>

#include <memory>
#include <utility>

#include "veksdl/ffmpeg/abi_all/image_convert_internal.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_color_internal.h"
#include "veksdl/gles2/formats_internal.h"
#include "veksdl/veksdl_fourcc_internal.h"
#include "veksdl/veksdl_vout_internal.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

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
    struct SwsContext *img_convert_ctx;
    int sws_flags;
    /* How the samples of the planes now shown become RGB: recorded by every
     * fill, read by the renderers through vek_overlay_color. */
    VEK_OverlayColor color;
};

namespace {

SDL_Class g_vout_overlay_ffmpeg_class = {"FFmpegVoutOverlay"};

/* Row lengths travel in 16 bits. */
constexpr int kMaxRowBytes = 65535;

/* swscale's vector YUV-to-RGB writers store whole blocks of pixels and run
 * up to 48 bytes past the last row of a tightly packed picture; the own
 * buffer has room for that after its planes. */
constexpr int kConverterOverrun = 64;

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
    sws_freeContext(opaque->img_convert_ctx);
    if (opaque->managed_frame)
        av_frame_free(&opaque->managed_frame);
    if (opaque->linked_frame) {
        av_frame_unref(opaque->linked_frame);
        av_frame_free(&opaque->linked_frame);
    }
    if (opaque->frame_buffer)
        av_buffer_unref(&opaque->frame_buffer);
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

// --- colour

bool is_full_range_format(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

/* The matrices the renderers draw with; SMPTE 240M is nearest to BT.709, and
 * constant-luminance BT.2020 nearest to its non-constant form. */
bool tagged_matrix(AVColorSpace space, VEK_ColorMatrix *matrix)
{
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        *matrix = VEK_COLOR_MATRIX_BT601;
        return true;
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M:
        *matrix = VEK_COLOR_MATRIX_BT709;
        return true;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        *matrix = VEK_COLOR_MATRIX_BT2020;
        return true;
    default:
        return false;
    }
}

/* Samples that carry no matrix: RGB of any kind (palettes and Bayer
 * patterns included) and grey. */
bool is_rgb_like(const AVPixFmtDescriptor *desc)
{
    return (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER)) != 0;
}

bool is_grey(const AVPixFmtDescriptor *desc)
{
    return !is_rgb_like(desc) && desc->nb_components < 3;
}

/* How the frame's samples are to be read, by its tags; untagged by the
 * picture's size. Grey is full range unless tagged otherwise, as swscale and
 * the image decoders take it. */
VEK_OverlayColor frame_color(const AVFrame *frame, const AVPixFmtDescriptor *desc)
{
    VEK_OverlayColor color = vek_overlay_color_untagged(frame->height);
    tagged_matrix(frame->colorspace, &color.matrix);
    color.full_range = frame->color_range == AVCOL_RANGE_JPEG || is_full_range_format(frame->format) ||
                       (is_grey(desc) && frame->color_range != AVCOL_RANGE_MPEG);
    return color;
}

/* What a conversion of the frame produces. YUV and grey keep their matrix
 * and range (the converter is told so); RGB becomes full-range YUV in the
 * matrix of untagged video of that size, the one the draw then applies. For
 * an RGB picture the record names the matrix the samples were read with. */
VEK_OverlayColor converted_color(const AVFrame *frame, const AVPixFmtDescriptor *desc)
{
    if (!is_rgb_like(desc))
        return frame_color(frame, desc);
    VEK_OverlayColor color = vek_overlay_color_untagged(frame->height);
    color.full_range = true;
    return color;
}

int sws_colorspace(VEK_ColorMatrix matrix)
{
    switch (matrix) {
    case VEK_COLOR_MATRIX_BT709:
        return SWS_CS_ITU709;
    case VEK_COLOR_MATRIX_BT2020:
        return SWS_CS_BT2020;
    case VEK_COLOR_MATRIX_BT601:
    default:
        return SWS_CS_ITU601;
    }
}

/* swscale reads YUV by the source's tags and writes YUV in the colour that
 * is recorded; it skips the work when nothing changed. Its own choice would
 * be BT.601 and the range the format name implies. */
int set_sws_color(SwsContext *context, VEK_OverlayColor from, VEK_OverlayColor to)
{
    return sws_setColorspaceDetails(context, sws_getCoefficients(sws_colorspace(from.matrix)), from.full_range,
                                    sws_getCoefficients(sws_colorspace(to.matrix)), to.full_range, 0, 1 << 16,
                                    1 << 16);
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
    opaque->color = frame_color(frame, desc);
    return 0;
}

/* swscale for every pair the fast converter leaves. Same size on both
 * sides: only the pixel format changes. A failure has freed the old context,
 * so null is what is cached then. */
int convert_by_swscale(SDL_VoutOverlay_Opaque *opaque, const AVFrame *frame, AVPixelFormat dst_format,
                       uint8_t **dst_data, int *dst_linesize, VEK_OverlayColor from, VEK_OverlayColor to)
{
    const AVPixelFormat src_format = (AVPixelFormat)frame->format;
    opaque->img_convert_ctx =
        sws_getCachedContext(opaque->img_convert_ctx, frame->width, frame->height, src_format, frame->width,
                             frame->height, dst_format, opaque->sws_flags, nullptr, nullptr, nullptr);
    if (!opaque->img_convert_ctx) {
        ALOGE("sws_getCachedContext failed");
        return -1;
    }
    /* Between two RGB layouts swscale passes through YUV with its own pair
     * of matrices, which undo each other. */
    if (!(is_rgb_like(av_pix_fmt_desc_get(src_format)) && is_rgb_like(av_pix_fmt_desc_get(dst_format))) &&
        set_sws_color(opaque->img_convert_ctx, from, to) < 0) {
        ALOGE("func_fill_frame: sws_setColorspaceDetails failed\n");
        return -1;
    }
    const int scaled = sws_scale(opaque->img_convert_ctx, frame->data, frame->linesize, 0, frame->height, dst_data,
                                 dst_linesize);
    if (scaled < 0) {
        ALOGE("func_fill_frame: sws_scale failed (%d)\n", scaled);
        return -1;
    }

    if (!opaque->no_neon_warned) {
        opaque->no_neon_warned = 1;
        ALOGE("non-neon image convert %s -> %s", av_get_pix_fmt_name(src_format), av_get_pix_fmt_name(dst_format));
    }
    return 0;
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

    const VEK_OverlayColor from = frame_color(frame, desc);
    const VEK_OverlayColor to = converted_color(frame, desc);
    const AVPixelFormat src_format = (AVPixelFormat)frame->format;
    if (image_convert_with_color(frame->width, frame->height, format.buffer_format, dst_data, dst_linesize,
                                 src_format, (const uint8_t **)frame->data, frame->linesize, from) != 0 &&
        convert_by_swscale(opaque, frame, format.buffer_format, dst_data, dst_linesize, from, to) != 0)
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
