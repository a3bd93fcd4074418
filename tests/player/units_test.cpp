// SPDX-License-Identifier: Apache-2.0
// The player's own pieces: the PCM fifo between the audio decoder and the
// pull callback, what is heard when, the clocks, the packet queue, frame
// timing, the output format choice, rotation and the command line; and the
// core as a whole on a host of the test's own.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "media_clock.h"
#include "frame_timing.h"
#include "heard_timeline.h"
#include "media_source.h"
#include "options.h"
#include "packet_queue.h"
#include "pcm_fifo.h"
#include "pcm_format.h"
#include "player.h"
#include "sync.h"
#include "video_pipe.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

using namespace vekplay;

namespace {

// 48 kHz mono S16: 96 bytes per millisecond.
constexpr int kRate = 48000;
// A sample is two bytes and there is one channel, so a second is 48000 * 2 = 96000 bytes.
constexpr int kBytesPerSecond = kRate * 2;
// 96000 / 100 = 960 bytes, a whole number of two-byte samples, as is half of it (480 bytes, 5 ms).
constexpr size_t kTenMillis = kBytesPerSecond / 100;

// The bytes count up from first and wrap after 255, so bytes that were lost, doubled or swapped
// show up in a comparison, which a constant fill would hide.
std::vector<uint8_t> ramp(size_t bytes, uint8_t first)
{
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = (uint8_t)(first + i);
    return data;
}

}  // namespace

TEST(PcmFifo, ReadsCarryTheMediaTimeOfTheirFirstByte)
{
    PcmFifo fifo;
    ASSERT_TRUE(fifo.init(kBytesPerSecond / 2, kBytesPerSecond, 2));
    const std::vector<uint8_t> chunk = ramp(kTenMillis, 0);
    ASSERT_TRUE(fifo.write(0, 1.0, chunk.data(), chunk.size()));

    // Half the chunk is read at a time, so the second read begins inside it. Its time has to be
    // worked out from the bytes already taken: 1.0 + 480 / 96000 = 1.005.
    std::vector<uint8_t> out(kTenMillis / 2);
    PcmFifo::Read got = fifo.read(out.data(), out.size(), 0);
    EXPECT_TRUE(got.position_known);
    EXPECT_DOUBLE_EQ(got.position, 1.0);
    EXPECT_EQ(got.data_bytes, out.size());
    EXPECT_FALSE(got.underrun);
    EXPECT_EQ(0, memcmp(out.data(), chunk.data(), out.size()));

    got = fifo.read(out.data(), out.size(), 0);
    EXPECT_DOUBLE_EQ(got.position, 1.005);
    EXPECT_EQ(0, memcmp(out.data(), chunk.data() + out.size(), out.size()));
}

TEST(PcmFifo, SilenceMovesThePositionOnUntilNewDataBringsItsOwnTime)
{
    PcmFifo fifo;
    ASSERT_TRUE(fifo.init(kBytesPerSecond / 2, kBytesPerSecond, 2));
    const std::vector<uint8_t> chunk = ramp(kTenMillis / 2, 1);
    ASSERT_TRUE(fifo.write(0, 2.0, chunk.data(), chunk.size()));

    // The buffer is twice the size of the data and filled with 0xAA, so the zeros checked below
    // can only have been written by the read.
    std::vector<uint8_t> out(kTenMillis, 0xAA);
    PcmFifo::Read got = fifo.read(out.data(), out.size(), 0);
    EXPECT_DOUBLE_EQ(got.position, 2.0);
    EXPECT_EQ(got.data_bytes, chunk.size());
    EXPECT_TRUE(got.underrun);
    EXPECT_EQ(0, memcmp(out.data(), chunk.data(), chunk.size()));
    for (size_t i = chunk.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "padding at " << i;

    // The first read handed out 480 bytes of data and 480 of padding, and both count as time
    // passed: 2.0 + 960 / 96000 = 2.010. This second read is silence throughout.
    got = fifo.read(out.data(), out.size(), 0);
    EXPECT_DOUBLE_EQ(got.position, 2.010);
    EXPECT_EQ(got.data_bytes, 0u);

    // By now the silence has carried the position to 2.020, but the new chunk's own time, 2.5,
    // takes its place. The read asks for just the 480 bytes written, so nothing is padded and
    // there is no underrun.
    ASSERT_TRUE(fifo.write(0, 2.5, chunk.data(), chunk.size()));
    got = fifo.read(out.data(), chunk.size(), 0);
    EXPECT_DOUBLE_EQ(got.position, 2.5);
    EXPECT_FALSE(got.underrun);
}

TEST(PcmFifo, KeepsBytesInOrderAcrossTheRingsEnd)
{
    PcmFifo fifo;
    // 1000 bytes of room and chunks of 700 do not divide evenly, so the data has to go round the
    // end of the ring: after 700 bytes in the first round, the second has 300 left before the end
    // and puts 400 after it.
    ASSERT_TRUE(fifo.init(1000, kBytesPerSecond, 2));
    std::vector<uint8_t> expected;
    std::vector<uint8_t> seen;
    uint8_t next = 0;
    for (int round = 0; round < 20; ++round) {
        const std::vector<uint8_t> chunk = ramp(700, next);
        // The cast keeps the ramp unbroken from round to round: 700 bytes from 0 end on 187, and
        // the next chunk starts at 700 mod 256 = 188.
        next = (uint8_t)(next + 700);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        ASSERT_TRUE(fifo.write(0, round * 1.0, chunk.data(), chunk.size()));
        // Each round reads back all it wrote, so the fifo is empty again before the next write and
        // the position is that round's own time.
        std::vector<uint8_t> out(700);
        const PcmFifo::Read got = fifo.read(out.data(), out.size(), 0);
        ASSERT_EQ(got.data_bytes, out.size());
        EXPECT_DOUBLE_EQ(got.position, round * 1.0);
        seen.insert(seen.end(), out.begin(), out.end());
    }
    EXPECT_EQ(seen, expected);
}

TEST(PcmFifo, FlushDropsQueuedDataAndRefusesTheOldSerial)
{
    PcmFifo fifo;
    ASSERT_TRUE(fifo.init(kBytesPerSecond / 2, kBytesPerSecond, 2));
    const std::vector<uint8_t> chunk = ramp(kTenMillis, 3);
    ASSERT_TRUE(fifo.write(0, 0.0, chunk.data(), chunk.size()));
    // A flush starts a new serial and gives the position to report until the first data of that
    // serial arrives.
    fifo.flush(1, 30.0);
    EXPECT_EQ(fifo.buffered_seconds(), 0.0);
    // A decoder may still hold sound from before the seek when the flush comes. Its write carries
    // the old serial and has to be refused, or that sound would be heard after the seek.
    EXPECT_FALSE(fifo.write(0, 0.01, chunk.data(), chunk.size())) << "stale serial";

    std::vector<uint8_t> out(kTenMillis);
    PcmFifo::Read got = fifo.read(out.data(), out.size(), 0);
    EXPECT_EQ(got.serial, 1);
    EXPECT_TRUE(got.position_known);
    EXPECT_DOUBLE_EQ(got.position, 30.0) << "the seek target until data comes";
    EXPECT_EQ(got.data_bytes, 0u);

    // The first data after a seek may start a little before the target. Its own time, 29.98,
    // replaces the 30.0 the flush had set, even though that moves the position back.
    ASSERT_TRUE(fifo.write(1, 29.98, chunk.data(), chunk.size()));
    got = fifo.read(out.data(), out.size(), 0);
    EXPECT_DOUBLE_EQ(got.position, 29.98);
    EXPECT_EQ(got.data_bytes, out.size());
}

TEST(PcmFifo, TheEndIsHandedOutAsSilenceWithoutUnderrun)
{
    PcmFifo fifo;
    ASSERT_TRUE(fifo.init(kBytesPerSecond / 2, kBytesPerSecond, 2));
    const std::vector<uint8_t> chunk = ramp(kTenMillis, 4);
    ASSERT_TRUE(fifo.write(0, 4.0, chunk.data(), chunk.size()));
    fifo.mark_end(1);  // another serial's end changes nothing
    double end = 0.0;
    EXPECT_FALSE(fifo.drained(&end));
    fifo.mark_end(0);
    // The end mark alone is not enough: the fifo counts as drained once the marked serial's last
    // byte has been read too.
    EXPECT_FALSE(fifo.drained(&end)) << "data still queued";

    // 20 ms are asked for and 10 ms are left. The same shortfall is an underrun in the silence
    // case above; here the end is marked, so the padding is expected.
    std::vector<uint8_t> out(kTenMillis * 2);
    const PcmFifo::Read got = fifo.read(out.data(), out.size(), 1000);
    EXPECT_EQ(got.data_bytes, chunk.size());
    EXPECT_FALSE(got.underrun);
    EXPECT_TRUE(got.ended);
    ASSERT_TRUE(fifo.drained(&end));
    // The end is that of the data, 4.0 + 960 / 96000 = 4.010; the 10 ms of padding in the same
    // read are not added.
    EXPECT_DOUBLE_EQ(end, 4.010);
}

TEST(PcmFifo, AFullFifoHoldsTheWriterUntilReadOrAbort)
{
    PcmFifo fifo;
    ASSERT_TRUE(fifo.init(kTenMillis, kBytesPerSecond, 2));
    // The chunk is three times what the fifo holds. One 10 ms read makes room for a second 10 ms,
    // so at least the last 10 ms can never be queued and the write is bound to be still unfinished
    // when the abort comes.
    const std::vector<uint8_t> chunk = ramp(kTenMillis * 3, 5);
    // -1 stands for a write that has not returned, apart from the 0 and 1 the thread stores.
    std::atomic<int> result{-1};
    // The thread's function takes a single pointer and its lambda captures nothing, so what it
    // needs travels in this struct. It lives on the test's stack and has to stay there until the
    // thread is joined.
    struct Writer {
        PcmFifo *fifo;
        const std::vector<uint8_t> *chunk;
        std::atomic<int> *result;
    } writer{&fifo, &chunk, &result};
    Thread thread;
    ASSERT_TRUE(thread.start(
        [](void *arg) {
            Writer *w = static_cast<Writer *>(arg);
            *w->result = w->fifo->write(0, 0.0, w->chunk->data(), w->chunk->size()) ? 1 : 0;
            return 0;
        },
        &writer, "fifo_writer"));
    std::vector<uint8_t> out(kTenMillis);
    // The thread may not have written anything yet, so the read is given time to wait for the data
    // instead of returning silence.
    const PcmFifo::Read got = fifo.read(out.data(), out.size(), 5000);
    EXPECT_EQ(got.data_bytes, out.size());
    EXPECT_EQ(0, memcmp(out.data(), chunk.data(), out.size()));
    // The abort has to come before the join: the writer is waiting for room that no further read
    // will make, and joining first would wait for ever.
    fifo.abort();
    thread.join();
    EXPECT_EQ(result, 0) << "an aborted write reports the data as dropped";
}

// A decoder thread writing odd-sized chunks while a callback thread reads
// 10 ms buffers: every byte arrives once, in order, at its media time.
TEST(PcmFifo, ProducerAndConsumerThreadsAgreeOnEveryByte)
{
    PcmFifo fifo;
    ASSERT_TRUE(fifo.init(kTenMillis * 5, kBytesPerSecond, 2));
    // 100 * 960 = 96000 bytes, one second of sound and twenty times what the fifo holds, so the
    // writer cannot queue it all ahead of the reader.
    constexpr size_t kTotal = kTenMillis * 100;
    const std::vector<uint8_t> all = ramp(kTotal, 7);
    struct Producer {
        PcmFifo *fifo;
        const std::vector<uint8_t> *all;
    } producer{&fifo, &all};
    Thread thread;
    ASSERT_TRUE(thread.start(
        [](void *arg) {
            Producer *p = static_cast<Producer *>(arg);
            size_t at = 0;
            size_t step = 2;
            while (at < p->all->size()) {
                // The last chunk is cut to what remains, so the writer never reads past the end of
                // the data.
                size_t n = step < p->all->size() - at ? step : p->all->size() - at;
                // The time is worked out from the byte offset, so the reader can tell the position
                // to expect from the number of bytes it has received.
                p->fifo->write(0, (double)at / kBytesPerSecond, p->all->data() + at, n);
                at += n;
                // The sizes run 2, 18, 130, 914, 402 and so on, up to 3000 at the largest. They
                // rarely match the 960-byte reads, so chunk and read boundaries meet in many ways,
                // and they stay even so that no sample is split.
                step = (step * 7 + 2) % 3000 + 2;
                step -= step % 2;
            }
            // The mark follows the last write. It is what sets ended for the reader, whose loop
            // has no other regular way out.
            p->fifo->mark_end(0);
            return 0;
        },
        &producer, "fifo_producer"));
    std::vector<uint8_t> seen;
    std::vector<uint8_t> out(kTenMillis);
    for (;;) {
        const PcmFifo::Read got = fifo.read(out.data(), out.size(), 1000);
        // The position has to match the bytes received so far, so a lost or repeated stretch is
        // caught at the read where it happens and not just in the comparison at the end.
        ASSERT_NEAR(got.position, (double)seen.size() / kBytesPerSecond, 1e-9);
        // Only data_bytes of the buffer are sound; what follows them is padding and would spoil
        // the comparison.
        seen.insert(seen.end(), out.begin(), out.begin() + (long)got.data_bytes);
        if (got.ended)
            break;
        // A fifo that handed out the same data again and again would otherwise keep this loop
        // going without end.
        ASSERT_LT(seen.size(), kTotal * 2) << "never ended";
    }
    thread.join();
    EXPECT_EQ(seen, all);
}

TEST(MediaClock, ExtrapolatesALittleFreezesWhenPausedAndRestartsAtASeek)
{
    MediaClock clock;
    ASSERT_TRUE(clock.valid());
    double value = 0.0;
    int serial = -1;
    // Until the first update there is no time to extrapolate from, so the read reports failure and
    // not zero.
    EXPECT_FALSE(clock.read(0, &value, &serial));

    clock.resume(100);
    clock.update(1.0, 100, 0);
    ASSERT_TRUE(clock.read(110, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 1.010);
    EXPECT_EQ(serial, 0);
    // 4.9 s have passed since the update, but the clock runs on by kMaxExtrapolationMillis at
    // most. Sound that has stopped must not keep the pictures moving.
    ASSERT_TRUE(clock.read(5000, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 1.0 + MediaClock::kMaxExtrapolationMillis / 1000.0) << "the callback stopped";
    // Tick 50 is earlier than the update at tick 100. Taken as it is, the difference would turn
    // the clock back to 0.950, so the value of the update is kept.
    ASSERT_TRUE(clock.read(50, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 1.0) << "a tick before the update";

    // The pause fixes the clock at 1.0 + (120 - 100) / 1000 = 1.020, whatever tick it is read at
    // afterwards.
    clock.pause(120);
    ASSERT_TRUE(clock.read(900, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 1.020);
    // Time counts again from the tick of the resume: 5 ms later the clock reads 1.020 + 0.005 =
    // 1.025, and the 880 ms spent paused are not in it.
    clock.resume(1000);
    ASSERT_TRUE(clock.read(1005, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 1.025);

    // After a restart the old time is void until an update with the new serial comes, but the read
    // still reports that serial, so a caller can tell a seek has happened.
    clock.restart(1);
    EXPECT_FALSE(clock.read(1010, &value, &serial));
    EXPECT_EQ(serial, 1);
    clock.update(29.99, 1020, 1);
    ASSERT_TRUE(clock.read(1020, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 29.99);
}

TEST(MediaClock, TheSystemClockRunsOnFromOneUpdate)
{
    // This clock gets a single update and no callback to refresh it, so the limit on extrapolation
    // must not apply: 60 s after tick 1000 it reads 2.0 + 60 = 62.0.
    MediaClock clock(MediaClock::kUnbounded);
    double value = 0.0;
    int serial = -1;
    clock.update(2.0, 1000, 3);
    ASSERT_TRUE(clock.read(5000, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 2.0) << "paused until resumed";
    clock.resume(1000);
    ASSERT_TRUE(clock.read(61000, &value, &serial));
    EXPECT_DOUBLE_EQ(value, 62.0);
    EXPECT_EQ(serial, 3);
}

// 100 bytes a second: buffers of 10 bytes are 0.1 s.
TEST(HeardTimeline, AJumpIsHeardWhenItsBufferPlays)
{
    HeardTimeline timeline(100);
    double pts = 0.0;
    int serial = -1;
    EXPECT_FALSE(timeline.heard(0.0, &pts, &serial)) << "nothing handed out yet";
    // 1.0, 1.1, 1.2, then the timestamps jump to 5.0, 5.1.
    const double buffers[] = {1.0, 1.1, 1.2, 5.0, 5.1};
    for (double start : buffers)
        timeline.handed(10, true, start, 0);
    struct Case {
        double ahead;  // sound queued before the newest buffer (and held by the sink)
        double heard;
    };
    // The buffers start 0, 0.1, 0.2, 0.3 and 0.4 s into what was handed out. With 0.15 s queued
    // ahead of the newest, what is heard is at 0.4 - 0.15 = 0.25, half way through the third
    // buffer: 1.2 + 0.05 = 1.25. Taking 0.15 from 5.1 would give 4.95, a time that is in none of
    // the buffers.
    const Case cases[] = {
        {0.0, 5.1},   // nothing queued: the newest buffer plays
        {0.1, 5.0},   // the jump is being heard
        {0.15, 1.25}, // half way through the buffer before it: not yet
        {0.4, 1.0},
        {0.42, 0.0},  // before the first buffer: nothing known
    };
    for (const Case &c : cases) {
        const bool known = timeline.heard(c.ahead, &pts, &serial);
        // The table marks an unknown time with 0.0, which works because every real time in it is
        // above zero.
        EXPECT_EQ(known, c.heard > 0) << "ahead " << c.ahead;
        if (known) {
            EXPECT_NEAR(pts, c.heard, 1e-9) << "ahead " << c.ahead;
            EXPECT_EQ(serial, 0);
        }
    }
}

TEST(HeardTimeline, ASeekIsHeardOnceTheOldSoundHasPlayed)
{
    HeardTimeline timeline(100);
    timeline.handed(10, true, 3.0, 0);
    timeline.handed(10, false, 0.0, 1);  // flushed: nothing of serial 1 decoded yet
    double pts = 0.0;
    int serial = -1;
    // With nothing queued ahead, the buffer being heard is the silent one after the flush. It has
    // no position, and the time of the older sound must not be given in its place.
    EXPECT_FALSE(timeline.heard(0.0, &pts, &serial)) << "no time known for what plays";
    timeline.handed(10, true, 20.0, 1);
    // The newest buffer starts 0.2 s into what was handed out, so 0.2 s of delay leads back to the
    // first one. Serial and time both come from that buffer, although newer ones of serial 1 are
    // already known.
    ASSERT_TRUE(timeline.heard(0.2, &pts, &serial)) << "the sink still plays the old sound";
    EXPECT_EQ(serial, 0);
    EXPECT_DOUBLE_EQ(pts, 3.0);
    ASSERT_TRUE(timeline.heard(0.0, &pts, &serial));
    EXPECT_EQ(serial, 1);
    EXPECT_DOUBLE_EQ(pts, 20.0);
}

TEST(DisplayRotation, TheQuarterTurnThatShowsThePictureUpright)
{
    struct Case {
        double matrix_degrees;  // as av_display_rotation_set takes them
        int clockwise;
    };
    // Negative angles come out as the same turn counted clockwise, -90 as 270, and angles slightly
    // off go to the nearest quarter turn: 89.6 to 90 and -1 to 0.
    const Case cases[] = {{0, 0}, {90, 90}, {-90, 270}, {180, 180}, {-180, 180}, {270, 270}, {89.6, 90}, {-1, 0}};
    for (const Case &c : cases) {
        // An empty context is enough to carry a stream, without any file. The context owns the
        // stream and the stream its side data, so freeing the context at the end of the pass frees
        // all three.
        AVFormatContext *context = avformat_alloc_context();
        ASSERT_NE(context, nullptr);
        AVStream *stream = avformat_new_stream(context, nullptr);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(display_rotation(stream), 0) << "no matrix";
        uint8_t *matrix = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        ASSERT_NE(matrix, nullptr);
        av_display_rotation_set((int32_t *)matrix, c.matrix_degrees);
        EXPECT_EQ(display_rotation(stream), c.clockwise) << c.matrix_degrees;
        avformat_free_context(context);
    }
}

// A mirrored matrix is a flip left to right and then a turn; the filters
// that undo it.
TEST(DisplayRotation, AMirroredMatrixFlipsBeforeItTurns)
{
    struct Case {
        int32_t a, b, c, d;  // the matrix's 2x2 part, in whole units
        bool mirrored;
        int clockwise;
        const char *chain;
    };
    // The sign of a*d - b*c tells the two kinds apart: {0, 1, 1, 0} gives -1 and is mirrored, {0,
    // 1, -1, 0} gives 1 and is a plain turn. The upside-down flip {1, 0, 0, -1} counts as a flip
    // left to right followed by a half turn, hence 180.
    const Case cases[] = {
        {-1, 0, 0, 1, true, 0, "hflip"},
        {1, 0, 0, -1, true, 180, "vflip,copy"},
        {0, 1, 1, 0, true, 270, "hflip,transpose=cclock"},
        {0, -1, -1, 0, true, 90, "hflip,transpose=clock"},
        {0, 1, -1, 0, false, 90, "transpose=clock"},
        {-1, 0, 0, -1, false, 180, "hflip,vflip"},
    };
    for (const Case &c : cases) {
        AVFormatContext *context = avformat_alloc_context();
        ASSERT_NE(context, nullptr);
        AVStream *stream = avformat_new_stream(context, nullptr);
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(display_mirrored(stream)) << "no matrix";
        int32_t *matrix = (int32_t *)av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        ASSERT_NE(matrix, nullptr);
        constexpr int32_t kOne = 1 << 16;
        // The matrix holds 16.16 fixed-point numbers, in which 1.0 is 1 << 16, except for the last
        // column, which is 2.30: its 1.0 is 1 << 30.
        const int32_t entries[9] = {c.a * kOne, c.b * kOne, 0, c.c * kOne, c.d * kOne, 0, 0, 0, 1 << 30};
        memcpy(matrix, entries, sizeof(entries));
        EXPECT_EQ(display_mirrored(stream), c.mirrored) << c.chain;
        EXPECT_EQ(display_rotation(stream), c.clockwise) << c.chain;
        EXPECT_STREQ(rotation_chain(display_rotation(stream), display_mirrored(stream)), c.chain);
        avformat_free_context(context);
    }
    // With neither a turn nor a flip to undo there is no chain at all: a null pointer, not an
    // empty string.
    EXPECT_EQ(rotation_chain(0, false), nullptr);
}

// The picture keeps the source's chroma: full chroma in either direction
// is drawn at full chroma, not halved into I420.
TEST(PictureFormat, KeepsTheChromaTheSourceHas)
{
    const struct {
        AVPixelFormat source;
        Uint32 picture;
        const char *why;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, SDL_OVERLAY_I420, "a 4:2:0 source"},
        {AV_PIX_FMT_YUV444P, SDL_OVERLAY_I4AL, "a 4:4:4 source keeps its full chroma"},
        {AV_PIX_FMT_YUV422P, SDL_OVERLAY_I4AL, "a 4:2:2 source keeps every row of its chroma"},
        {AV_PIX_FMT_YUVJ422P, SDL_OVERLAY_I4AL, "a 4:2:2 source keeps every row of its chroma"},
        {AV_PIX_FMT_YUV422P10LE, SDL_OVERLAY_I4AL, "a 4:2:2 source keeps every row of its chroma"},
        {AV_PIX_FMT_YUV440P, SDL_OVERLAY_I4AL, "a source with full chroma one way keeps it"},
        {AV_PIX_FMT_YUV411P, SDL_OVERLAY_I4AL, "a source with full chroma one way keeps it"},
        {AV_PIX_FMT_GRAY8, SDL_OVERLAY_I420, "the nearest the output draws"},
        {AV_PIX_FMT_RGB24, SDL_OVERLAY_RV32, "an RGB source keeps its colours"},
        {AV_PIX_FMT_PAL8, SDL_OVERLAY_RV32, "an RGB source keeps its colours"},
    };
    for (const auto &c : cases) {
        // The pointer is cleared for each case, so a call that leaves it unset fails the
        // comparison instead of passing on the reason from the case before.
        const char *why = nullptr;
        EXPECT_EQ(picture_format_for(c.source, &why), c.picture) << av_get_pix_fmt_name(c.source);
        EXPECT_STREQ(why, c.why) << av_get_pix_fmt_name(c.source);
    }
}

TEST(FrameTiming, WaitsShowsOrDrops)
{
    struct Case {
        double pts;
        bool has_next;
        double next_pts;
        double clock;
        FrameAction action;
        double wait;
    };
    // The second case has 1.000 - 0.900 = 0.100 s to go but is given a sleep of 0.010 s, so the
    // clock is looked at again well before the frame is due. The last is 2 s late and still shown:
    // a frame is dropped only when the next one is there and due.
    const Case cases[] = {
        {1.000, true, 1.033, 0.995, FrameAction::Wait, 0.005},   // early: sleep until due
        {1.000, false, 0.0, 0.900, FrameAction::Wait, 0.010},    // far ahead: one short sleep
        {1.000, true, 1.033, 0.999, FrameAction::Show, 0.0},     // within tolerance
        {1.000, true, 1.033, 1.020, FrameAction::Show, 0.0},     // late, next not due
        {1.000, true, 1.033, 1.040, FrameAction::Drop, 0.0},     // next already due
        {1.000, false, 0.0, 3.000, FrameAction::Show, 0.0},      // late but nothing newer
    };
    for (const Case &c : cases) {
        const FrameDecision d = decide_frame(c.pts, c.has_next, c.next_pts, c.clock);
        EXPECT_EQ(d.action, c.action) << "pts " << c.pts << " clock " << c.clock;
        EXPECT_NEAR(d.wait_seconds, c.wait, 1e-9) << "pts " << c.pts << " clock " << c.clock;
    }
}

TEST(FrameTiming, OffsetStatsKeepMeanAndMaximumOfMagnitudes)
{
    OffsetStats stats;
    // With no offsets added the mean is 0 and not the result of a division by zero.
    EXPECT_EQ(stats.mean_abs(), 0.0);
    stats.add(0.010);
    stats.add(-0.030);
    EXPECT_EQ(stats.count(), 2u);
    // The magnitudes give (0.010 + 0.030) / 2 = 0.020 and the signed values (0.010 - 0.030) / 2 =
    // -0.010. Offsets that cancel out would look perfect in the signed mean alone.
    EXPECT_DOUBLE_EQ(stats.mean_abs(), 0.020);
    EXPECT_DOUBLE_EQ(stats.mean(), -0.010);
    EXPECT_DOUBLE_EQ(stats.max_abs(), 0.030);
}

TEST(PcmFormat, OutputTakesEightToFortyEightKilohertzMonoOrStereo)
{
    struct Case {
        int rate, channels, out_rate, out_channels;
    };
    // Rates inside the range pass unchanged, 22050 included; 96000 comes down to 48000 and 4000
    // goes up to 8000. More than two channels become two, and a count of 0 becomes one.
    const Case cases[] = {{44100, 2, 44100, 2}, {48000, 1, 48000, 1}, {96000, 6, 48000, 2},
                          {4000, 1, 8000, 1},   {22050, 3, 22050, 2}, {8000, 0, 8000, 1}};
    for (const Case &c : cases) {
        const PcmFormat f = output_format_for(c.rate, c.channels);
        EXPECT_EQ(f.rate, c.out_rate) << c.rate;
        EXPECT_EQ(f.channels, c.out_channels) << c.channels;
    }
    // 44100 frames * 2 channels * 2 bytes a sample = 176400.
    EXPECT_EQ(output_format_for(44100, 2).bytes_per_second(), 176400);
}

TEST(PacketQueue, SerialsEndMarkersFlushAndAbort)
{
    PacketQueue queue;
    ASSERT_TRUE(queue.valid());
    AVPacket *packet = av_packet_alloc();
    ASSERT_EQ(av_new_packet(packet, 100), 0);
    queue.put(packet, 0.5);
    // The put leaves the packet empty but still allocated, so the same one can be handed to get
    // below.
    EXPECT_EQ(packet->size, 0) << "the queue took the data";
    // The end marker takes its place in the queue behind the packet. It adds one to the count, but
    // nothing to the bytes or the seconds.
    queue.put_end();
    EXPECT_EQ(queue.count(), 2u);
    EXPECT_EQ(queue.bytes(), 100u);
    EXPECT_DOUBLE_EQ(queue.seconds(), 0.5);

    int serial = -1;
    ASSERT_EQ(queue.get(packet, &serial, 0), PacketQueue::Got::Packet);
    EXPECT_EQ(packet->size, 100);
    EXPECT_EQ(serial, 0);
    // The data of a packet that get returned belongs to the caller, who has to release it before
    // using the packet again.
    av_packet_unref(packet);
    EXPECT_EQ(queue.get(packet, &serial, 0), PacketQueue::Got::End);
    EXPECT_EQ(queue.get(packet, &serial, 1), PacketQueue::Got::Timeout);

    ASSERT_EQ(av_new_packet(packet, 10), 0);
    queue.put(packet, 0.1);
    // The flush drops what is queued and sets the serial for whatever is put afterwards, as the
    // end marker below shows by coming out with serial 4.
    queue.flush(4);
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.bytes(), 0u);
    queue.put_end();
    ASSERT_EQ(queue.get(packet, &serial, 0), PacketQueue::Got::End);
    EXPECT_EQ(serial, 4);

    queue.abort();
    // An aborted queue answers Aborted even though it is empty and the call allows a wait.
    EXPECT_EQ(queue.get(packet, &serial, 1000), PacketQueue::Got::Aborted);
    av_packet_free(&packet);
}

namespace {

struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

// The arguments are taken by value because argv needs pointers to writable characters. Those point
// into the strings of args, so they are collected after the insert, which moves the strings, and
// are good only until this function returns.
Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "vekplay");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    Parsed parsed;
    parsed.ok = parse_options((int)argv.size(), argv.data(), &parsed.options, &parsed.error);
    return parsed;
}

}  // namespace

TEST(Options, ParsesWhatTheUsageTextOffers)
{
    // Whether DISPLAY is set decides the default for headless, so the test sets it itself and does
    // not depend on the machine. The last case removes it again to see the other default.
    setenv("DISPLAY", ":1234", 1);
    Parsed p = parse({});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.path.empty());
    EXPECT_FALSE(p.options.headless) << "a display is set";
    EXPECT_DOUBLE_EQ(p.options.source.seconds, 10.0);
    // A negative duration stands for none given.
    EXPECT_LT(p.options.duration, 0.0);

    p = parse({"--headless", "--duration", "3", "--out", "o", "--snapshot-interval", "0.5", "--audio", "wav",
               "--volume", "0.5", "--size", "320x240", "--tone", "1000", "--quiet", "--log"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.headless);
    EXPECT_DOUBLE_EQ(p.options.duration, 3.0);
    EXPECT_DOUBLE_EQ(p.options.source.seconds, 3.0) << "the default source lasts as long";
    EXPECT_EQ(p.options.out_dir, "o");
    EXPECT_DOUBLE_EQ(p.options.snapshot_interval, 0.5);
    EXPECT_EQ(p.options.sink, AudioSink::Wav);
    EXPECT_FLOAT_EQ(p.options.volume, 0.5f);
    EXPECT_EQ(p.options.source.width, 320);
    EXPECT_EQ(p.options.source.height, 240);
    EXPECT_EQ(p.options.source.tone_hz, 1000);
    EXPECT_TRUE(p.options.quiet);
    EXPECT_TRUE(p.options.library_log);

    p = parse({"--audio", "alsa"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.sink, AudioSink::Alsa);
    EXPECT_EQ(p.options.alsa_device, "");
    // Only the first colon parts the device from alsa; the colon, the equals sign and the comma
    // after it belong to the device's name.
    p = parse({"--audio", "alsa:file:FILE=x.raw,FORMAT=raw"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.alsa_device, "file:FILE=x.raw,FORMAT=raw");

    // Values are given here both after an equals sign and as the next argument, and the two forms
    // may be mixed in one command line.
    p = parse({"--start=12.5", "--paused", "--loop=0", "--audio-track", "2", "--volume=0.3", "--out=a=b", "-q"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_DOUBLE_EQ(p.options.start, 12.5);
    EXPECT_TRUE(p.options.start_paused);
    EXPECT_EQ(p.options.loops, 0);
    EXPECT_EQ(p.options.audio_track, 2);
    EXPECT_FLOAT_EQ(p.options.volume, 0.3f);
    EXPECT_EQ(p.options.out_dir, "a=b") << "only the first = parts name and value";
    EXPECT_TRUE(p.options.quiet);
    p = parse({"--version"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.version);

    // After "--" everything is the file, even what looks like an option.
    p = parse({"--quiet", "--", "--duration"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.path, "--duration");
    EXPECT_LT(p.options.duration, 0.0);
    p = parse({"--", "-q"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.path, "-q");
    EXPECT_FALSE(p.options.quiet);

    // With a file named, --duration leaves the default source's 10 s alone, whereas without one,
    // as above, it sets that length as well.
    p = parse({"--duration", "2", "movie.mp4"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.path, "movie.mp4");
    EXPECT_DOUBLE_EQ(p.options.source.seconds, 10.0) << "a file's length is its own";

    unsetenv("DISPLAY");
    p = parse({"movie.mp4"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.headless) << "no display";
}

TEST(Options, RefusesBadCommandLinesWithAReason)
{
    // The cases cover a missing or an empty value, one out of range or not a number, a fraction
    // where a whole number is wanted, a value given to a plain switch, unknown options, and a
    // second file, also after "--".
    const std::vector<std::vector<std::string>> bad = {
        {"--duration"},          {"--duration", "0"},      {"--duration", "x"},  {"--volume", "0"},
        {"--volume", "1.5"},     {"--audio", "pulse"},     {"--size", "641x360"}, {"--size", "10x10"},
        {"--tone", "5"},         {"--snapshot-interval", "-1"}, {"--bogus"},     {"a.mp4", "b.mp4"},
        {"--quiet=yes"},         {"--start=-1"},           {"--loop=x"},         {"--audio-track=0"},
        {"--duration="},         {"--volume=2"},           {"--start"},          {"--bogus=1"},
        {"--loop", "1.5"},       {"--audio-track=2.5"},    {"--", "a.mp4", "b.mp4"},
    };
    for (const auto &args : bad) {
        const Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << args[0];
        EXPECT_FALSE(p.error.empty()) << args[0];
    }
}

TEST(Options, TheUsageListsEveryOptionItParses)
{
    const std::string &usage = usage_text();
    for (const char *name : {"--headless", "--duration SECONDS", "--start SECONDS", "--paused", "--loop N",
                             "--audio-track N", "--out DIR", "--snapshot-interval S", "--audio auto|alsa[:DEVICE]|wav",
                             "--volume V", "--size WxH", "--tone HZ", "--quiet, -q", "--log", "--version",
                             "--help, -h"})
    {
        const size_t at = usage.find(std::string("\n  ") + name);
        ASSERT_NE(at, std::string::npos) << name << " in\n" << usage;
        // The three characters skipped are the line break and two spaces searched for in front of
        // the name. What follows the name has to be a space or a line break, so that a longer
        // option beginning the same way does not pass for it.
        const char after = usage[at + 3 + strlen(name)];
        EXPECT_TRUE(after == ' ' || after == '\n') << name << " in\n" << usage;
    }
    Parsed p = parse({"--volume", "7"});
    EXPECT_EQ(p.error, "--volume wants a number from 0.1 to 1, not '7'");
    p = parse({"--loop", "1.5"});
    EXPECT_EQ(p.error, "--loop wants a whole number, not '1.5'");
    EXPECT_NE(usage.find("\n  --  "), std::string::npos) << "-- ends the options, in\n" << usage;
    for (const char *key : {"space, p", "s ", "left, right", "down, up", "9, 0", "m ", "f ", "q, Esc", "130", "143"})
        EXPECT_NE(usage.find(key), std::string::npos) << key << " in\n" << usage;
}

namespace {

// A host with sound and no windows: all the core may use is what it is
// handed here.
class SoundOnlyHost : public Host {
public:
    // Each request is counted and refused with a reason, which the core test expects to find word
    // for word in the player's error message.
    bool open_window(int, int, bool, std::string *error) override
    {
        ++windows_asked;
        *error = "this host has no windows";
        return false;
    }
    EGLNativeWindowType native_window() override { return EGLNativeWindowType{}; }
    // No key ever arrives, so nothing here can pause, seek or quit: a play has to end by itself.
    std::vector<Key> poll_keys() override { return {}; }
    void presented() override {}
    bool read_rgb(std::vector<uint8_t> *, int *, int *) override { return false; }
    void close_window() override {}
    // No device or file is opened. The request is copied so that the test can look at it after the
    // run, and the description given here is expected in the player's summary.
    bool choose_sink(const SinkRequest &request, std::string *description, std::string *) override
    {
        ++sinks_chosen;
        chosen = request;
        *description = "the test's sink";
        return true;
    }
    double sink_delay_seconds() override { return 0.0; }
    double sink_seconds_written() override { return -1.0; }

    // The counters are never reset, so over several runs on one host they add up.
    int windows_asked = 0;
    int sinks_chosen = 0;
    SinkRequest chosen;
};

// Half a second of a 440 Hz tone at 8 kHz, mono S16, as a WAV file.
bool write_tone_wav(const std::string &path)
{
    constexpr int kWavRate = 8000;
    constexpr int kSamples = kWavRate / 2;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // The bytes go out in the order the machine holds them, which is the order a WAV file needs on
    // a little-endian machine.
    const auto le32 = [file](uint32_t v) { fwrite(&v, 4, 1, file); };
    const auto le16 = [file](uint16_t v) { fwrite(&v, 2, 1, file); };
    fwrite("RIFF", 1, 4, file);
    // The size in the RIFF header leaves out the 8 bytes up to and including itself: 36 more bytes
    // of header and 4000 * 2 of samples make 8036.
    le32(36 + kSamples * 2);
    fwrite("WAVEfmt ", 1, 8, file);
    le32(16);
    // The fields of the format follow in fixed order: 1 for PCM, one channel, the rate, 16000
    // bytes a second, 2 bytes a frame and 16 bits a sample.
    le16(1);
    le16(1);
    le32(kWavRate);
    le32(kWavRate * 2);
    le16(2);
    le16(16);
    fwrite("data", 1, 4, file);
    le32(kSamples * 2);
    for (int i = 0; i < kSamples; ++i)
        le16((uint16_t)(int16_t)(4000.0 * sin(2.0 * M_PI * 440.0 * i / kWavRate)));
    // Buffered data may reach the disk only at the close, so a failure such as a full disk can
    // first show here, and the result of the close is what the caller gets.
    return fclose(file) == 0;
}

}  // namespace

TEST(PlayerCore, PlaysOnAHostOfItsOwnAndAsksItForWhatItNeeds)
{
    // mkdtemp writes the name it chose over the X's, so this has to be an array of its own and not
    // a pointer to a literal.
    char dir[] = "/tmp/vekplay-core-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string wav = std::string(dir) + "/tone.wav";
    ASSERT_TRUE(write_tone_wav(wav));

    Options options;
    options.path = wav;
    options.headless = options.headless_given = true;
    options.quiet = true;
    options.out_dir = std::string(dir) + "/out";
    SoundOnlyHost host;
    // As vekplay runs it: FFmpeg quiet, the player's own messages only.
    av_log_set_level(AV_LOG_QUIET);
    testing::internal::CaptureStdout();
    // The player lives only for this expression, so it is gone before the host's counters are
    // read. The second run below builds another one from the changed options.
    const int status = Player(options, &host).run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(host.windows_asked, 0) << "sound alone, headless, needs no window";
    EXPECT_EQ(host.sinks_chosen, 1);
    EXPECT_EQ(host.chosen.out_dir, options.out_dir);
    EXPECT_TRUE(host.chosen.headless);
    EXPECT_NE(out.find("  sound:           the test's sink\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  ended:           end of media\n"), std::string::npos) << out;

    // Pictures need a window, and the host's refusal is the player's error.
    options.path.clear();
    // With no path the player shows its own source, which has pictures; half a second of it would
    // keep the run short if it did start.
    options.source.seconds = 0.5;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Player(options, &host).run(), 1);
    testing::internal::GetCapturedStdout();
    // The whole of standard error is compared, so the host's reason has to appear once, with the
    // program's name in front and nothing else beside it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vekplay: this host has no windows\n");
    // The count was 0 after the first run, so this is one request from the second: the player did
    // not ask again after the refusal.
    EXPECT_EQ(host.windows_asked, 1);

    // rmdir removes only empty folders, so the file and the output folder have to go before the
    // folder that holds them.
    remove(wav.c_str());
    rmdir(options.out_dir.c_str());
    rmdir(dir);
}
