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
#include <memory>
#include <utility>

#include "veksdl/ffmpeg/abi_all/image_convert.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_color_internal.h"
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
};

namespace {

SDL_Class g_vout_overlay_ffmpeg_class = {"FFmpegVoutOverlay"};

/* Row lengths travel in 16 bits. */
constexpr int kMaxRowBytes = 65535;

/* One row per picture format: the own buffer's layout (also what a
 * conversion produces), the rounding of its stored row width, the planes in
 * use, the frame formats shown by reference, and whether planes 1 and 2
 * hold V, U. */
struct OverlayFormat {
    Uint32 code;
    AVPixelFormat buffer_format;
    int row_alignment;
    int planes;
    AVPixelFormat by_reference[2];
    bool swap_uv;
};

constexpr OverlayFormat kOverlayFormats[] = {
    {SDL_OVERLAY_I420, AV_PIX_FMT_YUV420P, 16, 3, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}, false},
    {SDL_OVERLAY_YV12, AV_PIX_FMT_YUV420P, 16, 3, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}, true},
    {SDL_OVERLAY_I4AL, AV_PIX_FMT_YUV444P10LE, 16, 3, {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_NONE}, false},
    {SDL_OVERLAY_RV16, AV_PIX_FMT_RGB565LE, 8, 1, {AV_PIX_FMT_NONE, AV_PIX_FMT_NONE}, false},
    {SDL_OVERLAY_RV24, AV_PIX_FMT_RGB24, 16, 1, {AV_PIX_FMT_NONE, AV_PIX_FMT_NONE}, false},
    {SDL_OVERLAY_RV32, AV_PIX_FMT_RGB0, 4, 1, {AV_PIX_FMT_NONE, AV_PIX_FMT_NONE}, false},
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

/* A four-character code as a terminated string, for "%s". */
struct FourccText {
    char text[5];
};

FourccText fourcc_text(Uint32 code)
{
    FourccText out = {{(char)(code & 0xff), (char)((code >> 8) & 0xff), (char)((code >> 16) & 0xff),
                       (char)((code >> 24) & 0xff), '\0'}};
    return out;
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

/* The own buffer is one tightly packed block, made at the first conversion
 * and kept until the picture is released. */
AVFrame *opaque_obtain_managed_frame_buffer(SDL_VoutOverlay_Opaque *opaque)
{
    AVFrame *managed = opaque->managed_frame;
    if (opaque->frame_buffer)
        return managed;

    const AVPixelFormat format = (AVPixelFormat)managed->format;
    const int size = av_image_get_buffer_size(format, managed->width, managed->height, 1);
    if (size < 0)
        return nullptr;
    AVBufferRef *buffer = av_buffer_alloc(size);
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

/* The picture keeps its own reference, so it stays valid after the caller
 * releases the frame. Nothing is copied or allocated but the reference. */
int fill_by_reference(SDL_VoutOverlay *overlay, const OverlayFormat &format, const AVFrame *frame)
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
    if (format.swap_uv)
        std::swap(overlay->pixels[1], overlay->pixels[2]);
    return 0;
}

int fill_by_conversion(SDL_VoutOverlay *overlay, const OverlayFormat &format, const AVFrame *frame)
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

    const AVPixelFormat src_format = (AVPixelFormat)frame->format;
    const AVPixelFormat dst_format = format.buffer_format;
    const uint8_t **src_data = (const uint8_t **)frame->data;
    if (vek_image_convert(frame->width, frame->height, dst_format, dst_data, dst_linesize, src_format, src_data,
                          frame->linesize) == 0)
        return 0;

    /* Same size on both sides: only the pixel format changes. A failure has
     * freed the old context, so null is what is cached then. */
    opaque->img_convert_ctx =
        sws_getCachedContext(opaque->img_convert_ctx, frame->width, frame->height, src_format, frame->width,
                             frame->height, dst_format, opaque->sws_flags, nullptr, nullptr, nullptr);
    if (!opaque->img_convert_ctx) {
        ALOGE("sws_getCachedContext failed");
        return -1;
    }
    /* A refused frame (planes missing, say) leaves the own buffer as it was,
     * never written at the first fill: that is no picture to show. */
    const int scaled =
        sws_scale(opaque->img_convert_ctx, src_data, frame->linesize, 0, frame->height, dst_data, dst_linesize);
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

/* Decoding thread. A failed fill has dropped the previous reference: the
 * picture is not to be shown before a later fill succeeds. */
int func_fill_frame(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    assert(overlay);
    av_frame_unref(overlay->opaque->linked_frame);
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

    if (shows_by_reference(*format, frame->format))
        return fill_by_reference(overlay, *format, frame);
    return fill_by_conversion(overlay, *format, frame);
}

}  // namespace

/* Any thread; the native-window output calls it with its own mutex held.
 * Only display->overlay_format is read. */
extern "C" SDL_VoutOverlay *SDL_VoutFFmpeg_CreateOverlay(int width, int height, int frame_format, SDL_Vout *display)
{
    assert(display);
    const Uint32 code = chosen_format(display->overlay_format, frame_format);
    ALOGE("SDL_VoutFFmpeg_CreateOverlay(w=%d, h=%d, fmt=%.4s(0x%x, dp=%p)\n", width, height, (const char *)&code,
          code, (void *)display);

    SDL_VoutOverlay *overlay = SDL_VoutOverlay_CreateInternal(sizeof(SDL_VoutOverlay_Opaque));
    if (!overlay) {
        ALOGE("overlay allocation failed");
        return nullptr;
    }

    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    opaque->mutex = SDL_CreateMutex();
    opaque->sws_flags = SWS_BILINEAR;
    /* A picture without its lock could never be locked. */
    if (!opaque->mutex) {
        ALOGE("SDL_VoutFFmpeg_CreateOverlay(...): SDL_CreateMutex failed\n");
        func_free_l(overlay);
        return nullptr;
    }

    overlay->w = width;
    overlay->h = height;
    overlay->format = code;
    overlay->pitches = opaque->pitches;
    overlay->pixels = opaque->pixels;
    overlay->opaque_class = &g_vout_overlay_ffmpeg_class;
    overlay->free_l = func_free_l;
    overlay->lock = func_lock;
    overlay->unlock = func_unlock;
    overlay->func_fill_frame = func_fill_frame;

    const OverlayFormat *format = find_overlay_format(code);
    if (!format) {
        ALOGE("SDL_VoutFFmpeg_CreateOverlay(...): unknown format %.4s(0x%x)\n", (const char *)&code, code);
        func_free_l(overlay);
        return nullptr;
    }
    opaque->planes = format->planes;
    const int64_t stored_width = stored_row_width(width, format->row_alignment);
    if (!rows_fit_16_bits(*format, stored_width)) {
        ALOGE("SDL_VoutFFmpeg_CreateOverlay(...): rows of width %d do not fit 16 bits\n", width);
        func_free_l(overlay);
        return nullptr;
    }

    AVFrame *managed = opaque_setup_frame(opaque, format->buffer_format, (int)stored_width, height);
    if (!managed) {
        ALOGE("overlay->opaque->frame allocation failed\n");
        func_free_l(overlay);
        return nullptr;
    }
    overlay_fill(overlay, managed, opaque->planes);
    return overlay;
}

VEK_OverlayColor vek_overlay_color(const SDL_VoutOverlay *overlay)
{
    return vek_overlay_color_untagged(overlay ? overlay->h : 0);
}
