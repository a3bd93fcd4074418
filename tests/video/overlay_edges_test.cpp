// SPDX-License-Identifier: Apache-2.0
// The edges of a converting fill: the frame's planes are read no further
// than they reach, every pixel of a picture's tightly stored rows is
// written, the last column of an odd-width frame keeps its own colour, and
// 16-bit RGB keeps its exact widened bytes on every road.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "veksdl/veksdl_vout.h"
#include "video/frames.h"

namespace {

const Uint32 kPictures[] = {SDL_OVERLAY_I420, SDL_OVERLAY_YV12, SDL_OVERLAY_I4AL,
                            SDL_OVERLAY_RV16, SDL_OVERLAY_RV24, SDL_OVERLAY_RV32};

// What decoders, filters, cameras and image files hand over, planar and
// packed, subsampled every way, of 8 to 16 bits.
const AVPixelFormat kSources[] = {
    AV_PIX_FMT_YVYU422,     AV_PIX_FMT_NV24,
    AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUVJ422P,
    AV_PIX_FMT_YUV444P,     AV_PIX_FMT_YUVJ444P,    AV_PIX_FMT_YUV440P,     AV_PIX_FMT_YUV411P,
    AV_PIX_FMT_YUV410P,     AV_PIX_FMT_YUVA420P,    AV_PIX_FMT_YUVA444P,    AV_PIX_FMT_YUV420P10LE,
    AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_NV12,        AV_PIX_FMT_NV21,
    AV_PIX_FMT_P010LE,      AV_PIX_FMT_YUYV422,     AV_PIX_FMT_UYVY422,     AV_PIX_FMT_GRAY8,
    AV_PIX_FMT_GRAY10LE,    AV_PIX_FMT_RGB24,       AV_PIX_FMT_BGR24,       AV_PIX_FMT_RGBA,
    AV_PIX_FMT_BGRA,        AV_PIX_FMT_ARGB,        AV_PIX_FMT_RGB0,        AV_PIX_FMT_GBRP,
    AV_PIX_FMT_PAL8,        AV_PIX_FMT_RGB48LE,     AV_PIX_FMT_RGB565LE,    AV_PIX_FMT_RGB555LE,
    AV_PIX_FMT_BGR565BE,    AV_PIX_FMT_RGB444LE,
};

std::string pair_name(Uint32 code, AVPixelFormat src)
{
    return vt::fourcc(code) + " from " + vt::pix_fmt_name(src);
}

// --- planes that end where readable memory ends

// Each plane (and a palette) in a mapping of its own that ends, `slack`
// bytes after the plane's last row, at a page no access is allowed to. The
// frame's buffers say exactly that much is there; with `bare` it has no
// buffers at all, as a frame wrapping a camera's memory.
class GuardedFrame {
public:
    GuardedFrame(AVPixelFormat format, int width, int height, int slack, bool bare) : frame_(av_frame_alloc())
    {
        frame_->format = format;
        frame_->width = width;
        frame_->height = height;
        int linesizes[4] = {};
        av_image_fill_linesizes(linesizes, format, width);
        const ptrdiff_t strides[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
        size_t sizes[4] = {};
        av_image_fill_plane_sizes(sizes, format, height, strides);
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        for (int p = 0; p < 4 && sizes[p]; ++p) {
            const size_t readable = sizes[p] + (size_t)slack;
            const size_t length = (readable + page - 1) / page * page + page;
            void *map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED)
                continue;
            maps_.push_back({map, length});
            uint8_t *guard = (uint8_t *)map + length - page;
            mprotect(guard, page, PROT_NONE);
            uint8_t *start = guard - readable;
            for (size_t i = 0; i < readable; ++i)
                start[i] = (uint8_t)(i * 37 + (size_t)p * 11);
            frame_->data[p] = start;
            frame_->linesize[p] = linesizes[p];
            if (!bare)
                frame_->buf[p] = av_buffer_create(start, (size_t)readable, [](void *, uint8_t *) {}, nullptr, 0);
        }
    }
    ~GuardedFrame()
    {
        frame_.reset();
        for (const Map &map : maps_)
            munmap(map.address, map.length);
    }
    GuardedFrame(const GuardedFrame &) = delete;
    GuardedFrame &operator=(const GuardedFrame &) = delete;

    const AVFrame *frame() const { return frame_.get(); }

private:
    struct Map {
        void *address;
        size_t length;
    };
    vt::Frame frame_;
    std::vector<Map> maps_;
};

// Runs body in a child process, so that a read into a guard page ends only
// the child; the child notes in a shared page what it is doing, and what
// went wrong without a crash.
struct ChildNote {
    char doing[160];
    char failed[160];
    int failures;
};

void run_in_child(const std::function<void(ChildNote *)> &body)
{
    void *shared = mmap(nullptr, sizeof(ChildNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    ChildNote *note = new (shared) ChildNote{};
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body(note);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "signal " << WTERMSIG(status) << " while filling " << note->doing;
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "exit status " << WEXITSTATUS(status) << " while filling " << note->doing;
    EXPECT_EQ(note->failures, 0) << "first refused fill: " << note->failed;
    munmap(shared, sizeof(ChildNote));
}

void note_text(char (&field)[160], const std::string &text)
{
    snprintf(field, sizeof field, "%s", text.c_str());
}

}  // namespace

// Frames laid out exactly as FFmpeg describes them over a caller's buffer
// (alignment 1), each plane ending at a page nothing may read: without
// buffers, or with buffers that show 16 bytes after the last row (too few
// for swscale's read-ahead) or 32 (enough). Only the last may go to a
// converter that reads ahead as it is.
TEST(OverlayEdges, ConvertersReadNoFurtherThanTheFramesPlanes)
{
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 63, 64};
    const int heights[] = {1, 2, 3, 7};
    const struct {
        int slack;
        bool bare;
    } layouts[] = {{0, true}, {16, false}, {32, false}};
    run_in_child([&](ChildNote *note) {
        for (Uint32 code : kPictures) {
            for (int width : widths) {
                for (int height : heights) {
                    vt::Overlay overlay = vt::make_overlay(code, width, height);
                    for (AVPixelFormat src : kSources) {
                        for (const auto &layout : layouts) {
                            const std::string doing = pair_name(code, src) + " " + vt::size_name({width, height}) +
                                                      ", slack " + std::to_string(layout.slack) +
                                                      (layout.bare ? ", no buffers" : "");
                            note_text(note->doing, doing);
                            GuardedFrame guarded(src, width, height, layout.slack, layout.bare);
                            if (SDL_VoutFillFrameYUVOverlay(overlay.get(), guarded.frame()) != 0 &&
                                note->failures++ == 0)
                                note_text(note->failed, doing);
                        }
                    }
                }
            }
        }
    });
}

namespace {

// --- every pixel of a tight row

// The fast converter's pairs are checked against libyuv elsewhere, and
// 16-bit RGB into RGB pictures, which is widened without swscale, below;
// here everything is held against swscale.
bool beside_swscale(Uint32 code, AVPixelFormat src)
{
    const bool planar_420 = src == AV_PIX_FMT_YUV420P || src == AV_PIX_FMT_YUVJ420P;
    const bool semi_planar = src == AV_PIX_FMT_NV12 || src == AV_PIX_FMT_NV21;
    const bool rgb16 = av_pix_fmt_desc_get(src)->comp[0].step == 2 && (av_pix_fmt_desc_get(src)->flags & AV_PIX_FMT_FLAG_RGB);
    if (code == SDL_OVERLAY_RV32 || code == SDL_OVERLAY_RV16)
        return planar_420 || rgb16;
    if (code == SDL_OVERLAY_RV24)
        return rgb16;
    if (code == SDL_OVERLAY_I420 || code == SDL_OVERLAY_YV12)
        return semi_planar;
    return false;
}

// An image with rows far longer than its width needs, every byte `fill`.
vt::Image wide_image(AVPixelFormat format, int width, int height, uint8_t fill)
{
    vt::Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    uint8_t *data[4] = {};
    int linesize[4] = {};
    const int size = av_image_alloc(data, linesize, width + 64, height, format, 64);
    EXPECT_GE(size, 0);
    memset(data[0], fill, (size_t)size);
    image.block.reset(data[0], [](uint8_t *block) { av_free(block); });
    for (int i = 0; i < 4; ++i) {
        image.data[i] = data[i];
        image.linesize[i] = linesize[i];
    }
    return image;
}

std::vector<uint8_t> visible_bytes(const vt::Image &image, int rows)
{
    std::vector<uint8_t> bytes((size_t)av_image_get_buffer_size(image.format, image.width, rows, 1));
    av_image_copy_to_buffer(bytes.data(), (int)bytes.size(), image.data, image.linesize, image.format, image.width,
                            rows, 1);
    return bytes;
}

// The frame at width x height, its last pixel repeated to the right of
// every row and its last row below, in every component.
vt::Frame extended(const AVFrame *frame, int width, int height)
{
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    vt::Frame wide = vt::make_frame(format, width, height, 0);
    // av_write_image_line2 ORs samples of up to 8 bits into the bytes.
    for (int i = 0; i < AV_NUM_DATA_POINTERS && wide->buf[i]; ++i)
        memset(wide->buf[i]->data, 0, wide->buf[i]->size);
    std::vector<uint16_t> line((size_t)width);
    for (int c = 0; c < desc->nb_components; ++c) {
        const bool chroma = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
        const int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
        const int from_w = AV_CEIL_RSHIFT(frame->width, sx), to_w = AV_CEIL_RSHIFT(width, sx);
        const int from_h = AV_CEIL_RSHIFT(frame->height, sy), to_h = AV_CEIL_RSHIFT(height, sy);
        for (int y = 0; y < to_h; ++y) {
            av_read_image_line2(line.data(), (const uint8_t **)frame->data, frame->linesize, desc, 0,
                                std::min(y, from_h - 1), c, from_w, 0, 2);
            std::fill(line.begin() + from_w, line.begin() + to_w, line[(size_t)from_w - 1]);
            av_write_image_line2(line.data(), wide->data, wide->linesize, desc, 0, y, c, to_w, 2);
        }
    }
    if (desc->flags & AV_PIX_FMT_FLAG_PAL)
        memcpy(wide->data[1], frame->data[1], 1024);
    wide->colorspace = frame->colorspace;
    wide->color_range = frame->color_range;
    return wide;
}

// What plain swscale writes for the frame into rows with room to spare;
// where it leaves bytes out whatever the room (blocks or pairs of pixels
// short at the end of a row, the last chroma row of packed 4:2:2 into 4:2:0
// at odd heights), what it writes there for the frame extended to whole
// blocks of 16 pixels and an even height.
vt::Image reference(Uint32 code, const AVFrame *frame)
{
    const AVPixelFormat format = vt::buffer_format(code);
    vt::Image image = wide_image(format, frame->width, frame->height, 0x00);
    vt::Image other = wide_image(format, frame->width, frame->height, 0xff);
    EXPECT_TRUE(vt::swscale_into(frame, image));
    EXPECT_TRUE(vt::swscale_into(frame, other));
    if (visible_bytes(image, frame->height) == visible_bytes(other, frame->height))
        return image;
    const int width = FFALIGN(frame->width, 16), height = FFALIGN(frame->height, 2);
    vt::Frame whole = extended(frame, width, height);
    vt::Image wide = wide_image(format, width, height, 0x00);
    EXPECT_TRUE(vt::swscale_into(whole.get(), wide));
    int row_bytes[4] = {};
    av_image_fill_linesizes(row_bytes, format, frame->width);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4 && image.data[p]; ++p) {
        const int rows = p == 1 || p == 2 ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        for (int y = 0; y < rows; ++y) {
            uint8_t *a = image.data[p] + y * image.linesize[p];
            const uint8_t *b = other.data[p] + y * other.linesize[p];
            const uint8_t *from = wide.data[p] + y * wide.linesize[p];
            for (int x = 0; x < row_bytes[p]; ++x)
                if (a[x] != b[x])
                    a[x] = from[x];
        }
    }
    return image;
}

// Two fills of one picture, each shown as the reference says; a refused
// fill counts as a mismatch.
bool fills_as_reference(Uint32 code, AVPixelFormat src, int width, int height)
{
    vt::Overlay overlay = vt::make_overlay(code, width, height);
    ::testing::AssertionResult same = ::testing::AssertionSuccess();
    for (uint32_t seed : {1u, 2u}) {
        vt::Frame frame = vt::make_frame(src, width, height, seed + (uint32_t)width);
        const int filled = SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get());
        EXPECT_EQ(filled, 0) << pair_name(code, src) << " " << vt::size_name({width, height});
        if (filled != 0)
            return false;
        const vt::Image expected = reference(code, frame.get());
        same = vt::same_visible_planes(overlay.get(), expected, code == SDL_OVERLAY_YV12);
    }
    return (bool)same;
}

// Every pair swscale converts, at the sizes given: the pairs and sizes the
// picture shows other than the reference says.
template <typename Sizes>
std::string mismatches(const Sizes &each_size)
{
    std::string wrong;
    for (Uint32 code : kPictures) {
        for (AVPixelFormat src : kSources) {
            if (beside_swscale(code, src))
                continue;
            std::string sizes;
            each_size([&](int width, int height) {
                if (!fills_as_reference(code, src, width, height))
                    sizes += " " + vt::size_name({width, height});
            });
            if (!sizes.empty())
                wrong += pair_name(code, src) + ":" + sizes + "\n";
        }
    }
    return wrong;
}

}  // namespace

// A picture's rows are as long as its width rounded up as its format says
// (RV32: to 4 pixels), tightly packed; a converter that writes blocks of
// pixels must still write every one of them. The second fill shows any
// pixel the converter left alone.
TEST(OverlayEdges, EveryPixelOfATightlyStoredRowIsWritten)
{
    EXPECT_EQ(mismatches([](const std::function<void(int, int)> &fill) {
                  for (int width = 1; width <= 34; ++width)
                      for (int height : {2, 3})
                          fill(width, height);
              }),
              "");
}

// In a larger frame what swscale leaves out is taken from the frame's right
// edge and last rows on their own, which must come out as in the whole
// frame: widths that leave out blocks (16n+1 to 16n+4) or odd pixels, odd
// heights that leave out the last chroma row, with one whose extended
// height 4:1:0 chroma does not divide.
TEST(OverlayEdges, EdgesOfALargerFrameAreWrittenAsInTheWholeFrame)
{
    EXPECT_EQ(mismatches([](const std::function<void(int, int)> &fill) {
                  for (const auto &size : {std::make_pair(68, 35), std::make_pair(81, 37), std::make_pair(99, 20)})
                      fill(size.first, size.second);
              }),
              "");
}

namespace {

// --- the last column of an odd width

// A frame of one colour, and zero bytes in its padding: the black that an
// odd width's last pixel used to be averaged with.
vt::Frame one_colour(AVPixelFormat format, int width, int height, const uint8_t (&rgb)[3])
{
    vt::Frame frame = vt::make_frame(format, width, height, 0);
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        memset(frame->buf[i]->data, 0, frame->buf[i]->size);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    std::vector<uint16_t> line((size_t)width);
    for (int c = 0; c < desc->nb_components; ++c) {
        const int depth = desc->comp[c].depth;
        const unsigned value = c < 3 ? rgb[c] : 255u;
        const unsigned sample = depth <= 8 ? value >> (8 - depth) : value << (depth - 8) | value >> (16 - depth);
        std::fill(line.begin(), line.end(), (uint16_t)sample);
        for (int y = 0; y < height; ++y)
            av_write_image_line2(line.data(), frame->data, frame->linesize, desc, 0, y, c, width, 2);
    }
    return frame;
}

}  // namespace

// The chroma of an odd width's last column is that of its own pixels: every
// sample of a picture of one colour is its first, which pairs two pixels of
// that colour. A width of 1 is held against a width of 3, which goes the
// same way through swscale.
TEST(OverlayEdges, LastColumnOfAnOddWidthKeepsItsColour)
{
    const uint8_t rgb[3] = {230, 30, 160};
    const AVPixelFormat sources[] = {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24,   AV_PIX_FMT_RGBA,    AV_PIX_FMT_BGRA,
                                     AV_PIX_FMT_ARGB,  AV_PIX_FMT_ABGR,    AV_PIX_FMT_RGB0,    AV_PIX_FMT_BGR0,
                                     AV_PIX_FMT_GBRP,  AV_PIX_FMT_RGB565LE};
    for (Uint32 code : {SDL_OVERLAY_I420, SDL_OVERLAY_YV12}) {
        for (AVPixelFormat src : sources) {
            for (int height : {1, 2, 3}) {
                vt::Overlay first;
                for (int width : {3, 1, 5, 33}) {
                    SCOPED_TRACE(pair_name(code, src) + " " + vt::size_name({width, height}));
                    vt::Frame frame = one_colour(src, width, height, rgb);
                    vt::Overlay overlay = vt::make_overlay(code, width, height);
                    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
                    if (!first)
                        first = std::move(overlay);
                    const SDL_VoutOverlay *shown = overlay ? overlay.get() : first.get();
                    for (int p = 0; p < shown->planes; ++p) {
                        const int columns = p == 0 ? width : (width + 1) / 2;
                        const int rows = p == 0 ? height : (height + 1) / 2;
                        for (int y = 0; y < rows; ++y)
                            for (int x = 0; x < columns; ++x)
                                ASSERT_EQ(shown->pixels[p][y * shown->pitches[p] + x], first->pixels[p][0])
                                    << "plane " << p << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// --- 16-bit RGB into RGB pictures

// Every value of every 16-bit RGB layout, into each RGB picture: each
// sample read by FFmpeg and widened with its high bits repeated below
// (v << (8 - d) | v >> (2d - 8)), then for RV16 cut back to 5, 6 and 5 bits
// as any 8-bit RGB source is.
TEST(OverlayEdges, SixteenBitRgbKeepsItsWidenedBytesInEveryRgbPicture)
{
    const AVPixelFormat sources[] = {AV_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB565BE, AV_PIX_FMT_BGR565LE,
                                     AV_PIX_FMT_BGR565BE, AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555BE,
                                     AV_PIX_FMT_BGR555LE, AV_PIX_FMT_BGR555BE, AV_PIX_FMT_RGB444LE,
                                     AV_PIX_FMT_RGB444BE, AV_PIX_FMT_BGR444LE, AV_PIX_FMT_BGR444BE};
    const int side = 256;  // one row per high byte, one column per low byte
    for (AVPixelFormat src : sources) {
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(src);
        vt::Frame frame = vt::make_frame(src, side, side, 0);
        const bool big_endian = desc->flags & AV_PIX_FMT_FLAG_BE;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                uint8_t *word = frame->data[0] + y * frame->linesize[0] + 2 * x;
                word[big_endian ? 0 : 1] = (uint8_t)y;
                word[big_endian ? 1 : 0] = (uint8_t)x;
            }
        }
        // The widened R, G and B of every pixel, row by row.
        std::vector<uint8_t> wide((size_t)side * side * 3);
        std::vector<uint16_t> samples(side);
        for (int y = 0; y < side; ++y) {
            for (int c = 0; c < 3; ++c) {
                av_read_image_line2(samples.data(), (const uint8_t **)frame->data, frame->linesize, desc, 0, y, c,
                                    side, 0, 2);
                const int d = desc->comp[c].depth;
                for (int x = 0; x < side; ++x)
                    wide[((size_t)y * side + (size_t)x) * 3 + (size_t)c] =
                        (uint8_t)(samples[(size_t)x] << (8 - d) | samples[(size_t)x] >> (2 * d - 8));
            }
        }
        for (Uint32 code : {SDL_OVERLAY_RV16, SDL_OVERLAY_RV24, SDL_OVERLAY_RV32}) {
            SCOPED_TRACE(pair_name(code, src));
            vt::Overlay overlay = vt::make_overlay(code, side, side);
            LogCapture capture;
            ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(overlay.get(), frame.get()), 0);
            EXPECT_EQ(capture.count("non-neon"), 0) << capture.dump();
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const uint8_t *rgb = &wide[((size_t)y * side + (size_t)x) * 3];
                    const uint8_t *got = overlay->pixels[0] + y * overlay->pitches[0];
                    std::vector<uint8_t> want;
                    if (code == SDL_OVERLAY_RV16) {
                        const unsigned word = (unsigned)(rgb[0] >> 3) << 11 | (unsigned)(rgb[1] >> 2) << 5 | rgb[2] >> 3;
                        want = {(uint8_t)word, (uint8_t)(word >> 8)};
                    } else if (code == SDL_OVERLAY_RV24) {
                        want = {rgb[0], rgb[1], rgb[2]};
                    } else {
                        want = {rgb[0], rgb[1], rgb[2], 255};
                    }
                    got += x * (int)want.size();
                    ASSERT_EQ(std::vector<uint8_t>(got, got + want.size()), want)
                        << "value 0x" << std::hex << (y << 8 | x);
                }
            }
        }
    }
}
