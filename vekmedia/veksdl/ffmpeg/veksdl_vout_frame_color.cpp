/* The colour mapping of the pictures: which matrix and range a frame's
 * tags and pixel format say its samples are in, what a conversion makes of
 * them, and the same facts in swscale's terms. */
#include "veksdl/ffmpeg/veksdl_vout_frame_color_internal.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <string.h>

namespace {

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

/* A C caller may store any int in the frame's enum fields, and loading a
 * value its enumeration lacks is undefined in C++: the fields are read as
 * the ints they are stored as. */
static_assert(sizeof(AVColorSpace) == sizeof(int) && sizeof(AVColorRange) == sizeof(int),
              "the colour tags are stored as ints");

int tag_value(const void *field)
{
    int value;
    memcpy(&value, field, sizeof value);
    return value;
}

/* The matrices the renderers draw with; SMPTE 240M is nearest to BT.709, and
 * constant-luminance BT.2020 nearest to its non-constant form. Any other
 * value, the _NB marker and what lies outside the enumeration included, is
 * untagged. */
bool tagged_matrix(int space, VEK_ColorMatrix *matrix)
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

/* Grey carries no matrix either. */
bool is_grey(const AVPixFmtDescriptor *desc)
{
    return !vek_is_rgb_like(desc) && desc->nb_components < 3;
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

}  // namespace

/* Samples that carry no matrix: RGB of any kind (palettes and Bayer
 * patterns included). */
bool vek_is_rgb_like(const AVPixFmtDescriptor *desc)
{
    return (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER)) != 0;
}

/* How the frame's samples are to be read, by its tags; untagged by the
 * picture's size. Grey is full range unless tagged otherwise, as swscale and
 * the image decoders take it. */
VEK_OverlayColor vek_frame_color(const AVFrame *frame, const AVPixFmtDescriptor *desc)
{
    VEK_OverlayColor color = vek_overlay_color_untagged(frame->height);
    tagged_matrix(tag_value(&frame->colorspace), &color.matrix);
    /* Only the two range values count as tags; the rest is unspecified. */
    const int range = tag_value(&frame->color_range);
    color.full_range = range == AVCOL_RANGE_JPEG || is_full_range_format(frame->format) ||
                       (is_grey(desc) && range != AVCOL_RANGE_MPEG);
    return color;
}

/* What a conversion of the frame produces. YUV and grey keep their matrix
 * and range (the converter is told so); RGB becomes full-range YUV in the
 * matrix of untagged video of that size, the one the draw then applies. For
 * an RGB picture the record names the matrix the samples were read with. */
VEK_OverlayColor vek_converted_color(const AVFrame *frame, const AVPixFmtDescriptor *desc)
{
    if (!vek_is_rgb_like(desc))
        return vek_frame_color(frame, desc);
    VEK_OverlayColor color = vek_overlay_color_untagged(frame->height);
    color.full_range = true;
    return color;
}

/* swscale reads YUV by the source's tags and writes YUV in the colour that
 * is recorded; it skips the work when nothing changed. Its own choice would
 * be BT.601 and the range the format name implies. */
int vek_set_sws_color(SwsContext *context, VEK_OverlayColor from, VEK_OverlayColor to)
{
    return sws_setColorspaceDetails(context, sws_getCoefficients(sws_colorspace(from.matrix)), from.full_range,
                                    sws_getCoefficients(sws_colorspace(to.matrix)), to.full_range, 0, 1 << 16,
                                    1 << 16);
}

