// SPDX-License-Identifier: Apache-2.0
#include "video/fill_fuzz.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <utility>

#include "veksdl/dummy/veksdl_vout_dummy.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "veksdl/veksdl_gles2.h"
#include "video/frames.h"

// Turns a byte string into a short series of picture fills and aborts when a fill breaks an
// invariant. The bytes choose an overlay type, a size and one to three frames, some of them
// deliberately damaged, unreadable or of the wrong size. Each frame is filled into the same
// overlay, and the result is checked against the frame itself or against a direct swscale
// conversion, then the frame is released and the picture is read and displayed. The checking macro
// needs a variable named state in scope, whose text it prints, and it saves the current input
// before it aborts.
#define FUZZ_CHECK(cond)                                                                              \
    do {                                                                                              \
        if (!(cond)) {                                                                                \
            fprintf(stderr, "fill fuzz: %s:%d: %s does not hold (%s)\n", __FILE__, __LINE__, #cond, \
                    state.text);                                                                      \
            keep_input();                                                                             \
            abort();                                                                                  \
        }                                                                                             \
    } while (0)

namespace fillfuzz {

namespace {

// Adds up over all runs in the process; plain integers without a lock, so runs must not overlap on
// several threads.
Counts g_counts;
// Borrowed from the caller of run_one and set at its start, so that a failing check deep in a
// helper can still save the input.
const uint8_t *g_input;
size_t g_input_size;

// The input that broke an invariant, for the corpus.
void keep_input()
{
    // Goes to the working directory and replaces an earlier file of that name. If it cannot be
    // opened the abort still follows, just without a saved input.
    FILE *file = fopen("fill_fuzz_failure.bin", "wb");
    if (!file)
        return;
    fwrite(g_input, 1, g_input_size, file);
    fclose(file);
    fprintf(stderr, "fill fuzz: input kept in fill_fuzz_failure.bin\n");
}

// Reads the input a byte at a time; an exhausted input reads zeros.
class Input {
public:
    // Keeps the pointer without copying, so the data must outlive the reader.
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Takes exactly one byte, so n must be above zero and values past 255 cannot be reached. An
    // exhausted input yields 0, the first choice everywhere.
    int below(int n) { return byte() % n; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The table has seven entries, and run_one draws its index with below(7); the two must change
// together.
const Uint32 kCodes[] = {SDL_OVERLAY_I420, SDL_OVERLAY_YV12, SDL_OVERLAY_I4AL, SDL_OVERLAY_RV16,
                         SDL_OVERLAY_RV24, SDL_OVERLAY_RV32, SDL_OVERLAY__ES2};

// What decoders and filters hand a player, and a few that only swscale knows.
const AVPixelFormat kFormats[] = {
    AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUVJ420P,   AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_NV12,     AV_PIX_FMT_NV21,
    AV_PIX_FMT_YUV422P,   AV_PIX_FMT_YUV444P,    AV_PIX_FMT_YUVJ422P,    AV_PIX_FMT_YUV420P10LE,
    AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_P010LE,   AV_PIX_FMT_YUVA420P,    AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24,
    AV_PIX_FMT_RGBA,      AV_PIX_FMT_BGRA,       AV_PIX_FMT_ARGB,        AV_PIX_FMT_RGB0,     AV_PIX_FMT_RGB565LE,
    AV_PIX_FMT_PAL8,      AV_PIX_FMT_GRAY8,      AV_PIX_FMT_GRAY10LE,    AV_PIX_FMT_GBRP,     AV_PIX_FMT_YUYV422,
    AV_PIX_FMT_UYVY422,   AV_PIX_FMT_MONOBLACK,  AV_PIX_FMT_YUV410P,     AV_PIX_FMT_RGB48LE,  AV_PIX_FMT_YUV440P,
};

// Added once behind the last plane, not after each one.
constexpr size_t kFramePadding = 64;

// Describes the fill in progress; it is passed by reference to each helper that uses FUZZ_CHECK.
struct State {
    char text[160];
};

// The block comes from av_malloc, so it has to go back through av_free and not delete or free.
struct FreeBlock {
    void operator()(uint8_t *p) const { av_free(p); }
};

// A frame as the input describes it. Its planes lie in one block sized for
// the row lengths it was given, so that a read past them is seen.
struct FuzzFrame {
    // Does not own the pixels when block is set; they then go away with the block, whatever
    // references the frame might have been given.
    vt::Frame frame;
    std::unique_ptr<uint8_t, FreeBlock> block;  // not reference-counted
    bool whole = false;                         // every plane present, rows long enough
};

// Picks from the table for 240 of the 256 byte values and keeps the other 16 for odd formats, four
// values for each case. With 29 entries, a byte of 30 selects entry 1, yuvj420p.
int pick_format(Input &in)
{
    const int choice = in.byte();
    if (choice < 240)
        return kFormats[choice % (sizeof(kFormats) / sizeof(kFormats[0]))];
    switch (choice % 4) {
    case 0:
        return AV_PIX_FMT_NONE;
    case 1:
        // Lies past the last known format, so FFmpeg has no descriptor for it.
        return AV_PIX_FMT_NB + in.byte();
    case 2:
        // A hardware format: it has a descriptor but no row lengths in memory, so make_frame
        // treats it as unreadable and gives it no planes.
        return AV_PIX_FMT_VAAPI;
    default:
        return in.byte();  // any format FFmpeg knows, and some it does not
    }
}

// Works in two passes: the first settles the row length of each plane, the second hands out
// addresses in a single block of the resulting size. An unreadable format ends up with null planes
// and whole false, but still with a block of padding.
FuzzFrame make_frame(Input &in, int format, int width, int height)
{
    const uint8_t flags = in.byte();
    // Mostly whole frames, so that most fills get through to the pictures.
    const bool bare = flags & 0x08, flipped = (flags & 0x30) == 0x30;
    // The low three bits pick at most one kind of damage, while bare and flipped combine freely
    // with it. Flags of 0x3A give a bare, flipped frame with a short row.
    const bool drop_plane = (flags & 7) == 1, short_row = (flags & 7) == 2;
    const int spoiled_plane = in.below(4);

    FuzzFrame out;
    out.frame.reset(av_frame_alloc());
    AVFrame *frame = out.frame.get();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The extra value lets the count itself through, one past the last defined colour space; the
    // range below is drawn the same way.
    frame->colorspace = (AVColorSpace)in.below(AVCOL_SPC_NB + 1);
    frame->color_range = (AVColorRange)in.below(AVCOL_RANGE_NB + 1);
    const uint8_t seed = in.byte();

    int needed[4] = {};
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
    // Fails for unknown and hardware formats, and the test of desc comes first because the loop
    // below dereferences it when readable is true.
    const bool readable = desc && av_image_fill_linesizes(needed, (AVPixelFormat)format, width) >= 0;
    const int planes = readable ? av_pix_fmt_count_planes((AVPixelFormat)format) : 0;
    ptrdiff_t linesizes[4] = {};
    out.whole = readable;
    for (int p = 0; p < 4; ++p) {
        // Drawn for all four planes, used or not, so the bytes that follow keep their meaning
        // whatever the format is.
        const int padding = in.below(80);
        // A palette is stored in data[1] but is not counted as a plane, so pal8 needs this
        // exception to get its second block.
        if (p >= planes && !(readable && (desc->flags & AV_PIX_FMT_FLAG_PAL) && p == 1)) {
            continue;
        }
        linesizes[p] = needed[p] + padding;
        // Rows start on a whole sample, as FFmpeg's frames do: swscale reads
        // packed pixels as whole words, which strict-alignment CPUs (32-bit
        // ARM) fault on otherwise.
        if (readable && p < planes) {
            int step = 1;
            for (int c = 0; c < desc->nb_components; ++c)
                if (desc->comp[c].plane == p)
                    step = desc->comp[c].step;
            // Isolates the lowest set bit of the step, the largest power of two that divides it: 4
            // gives 4, 6 gives 2 and 3 gives 1. An rgba row of 5 pixels with 3 bytes of padding is
            // 23 bytes and is rounded up to 24.
            const int align = step & -step;
            linesizes[p] = (linesizes[p] + align - 1) / align * align;
        }
        if (short_row && p == spoiled_plane && needed[p] > 0) {
            // The remainder is always below the needed length and may be 0, in which case the
            // plane gets no memory and stays null. This comes after the rounding, which could
            // otherwise lengthen the row again.
            linesizes[p] = padding % needed[p];
            out.whole = false;
        }
    }
    size_t sizes[4] = {};
    // Sizes follow from the row lengths actually chosen, so a short row also makes its plane
    // smaller than the format needs.
    if (readable && av_image_fill_plane_sizes(sizes, (AVPixelFormat)format, height, linesizes) < 0)
        out.whole = false;
    size_t total = 0;
    for (size_t size : sizes)
        total += size;

    // FFmpeg's frames end in padding, which swscale's vector readers run
    // into at odd widths; without it they would read another object's bytes.
    const size_t block_size = total + kFramePadding;
    uint8_t *block = (uint8_t *)av_malloc(block_size);
    // An odd multiplier runs through all 256 byte values before it repeats; a seed of 10 starts
    // 10, 141, 16. Neighbouring bytes differ, so a shifted or swapped read shows up.
    for (size_t i = 0; i < block_size; ++i)
        block[i] = (uint8_t)(seed + i * 131);
    // Decides who frees the block: the FuzzFrame itself, or the last reference to buf[0], which
    // may be one the overlay took and so may outlast the frame.
    if (bare) {
        out.block.reset(block);
    } else {
        frame->buf[0] = av_buffer_create(block, block_size, [](void *, uint8_t *data) { av_free(data); }, nullptr, 0);
    }
    size_t offset = 0;
    for (int p = 0; p < 4; ++p) {
        if (!sizes[p])
            continue;
        uint8_t *start = block + offset;
        int linesize = (int)linesizes[p];
        // A palette can have a row length of 0 although it has a size, so the division is guarded.
        const int rows = linesize ? (int)(sizes[p] / (size_t)linesize) : 0;
        // Points at the last row and steps backwards, as a bottom-up picture does: 4 rows of 24
        // bytes start at offset 72 with a linesize of -24. The palette is left as it is, since p
        // is not below planes there.
        if (flipped && p < planes && rows > 0) {
            start += (size_t)(rows - 1) * (size_t)linesize;
            linesize = -linesize;
        }
        frame->data[p] = start;
        frame->linesize[p] = linesize;
        offset += sizes[p];
    }
    if (drop_plane && planes > 0) {
        // The remainder keeps the choice on a plane the format has: 3 with two planes drops plane
        // 1.
        frame->data[spoiled_plane % planes] = nullptr;
        out.whole = false;
    }
    return out;
}

AVPixelFormat layout_of(Uint32 code)
{
    return vt::buffer_format(code);
}

// Pairs whose sample layout already matches, so run_one checks them with compare_reference instead
// of a conversion.
bool shown_by_reference(Uint32 code, int format)
{
    if (code == SDL_OVERLAY_I420 || code == SDL_OVERLAY_YV12)
        return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    return code == SDL_OVERLAY_I4AL && format == AV_PIX_FMT_YUV444P10LE;
}

// Pairs left out of the comparison with swscale, whose bytes they need not match. Planar 4:2:0
// into RV24 is not among them and is still compared.
bool by_libyuv(Uint32 code, int format)
{
    if (format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21)
        return code == SDL_OVERLAY_I420 || code == SDL_OVERLAY_YV12;
    return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) &&
           (code == SDL_OVERLAY_RV16 || code == SDL_OVERLAY_RV32);
}

int plane_rows(AVPixelFormat layout, int plane, int height)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(layout);
    // Chroma rows are rounded up, so a picture 5 rows high in 4:2:0 has 3 of them.
    return plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
}

// Reads what a renderer uploads: pitch times rows of every plane.
unsigned consume(const SDL_VoutOverlay *overlay)
{
    unsigned sum = 0;
    const AVPixelFormat layout = layout_of(overlay->format);
    for (int p = 0; p < overlay->planes; ++p) {
        // Needs pitches that are not negative, as the cast would turn one into a huge size;
        // check_shown has established that for a shown picture.
        const size_t size = (size_t)overlay->pitches[p] * (size_t)plane_rows(layout, p, overlay->h);
        for (size_t i = 0; i < size; i += 7)
            sum += overlay->pixels[p][i];
        // Steps of 7 can miss the end: a plane of 20 bytes is read at 0, 7 and 14, and then here
        // at 19.
        if (size)
            sum += overlay->pixels[p][size - 1];
    }
    return sum;
}

void check_shown(const SDL_VoutOverlay *overlay, State &state)
{
    int needed[4] = {};
    av_image_fill_linesizes(needed, layout_of(overlay->format), overlay->w);
    for (int p = 0; p < overlay->planes; ++p) {
        FUZZ_CHECK(overlay->pixels[p] != nullptr);
        // Also rules out a negative pitch, so a bottom-up frame's linesize must not reach the
        // overlay unchanged.
        FUZZ_CHECK(overlay->pitches[p] >= needed[p]);
    }
}

void check_nothing_shown(const SDL_VoutOverlay *overlay, State &state)
{
    // Looks at all eight slots, not just the planes in use, so that no pointer from an earlier
    // fill is left behind.
    for (int p = 0; p < 8; ++p)
        FUZZ_CHECK(overlay->pixels[p] == nullptr);
}

// Expects the very pointers and pitches of a reference-counted frame, which proves that nothing
// was copied. A frame without a buffer gives the overlay nothing to hold on to, so there the
// visible bytes are compared instead.
void compare_reference(const SDL_VoutOverlay *overlay, const FuzzFrame &in, State &state)
{
    const AVFrame *frame = in.frame.get();
    const bool v_first = overlay->format == SDL_OVERLAY_YV12;
    if (frame->buf[0]) {
        for (int p = 0; p < 3; ++p) {
            // Swaps the two chroma planes for YV12: 1 reads 2, 2 reads 1, and luma stays at 0.
            const int q = v_first && p ? 3 - p : p;
            FUZZ_CHECK(overlay->pixels[p] == frame->data[q]);
            FUZZ_CHECK(overlay->pitches[p] == frame->linesize[q]);
        }
        return;
    }
    vt::Image image = vt::make_image((AVPixelFormat)frame->format, frame->width, frame->height);
    av_image_copy(image.data, image.linesize, (const uint8_t **)frame->data, frame->linesize,
                  (AVPixelFormat)frame->format, frame->width, frame->height);
    FUZZ_CHECK(vt::same_visible_planes(overlay, image, v_first));
}

// What the picture's conversion must equal: swscale called directly on the
// same frame, with a context of its own. Two direct conversions write into
// images of different fill; bytes swscale leaves unwritten differ between
// the two and are not compared: the last chroma row of packed 4:2:2 into
// 4:2:0 at odd heights, the last pixels of yuv422p into rgb0 at some widths.
// 16-bit RGB into an RGB picture does not go through swscale (the picture
// tests hold every value of it).
class DirectSwscale {
public:
    // False when this conversion is not one to compare.
    bool convert(const SDL_VoutOverlay *overlay, const AVFrame *frame)
    {
        // Formats without a descriptor are turned away here too, before swscale is asked to handle
        // them.
        if (!common_format(frame->format) || widened_without_swscale(overlay, frame))
            return false;
        const AVPixelFormat layout = layout_of(overlay->format);
        const int stored = vt::stored_width(overlay->format, overlay->w);
        for (int k = 0; k < 2; ++k) {
            images_[k] = vt::make_image(layout, stored, overlay->h);
            // 0x32 and 0xcd differ in every bit, so a byte swscale skips cannot look equal in both
            // images.
            memset(images_[k].block.get(), k ? 0x32 : 0xcd,
                   (size_t)av_image_get_buffer_size(layout, stored, overlay->h, 1));
            if (!vt::swscale_into(frame, images_[k]))
                return false;
        }
        return true;
    }

    // Valid after convert has returned true for this fill, as it reads the images made there. Row
    // lengths come from the overlay's own width, so columns stored beyond it are ignored.
    void compare(const SDL_VoutOverlay *overlay, State &state) const
    {
        const AVPixelFormat layout = layout_of(overlay->format);
        int row_bytes[4] = {};
        av_image_fill_linesizes(row_bytes, layout, overlay->w);
        for (int p = 0; p < overlay->planes; ++p) {
            // A YV12 picture holds V in plane 1; swscale wrote U there.
            const int q = overlay->format == SDL_OVERLAY_YV12 && p ? 3 - p : p;
            for (int r = 0; r < plane_rows(layout, q, overlay->h); ++r) {
                const uint8_t *got = overlay->pixels[p] + (size_t)r * overlay->pitches[p];
                const uint8_t *a = images_[0].data[q] + (size_t)r * (size_t)images_[0].linesize[q];
                const uint8_t *b = images_[1].data[q] + (size_t)r * (size_t)images_[1].linesize[q];
                for (int i = 0; i < row_bytes[q]; ++i) {
                    // Equal bytes in both images count as written and must match the picture; a
                    // pair still holding 0xcd and 0x32 is passed over.
                    if (a[i] == b[i] && got[i] != a[i]) {
                        fprintf(stderr, "fill fuzz: plane %d row %d byte %d: %d, swscale %d\n", p, r, i, got[i],
                                a[i]);
                        // Fails whenever it is reached, as the condition above has already found
                        // the difference; it is there to save the input and abort after the
                        // position is printed.
                        FUZZ_CHECK(got[i] == a[i]);
                    }
                }
            }
        }
    }

private:
    static bool widened_without_swscale(const SDL_VoutOverlay *overlay, const AVFrame *frame)
    {
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
        // Matches packed formats such as rgb565, 2 bytes a pixel with a first component of 5 bits.
        // The depth test keeps out planar RGB of 10 bits, which also has a step of 2.
        const bool rgb16 = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components == 3 &&
                           desc->comp[0].step == 2 && desc->comp[0].depth < 8;
        const bool rgb_picture = overlay->format == SDL_OVERLAY_RV16 || overlay->format == SDL_OVERLAY_RV24 ||
                                 overlay->format == SDL_OVERLAY_RV32;
        return rgb16 && rgb_picture;
    }

    // XYZ comes out differently from context to context.
    static bool common_format(int format)
    {
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
        // The prefix covers both byte orders of the format.
        return desc && strncmp(desc->name, "xyz", 3) != 0;
    }

    // Stay in place between convert and compare and are replaced by the next conversion.
    vt::Image images_[2];
};

struct RendererFree {
    void operator()(VEK_GLES2_Renderer *renderer) const { VEK_GLES2_Renderer_free(renderer); }
};

// Needs a GL context current on the calling thread. The renderer is made from the first picture
// drawn and kept for later fills, so it also meets pictures whose contents have changed since.
void draw(SDL_VoutOverlay *overlay, std::unique_ptr<VEK_GLES2_Renderer, RendererFree> &renderer)
{
    if (!renderer) {
        renderer.reset(VEK_GLES2_Renderer_create(overlay));
        if (!renderer || !VEK_GLES2_Renderer_setupGLES() || !VEK_GLES2_Renderer_use(renderer.get()))
            return;
    }
    VEK_GLES2_Renderer_renderOverlay(renderer.get(), overlay);
}

}  // namespace

Counts counts()
{
    return g_counts;
}

// Bytes are consumed in a fixed order, so moving or adding a read changes what saved inputs mean.
// An empty input is valid: all zeros ask for an I420 overlay of 1x1 and one intact yuv420p frame.
void run_one(const uint8_t *data, size_t size, const Options &options)
{
    g_input = data;
    g_input_size = size;
    Input in(data, size);
    State state = {};
    const Uint32 requested = kCodes[in.below(7)];
    const int fills = 1 + in.below(3);
    const int width = 1 + in.below(96), height = 1 + in.below(48);
    const uint8_t actions = in.byte();

    int first_format = pick_format(in);
    // Declared before the overlay that is created on it, and therefore destroyed after it.
    vt::Display display(requested);
    vt::Overlay overlay(SDL_VoutFFmpeg_CreateOverlay(width, height, first_format, &display.vout));
    // A refused overlay ends the run without a failure and without counting a fill.
    if (!overlay)
        return;
    std::unique_ptr<SDL_Vout, void (*)(SDL_Vout *)> dummy(SDL_VoutDummy_Create(), SDL_VoutFree);
    std::unique_ptr<VEK_GLES2_Renderer, RendererFree> renderer;
    DirectSwscale direct;

    for (int f = 0; f < fills; ++f) {
        // The overlay was created for the first format; later fills may bring another, so one
        // overlay has to cope with a change of format.
        const int format = f == 0 ? first_format : pick_format(in);
        const uint8_t shape = in.byte();
        // A quarter of the shapes give a wrong size: 1 to 3 columns too many or one row too few. A
        // shape of 33 makes the frame 3 columns wider; an overlay of height 1 can meet a frame of
        // height 0.
        const int frame_width = shape % 8 == 1 ? width + 1 + (shape >> 4) % 3 : width;
        const int frame_height = shape % 8 == 2 ? height - 1 : height;
        FuzzFrame frame = make_frame(in, format, frame_width, frame_height);
        // Written before the fill, so a check that fails later names the right one. The precision
        // of 4 matters because the format code has no terminator.
        snprintf(state.text, sizeof(state.text), "fill %d of %.4s %dx%d from format %d %dx%d%s", f,
                 (const char *)&overlay->format, width, height, format, frame_width, frame_height,
                 frame.block ? ", not reference-counted" : "");

        if (getenv("FILL_FUZZ_TRACE"))
            fprintf(stderr, "fill fuzz: %s, space %d range %d\n", state.text, frame.frame->colorspace,
                    frame.frame->color_range);
        const int ret = SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.frame.get());
        const bool fits = frame_width == width && frame_height == height;
        // The order of the tests matters: swscale is reached with a frame that is whole and of the
        // right size, as a shortened row would make it read past its plane. It has to happen while
        // the frame still exists.
        const bool comparable = fits && frame.whole && !shown_by_reference(overlay->format, format) &&
                                !by_libyuv(overlay->format, format) && direct.convert(overlay.get(), frame.frame.get());
        FUZZ_CHECK(ret == 0 || ret == -1);
        ++g_counts.fills;
        g_counts.shown += ret == 0;
        if (ret != 0) {
            check_nothing_shown(overlay.get(), state);
        } else {
            // Success is allowed for an intact frame of the overlay's size and nothing else. The
            // reverse is not demanded: refusing such a frame is no failure.
            FUZZ_CHECK(fits && frame.whole);
            check_shown(overlay.get(), state);
            if (shown_by_reference(overlay->format, format)) {
                compare_reference(overlay.get(), frame, state);
                ++g_counts.by_reference;
            } else if (comparable && (actions >> f) & 1) {
                direct.compare(overlay.get(), state);
                ++g_counts.compared;
            }
        }
        // The caller is done with its frame before the picture is shown.
        frame = FuzzFrame();
        // The frame's own references and any bare block are gone by now, so these reads hold up if
        // the overlay kept a reference or made a copy. After a refused fill pixels[0] is null and
        // there is nothing to read.
        if (overlay->pixels[0])
            (void)consume(overlay.get());
        // Called after refused fills as well, so displaying an overlay with no picture must also
        // return 0.
        FUZZ_CHECK(SDL_VoutDisplayYUVOverlay(dummy.get(), overlay.get()) == 0);
        if (options.gl && overlay->pixels[0])
            draw(overlay.get(), renderer);
    }
}

}  // namespace fillfuzz
