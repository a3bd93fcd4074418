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
    bool handled;
};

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
};

}  // namespace

TEST(ImageConvert, TakesOnly420IntoRgbAndSemiPlanarInto420)
{
    const int width = 37, height = 5;
    for (const Pair &pair : kPairs) {
        SCOPED_TRACE(vt::pix_fmt_name(pair.src) + " -> " + vt::pix_fmt_name(pair.dst));
        vt::Frame frame = vt::make_frame(pair.src, width, height, 3);
        vt::Image image = vt::make_image(pair.dst, 48, height);
        const size_t size = (size_t)av_image_get_buffer_size(pair.dst, 48, height, 1);
        const std::vector<uint8_t> before(image.block.get(), image.block.get() + size);

        const int result = vek_image_convert(width, height, pair.dst, image.data, image.linesize, pair.src,
                                             (const uint8_t **)frame->data, frame->linesize);
        const std::vector<uint8_t> after(image.block.get(), image.block.get() + size);
        if (pair.handled) {
            EXPECT_EQ(result, 0);
            EXPECT_NE(after, before);
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(after, before) << "nothing is written for a pair left to swscale";
        }
    }
}
