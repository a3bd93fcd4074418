/* SPDX-License-Identifier: Apache-2.0 */
// Packets from the demuxing thread to one decoding thread. A seek flushes the
// queue and starts a new serial; the decoder flushes its codec when the
// serial of what it takes changes. An end marker closes each serial's data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>

extern "C" {
#include <libavcodec/packet.h>
}

#include "sync.h"

namespace vekplay {

class PacketQueue {
public:
    enum class Got { Packet, End, Timeout, Aborted };

    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    bool valid() const { return mutex_.valid() && cond_.valid(); }

    // Takes over the packet's data (pkt is left blank); seconds is its
    // duration, used only to decide when the queue holds enough.
    void put(AVPacket *pkt, double seconds);
    void put_end();
    // Drops everything queued and starts serial `serial`.
    void flush(int serial);
    void abort();

    // Waits up to ms for an entry. On Packet, *out receives the packet;
    // *serial is the serial of the entry for Packet and End.
    Got get(AVPacket *out, int *serial, uint32_t ms);

    size_t count() const;
    size_t bytes() const;
    double seconds() const;

private:
    struct Entry {
        AVPacket *packet;  // null for the end marker
        double seconds;
        int serial;
    };
    void clear_l();

    Mutex mutex_;
    Cond cond_;
    std::deque<Entry> entries_;
    size_t bytes_ = 0;
    double seconds_ = 0.0;
    int serial_ = 0;
    bool aborted_ = false;
};

}  // namespace vekplay
