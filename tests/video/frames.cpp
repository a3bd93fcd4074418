// SPDX-License-Identifier: Apache-2.0
#include "video/frames.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string.h>

#include <vector>

#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"

namespace vt {

namespace {

// xorshift32: the same bytes for the same seed on every run.
void fill_pattern(uint8_t *data, size_t size, uint32_t seed)
{
    // The added 1 gives seed 0 a starting state of 1. A state of 0 would stay 0 through every
    // shift and xor, and the whole buffer would be zeros.
    uint32_t x = seed * 2654435761u + 1u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each step yields one byte, the top one of the 32-bit state. From state 1 the first step
        // gives 0x42021, so the first byte for seed 0 is 0.
        data[i] = (uint8_t)(x >> 24);
    }
}

// Samples above 8 bits carry only their valid low bits, as a decoder writes.
void clamp_to_depth(AVPixelFormat format, uint8_t *data, size_t size)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const int depth = desc->comp[0].depth;
    // Samples of up to 8 bits fill no second byte, and 16-bit samples use every bit, so neither
    // needs masking. The depth of the first component stands for all of them.
    if (depth <= 8 || depth >= 16)
        return;
    const uint16_t mask = (uint16_t)((1u << depth) - 1);
    // Samples are put together low byte first by hand, so the result does not depend on the host's
    // byte order. At depth 10 the mask is 0x3ff, and the bytes ff ff become ff 03. A lone last
    // byte of an odd-sized buffer is left as it is.
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint16_t sample = (uint16_t)(data[i] | (data[i + 1] << 8));
        sample &= mask;
        data[i] = (uint8_t)(sample & 0xff);
        data[i + 1] = (uint8_t)(sample >> 8);
    }
}

// Planes 1 and 2 are divided by the format's vertical chroma shift and rounded up: 4:2:0 at height
// 5 has 3 chroma rows, the last one serving a single luma row. Planes 0 and 3 (luma and alpha)
// have the full height.
int plane_rows(AVPixelFormat format, int plane, int height)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    if (plane == 1 || plane == 2)
        return AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
    return height;
}

// The bytes of a row that carry picture, without padding, as FFmpeg counts them. At width 37, NV12
// gives 37 for plane 0 and 38 for plane 1, since 19 chroma pairs take 2 bytes each.
int visible_row_bytes(AVPixelFormat format, int plane, int width)
{
    int linesizes[4] = {};
    av_image_fill_linesizes(linesizes, format, width);
    return linesizes[plane];
}

}  // namespace

Frame make_frame(AVPixelFormat format, int width, int height, uint32_t seed)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // A format or size that FFmpeg cannot allocate gives an empty Frame; the half-built one is
    // freed on return.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // The buffers are filled whole, padding included, so a conversion that reads past the visible
    // width picks up noise instead of tidy zeros. The seed moves on by 7919 for each buffer, so
    // two buffers of equal size do not get the same bytes.
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i) {
        fill_pattern(frame->buf[i]->data, frame->buf[i]->size, seed + (uint32_t)i * 7919u);
        clamp_to_depth(format, frame->buf[i]->data, frame->buf[i]->size);
    }
    return frame;
}

Frame make_frame_with_linesizes(AVPixelFormat format, int width, int height, const int *linesizes)
{
    const int planes = av_pix_fmt_count_planes(format);
    size_t offsets[4] = {};
    size_t total = 0;
    // Planes lie back to back, each taking its absolute line size times its rows, with nothing
    // spare after the last. For YUV420P at 16x4 with line sizes 16, -8, 8 the offsets are 0, 64
    // and 80 and the total is 96; plane 1 then starts at 64 + (2 - 1) * 8 = 72 and its second row
    // is at 64.
    for (int p = 0; p < planes; ++p) {
        offsets[p] = total;
        total += (size_t)std::abs(linesizes[p]) * (size_t)plane_rows(format, p, height);
    }

    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // This one buffer owns the memory of all planes; the data pointers set below only point into
    // it and die with the frame.
    frame->buf[0] = av_buffer_alloc(total);
    fill_pattern(frame->buf[0]->data, total, 99);
    for (int p = 0; p < planes; ++p) {
        uint8_t *start = frame->buf[0]->data + offsets[p];
        // A negative line size walks upwards from the plane's last row.
        if (linesizes[p] < 0)
            start += (size_t)(plane_rows(format, p, height) - 1) * (size_t)-linesizes[p];
        frame->data[p] = start;
        frame->linesize[p] = linesizes[p];
    }
    return frame;
}

// The wanted overlay format travels in a temporary output that exists only for this call. The
// caller owns the returned overlay, which is released through OverlayFree.
Overlay make_overlay(Uint32 code, int width, int height, AVPixelFormat frame_format)
{
    Display display(code);
    return Overlay(SDL_VoutFFmpeg_CreateOverlay(width, height, frame_format, &display.vout));
}

Image make_image(AVPixelFormat format, int width, int height)
{
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    // Room after the planes for swscale's vector writers, which run past the
    // last row (as the picture's own buffer has).
    const int size = av_image_get_buffer_size(format, width, height, 1) + 64;
    uint8_t *block = (uint8_t *)av_malloc((size_t)size);
    // A fixed filler makes bytes that a conversion skipped the same on every run, so comparing
    // before and after is meaningful.
    memset(block, 0xcd, (size_t)size);
    // Copies of an Image share this block, and their data pointers stay valid until the last copy
    // is gone.
    image.block.reset(block, [](uint8_t *mem) { av_free(mem); });
    // The alignment of 1 has to match the one used for the size above; a larger one here would lay
    // rows out beyond what was allocated.
    av_image_fill_arrays(image.data, image.linesize, block, format, width, height, 1);
    return image;
}

namespace {

bool rgb_like(AVPixelFormat format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    return desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER);
}

// One or two components without an RGB, palette or Bayer flag: plain grey, and grey with alpha.
bool grey(AVPixelFormat format)
{
    return !rgb_like(format) && av_pix_fmt_desc_get(format)->nb_components < 3;
}

// Height alone decides: 719 lines give BT.601, and 720 already gives BT.709.
int untagged_space(int height)
{
    return height < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709;
}

}  // namespace

SwsColor source_color(const AVFrame *frame)
{
    // The guess from the height stands unless the switch below knows the tag, so unspecified and
    // unlisted colour spaces keep it. A 1080-line frame tagged smpte170m still ends up as BT.601.
    SwsColor color = {untagged_space(frame->height), false};
    switch (frame->colorspace) {
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_FCC:
        color.space = SWS_CS_ITU601;
        break;
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M:
        color.space = SWS_CS_ITU709;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        color.space = SWS_CS_BT2020;
        break;
    default:
        break;
    }
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    const std::string name = pix_fmt_name(format);
    // Three ways to be full range: the tag, a format name that begins with yuvj, or grey that is
    // not tagged limited. An untagged gray8 frame is therefore full range, while an untagged
    // yuv420p frame is limited.
    color.full_range = frame->color_range == AVCOL_RANGE_JPEG || name.rfind("yuvj", 0) == 0 ||
                       (grey(format) && frame->color_range != AVCOL_RANGE_MPEG);
    return color;
}

SwsColor converted_color(const AVFrame *frame)
{
    if (rgb_like((AVPixelFormat)frame->format))
        return SwsColor{untagged_space(frame->height), true};
    return source_color(frame);
}

void set_colors(SwsContext *context, const AVFrame *frame, AVPixelFormat dst_format)
{
    if (rgb_like((AVPixelFormat)frame->format) && rgb_like(dst_format))
        return;
    const SwsColor from = source_color(frame), to = converted_color(frame);
    // The last three arguments leave the picture alone: brightness 0, then contrast and saturation
    // of 1.0 in 16.16 fixed point. This has to run between creating the context and scaling with
    // it.
    sws_setColorspaceDetails(context, sws_getCoefficients(from.space), from.full_range, sws_getCoefficients(to.space),
                             to.full_range, 0, 1 << 16, 1 << 16);
}

namespace {

// Marks a copy whose edges are repeated already.
const char kEdgesRepeated = 0;

// 16-bit packed RGB with samples of fewer than 8 bits.
bool low_depth_rgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    // A step of 2 bytes with three components takes in the 565, 555 and 444 layouts and leaves out
    // rgb24, whose step is 3. That exclusion also ends the recursion in swscale_into after one
    // widening.
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components != 3 || desc->comp[0].step != 2)
        return false;
    for (int c = 0; c < 3; ++c)
        if (desc->comp[c].depth >= 8)
            return false;
    return true;
}

// The frame in rgb24, each sample read by FFmpeg and its high bits repeated
// below it: v of d bits becomes v * 255 / (2^d - 1), rounded down.
Frame widened_to_rgb24(const AVFrame *frame)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    Frame wide = make_frame(AV_PIX_FMT_RGB24, frame->width, frame->height, 0);
    std::vector<uint16_t> samples((size_t)frame->width);
    for (int y = 0; y < frame->height; ++y) {
        uint8_t *row = wide->data[0] + (size_t)y * wide->linesize[0];
        for (int c = 0; c < 3; ++c) {
            // Components come out as red, green and blue whatever their order in the packed word,
            // so c is also the byte position within an rgb24 pixel.
            av_read_image_line2(samples.data(), (const uint8_t **)frame->data, frame->linesize, desc, 0, y, c,
                                frame->width, 0, 2);
            const int depth = desc->comp[c].depth;
            // With 5 bits, 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132; with 4 bits, 9
            // becomes 0x99. The right shift needs a depth of at least 4, where it reaches 0.
            for (int x = 0; x < frame->width; ++x)
                row[3 * x + c] = (uint8_t)((samples[(size_t)x] << (8 - depth)) | (samples[(size_t)x] >> (2 * depth - 8)));
        }
    }
    // set_colors reads the tags from the frame it is given, which is now this copy, so they must
    // travel along.
    wide->colorspace = frame->colorspace;
    wide->color_range = frame->color_range;
    return wide;
}

// RGB whose pixels are whole bytes, which swscale pairs for their chroma
// whenever it halves chroma across, in a YUV destination or on its way to
// an RGB one: at an odd width the last pixel pairs with the bytes after it.
bool pairs_pixels_for_chroma(AVPixelFormat src)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(src);
    return (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
           !(desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER));
}

// A copy of the frame whose rows repeat their last pixel through their
// padding, as the fill hands swscale such frames.
Frame with_last_pixel_repeated(const AVFrame *frame)
{
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    // Allocating two pixels more than needed guarantees room behind the last visible pixel
    // whatever line size FFmpeg picks. The real width is put back once the pixels are copied.
    Frame copy = make_frame(format, frame->width + 2, frame->height, 0);
    av_image_copy(copy->data, copy->linesize, (const uint8_t **)frame->data, frame->linesize, format, frame->width,
                  frame->height);
    copy->width = frame->width;
    for (int c = 0; c < desc->nb_components; ++c) {
        const int plane = desc->comp[c].plane, step = desc->comp[c].step;
        // Packed formats keep several components in one plane, and a whole pixel is copied at a
        // time, so the plane is handled once. For rgb24 components 1 and 2 are skipped.
        if (c > 0 && desc->comp[c - 1].plane == plane)
            continue;
        for (int y = 0; y < frame->height; ++y) {
            uint8_t *row = copy->data[plane] + (size_t)y * copy->linesize[plane];
            // Only whole pixels are written, so the row is never overrun. For rgb24 at width 37
            // with a line size of 128, copies start at bytes 111 to 123 and the last 2 bytes keep
            // their old content.
            for (int at = frame->width * step; at + step <= copy->linesize[plane]; at += step)
                memcpy(row + at, row + (frame->width - 1) * step, (size_t)step);
        }
    }
    copy->colorspace = frame->colorspace;
    copy->color_range = frame->color_range;
    return copy;
}

}  // namespace

bool swscale_into(const AVFrame *frame, Image &image)
{
    // Widening comes first because its result can still need the edge step: an RGB565 frame 37
    // pixels wide is widened, then has its last pixel repeated, and reaches swscale in the third
    // call.
    if (low_depth_rgb((AVPixelFormat)frame->format)) {
        const Frame wide = widened_to_rgb24(frame);
        return swscale_into(wide.get(), image);
    }
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    if ((frame->width & 1) && frame->opaque != &kEdgesRepeated && pairs_pixels_for_chroma(format)) {
        Frame copy = with_last_pixel_repeated(frame);
        // The address is the mark, not the value behind it. The copy has the same odd width and
        // format, so without the mark the next call would copy it again without end.
        copy->opaque = (void *)&kEdgesRepeated;
        return swscale_into(copy.get(), image);
    }

    SwsContext *context = sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                         image.format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    set_colors(context, frame, image.format);
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, image.data, image.linesize);
    sws_freeContext(context);
    return true;
}

// Rounds up to a multiple of 4 pixels for RV32, 8 for RV16 and 16 for the others: width 37 is
// stored as 40, 40 and 48.
int stored_width(Uint32 code, int width)
{
    const int alignment = code == SDL_OVERLAY_RV32 ? 4 : code == SDL_OVERLAY_RV16 ? 8 : 16;
    return (width + alignment - 1) / alignment * alignment;
}

// I420 and YV12 share one format because it does not express which chroma plane comes first;
// same_visible_planes takes that as v_first. An unlisted code gives AV_PIX_FMT_NONE.
AVPixelFormat buffer_format(Uint32 code)
{
    switch (code) {
    case SDL_OVERLAY_I420:
    case SDL_OVERLAY_YV12:
        return AV_PIX_FMT_YUV420P;
    case SDL_OVERLAY_I4AL:
        return AV_PIX_FMT_YUV444P10LE;
    case SDL_OVERLAY_NV12:
        return AV_PIX_FMT_NV12;
    case SDL_OVERLAY_NV21:
        return AV_PIX_FMT_NV21;
    case SDL_OVERLAY_RV16:
        return AV_PIX_FMT_RGB565LE;
    case SDL_OVERLAY_RV24:
        return AV_PIX_FMT_RGB24;
    case SDL_OVERLAY_RV32:
        return AV_PIX_FMT_RGB0;
    default:
        return AV_PIX_FMT_NONE;
    }
}

::testing::AssertionResult same_visible_plane(const SDL_VoutOverlay *overlay, int p, const Image &image, int q)
{
    // The visible size comes from the picture, while each side steps by its own row length. The
    // image may thus be wider than the picture, and padding is not compared.
    const int row_bytes = visible_row_bytes(image.format, q, overlay->w);
    const int rows = plane_rows(image.format, q, overlay->h);
    for (int r = 0; r < rows; ++r) {
        const uint8_t *got = overlay->pixels[p] + (size_t)r * overlay->pitches[p];
        const uint8_t *want = image.data[q] + (size_t)r * (size_t)image.linesize[q];
        for (int b = 0; b < row_bytes; ++b)
            if (got[b] != want[b])
                return ::testing::AssertionFailure()
                       << "picture plane " << p << " differs from reference plane " << q << " at row " << r
                       << ", byte " << b << ": " << (int)got[b] << " != " << (int)want[b];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_visible_planes(const SDL_VoutOverlay *overlay, const Image &image, bool v_first)
{
    const int planes = av_pix_fmt_count_planes(image.format);
    if (overlay->planes != planes)
        return ::testing::AssertionFailure() << "picture has " << overlay->planes << " planes, not " << planes;
    for (int p = 0; p < planes; ++p) {
        // 3 - p exchanges planes 1 and 2 and leaves plane 0 in place. That only makes sense for
        // three planes, so v_first must be false for semi-planar layouts.
        const int q = v_first && p > 0 ? 3 - p : p;
        ::testing::AssertionResult same = same_visible_plane(overlay, p, image, q);
        if (!same)
            return same;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::vector<uint8_t>> snapshot_planes(const SDL_VoutOverlay *overlay, AVPixelFormat layout)
{
    std::vector<std::vector<uint8_t>> planes;
    for (int p = 0; p < overlay->planes; ++p) {
        // The layout is needed for the number of chroma rows. Padding up to the pitch is included,
        // so a change there shows up too.
        const size_t size = (size_t)overlay->pitches[p] * (size_t)plane_rows(layout, p, overlay->h);
        planes.emplace_back(overlay->pixels[p], overlay->pixels[p] + size);
    }
    return planes;
}

std::string fourcc(Uint32 code)
{
    // The lowest byte is the first character: 0x30323449 reads "I420". A zero byte would end the
    // name early.
    char text[5] = {(char)(code & 0xff), (char)((code >> 8) & 0xff), (char)((code >> 16) & 0xff),
                    (char)((code >> 24) & 0xff), '\0'};
    return text;
}

std::string pix_fmt_name(AVPixelFormat format)
{
    const char *name = av_get_pix_fmt_name(format);
    return name ? name : "none";
}

std::string size_name(const Size &size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Size.
void PrintTo(const Size &size, std::ostream *os)
{
    *os << size_name(size);
}

// The target is named by its buffer format, so rgb24 into RV16 reads "non-neon image convert rgb24
// -> rgb565le", and YV12 gives the same line as I420.
std::string slow_line(AVPixelFormat src, Uint32 code)
{
    return "non-neon image convert " + pix_fmt_name(src) + " -> " + pix_fmt_name(buffer_format(code));
}

// The frame must be reference counted, with its first buffer set; further buffers are not looked
// at.
int ref_count(const AVFrame *frame)
{
    return av_buffer_get_ref_count(frame->buf[0]);
}

}  // namespace vt
