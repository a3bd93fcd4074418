/* SPDX-License-Identifier: Apache-2.0 */
// The loop of a decoding thread, shared by the audio and the video stream:
// takes packets from the stream's queue, flushes the codec when their serial
// changes (a seek), drains it at each end marker, and hands every decoded
// frame to the stream's own hook.
#pragma once

#include <stdint.h>

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "packet_queue.h"

namespace vekplay {

class StreamDecoder {
public:
    uint64_t frames_decoded() const { return frames_decoded_.load(); }
    uint64_t decode_errors() const { return decode_errors_.load(); }

protected:
    StreamDecoder(AVCodecContext *codec, PacketQueue *packets) : codec_(codec), packets_(packets) {}
    virtual ~StreamDecoder() = default;

    // The thread body: runs until abort is set or the queue is aborted.
    int decode_loop(const std::atomic<bool> &abort);

    // After the codec was flushed for a new serial.
    virtual void on_serial(int serial) { (void)serial; }
    virtual void on_frame(AVFrame *frame, int serial) = 0;
    // After the codec was drained at the end of serial's packets.
    virtual void on_end(int serial) = 0;
    // Many errors and not one frame: the stream cannot be decoded.
    virtual void on_undecodable() = 0;

private:
    void decode_packet(AVPacket *packet, AVFrame *frame, int serial, const std::atomic<bool> &abort);

    AVCodecContext *codec_;
    PacketQueue *packets_;
    std::atomic<uint64_t> frames_decoded_{0};
    std::atomic<uint64_t> decode_errors_{0};
};

}  // namespace vekplay
