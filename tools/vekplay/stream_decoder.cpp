// SPDX-License-Identifier: Apache-2.0
#include "stream_decoder.h"

namespace vekplay {

namespace {

// Drives a codec from a packet queue on the calling thread and reports through virtual hooks, so a
// hook that blocks also holds up decoding. One packet and one frame are reused throughout:
// decode_packet lends the frame to on_frame and unreferences it afterwards. When the serial
// changes, on_serial comes before that serial's frames, and on_end follows the frames drained at
// its end marker.
constexpr uint32_t kPacketWaitMillis = 100;
// Errors, with nothing decoded yet, after which a stream counts as undecodable.
constexpr uint64_t kUndecodableErrors = 32;

}  // namespace

int StreamDecoder::decode_loop(const std::atomic<bool> &abort)
{
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int serial = 0;
    while (packet && frame && !abort) {
        int got_serial = 0;
        // The wait is bounded so that abort is noticed even while the queue stays empty.
        const PacketQueue::Got got = packets_->get(packet, &got_serial, kPacketWaitMillis);
        if (got == PacketQueue::Got::Aborted)
            break;
        if (got == PacketQueue::Got::Timeout)
            continue;
        // Checked before the end marker, so a new serial that begins with its end is flushed and
        // announced too.
        if (got_serial != serial) {
            avcodec_flush_buffers(codec_);
            serial = got_serial;
            on_serial(serial);
        }
        if (got == PacketQueue::Got::End) {
            decode_packet(nullptr, frame, serial, abort);
            on_end(serial);
            // Drained codecs take no packets until flushed.
            avcodec_flush_buffers(codec_);
            continue;
        }
        decode_packet(packet, frame, serial, abort);
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return 0;
}

// Sends one packet (null: drain) and hands on every frame it yields.
void StreamDecoder::decode_packet(AVPacket *packet, AVFrame *frame, int serial, const std::atomic<bool> &abort)
{
    const int sent = avcodec_send_packet(codec_, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
        // fetch_add returns the count before adding, hence the + 1: the 32nd error with no frame
        // decoded calls the hook, and so does each further send error until a frame comes out.
        if (decode_errors_.fetch_add(1) + 1 >= kUndecodableErrors && frames_decoded_ == 0)
            on_undecodable();
        return;
    }
    while (!abort) {
        const int ret = avcodec_receive_frame(codec_, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            decode_errors_.fetch_add(1);
            break;
        }
        frames_decoded_.fetch_add(1);
        on_frame(frame, serial);
        av_frame_unref(frame);
    }
}

}  // namespace vekplay
