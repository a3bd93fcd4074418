// SPDX-License-Identifier: Apache-2.0
// The fast converter on its own: which pairs it takes, and that it leaves
// the rest untouched for swscale.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "veksdl/ffmpeg/abi_all/image_convert.h"
#include "video/frames.h"

namespace {

struct Pair {
    AVPixelFormat src;
    AVPixelFormat dst;
    // True when vek_image_convert must do the pair itself and return 0; false when it must return
    // nonzero and leave the destination as it was.
    bool handled;
};

// The yuvj entries are there because full-range 4:2:0 is a format of its own to FFmpeg and must be
// accepted like the plain one. Identical formats count as not handled, since there is nothing to
// convert.
const Pair kPairs[] = {
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB565LE, true},   {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGB565LE, true},
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB0, true},       {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGB0, true},
    {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, true},       {AV_PIX_FMT_NV21, AV_PIX_FMT_YUV420P, true},
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, false},     {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false},
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P10LE, false}, {AV_PIX_FMT_NV12, AV_PIX_FMT_RGB0, false},
    {AV_PIX_FMT_NV12, AV_PIX_FMT_RGB565LE, false},     {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV444P10LE, false},
    {AV_PIX_FMT_NV21, AV_PIX_FMT_RGB24, false},        {AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB0, false},
    {AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, false},      {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV420P, false},
    {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_RGB0, false},
    // Into the semi-planar pictures: planar 4:2:0 and the other order only.
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, true},       {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV21, true},
    {AV_PIX_FMT_NV21, AV_PIX_FMT_NV12, true},          {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, true},
    {AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, false},         {AV_PIX_FMT_RGB24, AV_PIX_FMT_NV12, false},
    {AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV21, false},
};

}  // namespace

TEST(ImageConvert, TakesOnlyThePairsLibyuvConverts)
{
    // Both sizes are odd, so 4:2:0 chroma has to round up, to 19 by 3 samples here.
    const int width = 37, height = 5;
    for (const Pair &pair : kPairs) {
        SCOPED_TRACE(vt::pix_fmt_name(pair.src) + " -> " + vt::pix_fmt_name(pair.dst));
        vt::Frame frame = vt::make_frame(pair.src, width, height, 3);
        // The destination is 48 wide, which is 37 rounded up to a multiple of 16, so its rows are
        // longer than what is converted, as in a picture's own buffer.
        vt::Image image = vt::make_image(pair.dst, 48, height);
        // The size of the planes alone; the extra room make_image adds behind them is not
        // compared.
        const size_t size = (size_t)av_image_get_buffer_size(pair.dst, 48, height, 1);
        // Every byte here is still the filler from make_image, so any other value found afterwards
        // was written by the converter.
        const std::vector<uint8_t> before(image.block.get(), image.block.get() + size);

        const int result = vek_image_convert(width, height, pair.dst, image.data, image.linesize, pair.src,
                                             (const uint8_t **)frame->data, frame->linesize);
        const std::vector<uint8_t> after(image.block.get(), image.block.get() + size);
        if (pair.handled) {
            EXPECT_EQ(result, 0);
            // This shows only that something was written, not that the colours are right.
            EXPECT_NE(after, before);
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(after, before) << "nothing is written for a pair left to swscale";
        }
    }
}

// libyuv would crash on these; the helper answers that it cannot.
TEST(ImageConvert, RefusesSizesAndPlaneTablesItCannotUse)
{
    vt::Frame frame = vt::make_frame(AV_PIX_FMT_YUV420P, 16, 4, 3);
    vt::Image image = vt::make_image(AV_PIX_FMT_RGB0, 16, 4);
    const uint8_t *src[4] = {frame->data[0], frame->data[1], frame->data[2], nullptr};
    // Only the third plane is missing, so a check that stops at the first or second plane would
    // not notice.
    const uint8_t *no_chroma[4] = {frame->data[0], frame->data[1], nullptr, nullptr};
    uint8_t *no_dst[4] = {};
    // Each case spoils exactly one argument of a call that is otherwise valid, so a refusal can be
    // traced to that argument. A negative height needs its own case because libyuv takes it as a
    // request to flip the image.
    const struct {
        const char *name;
        int width;
        int height;
        uint8_t **dst_data;
        int *dst_linesize;
        const uint8_t **src_data;
        const int *src_linesize;
    } cases[] = {
        {"width 0", 0, 4, image.data, image.linesize, src, frame->linesize},
        {"negative width", -16, 4, image.data, image.linesize, src, frame->linesize},
        {"height 0", 16, 0, image.data, image.linesize, src, frame->linesize},
        {"negative height", 16, -4, image.data, image.linesize, src, frame->linesize},
        {"no source planes", 16, 4, image.data, image.linesize, nullptr, frame->linesize},
        {"no source row lengths", 16, 4, image.data, image.linesize, src, nullptr},
        {"no destination planes", 16, 4, nullptr, image.linesize, src, frame->linesize},
        {"no destination row lengths", 16, 4, image.data, nullptr, src, frame->linesize},
        {"a source plane missing", 16, 4, image.data, image.linesize, no_chroma, frame->linesize},
        {"the destination plane missing", 16, 4, no_dst, image.linesize, src, frame->linesize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(vek_image_convert(c.width, c.height, AV_PIX_FMT_RGB0, c.dst_data, c.dst_linesize,
                                    AV_PIX_FMT_YUV420P, c.src_data, c.src_linesize),
                  0);
    }
    // The same call with nothing spoiled must succeed. Without it, a converter that refused
    // everything would pass all the cases above.
    EXPECT_EQ(vek_image_convert(16, 4, AV_PIX_FMT_RGB0, image.data, image.linesize, AV_PIX_FMT_YUV420P, src,
                                frame->linesize),
              0);
}
