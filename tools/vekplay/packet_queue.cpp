// SPDX-License-Identifier: Apache-2.0
#include "packet_queue.h"

namespace vekplay {

PacketQueue::~PacketQueue()
{
    clear_l();
}

// If no packet can be allocated, the data is dropped without an entry, but pkt is still
// unreferenced, so the caller gets it back blank on either path.
void PacketQueue::put(AVPacket *pkt, double seconds)
{
    AVPacket *owned = av_packet_alloc();
    if (!owned) {
        av_packet_unref(pkt);
        return;
    }
    av_packet_move_ref(owned, pkt);
    Guard guard(mutex_);
    bytes_ += (size_t)owned->size;
    seconds_ += seconds;
    entries_.push_back(Entry{owned, seconds, serial_});
    cond_.signal();
}

void PacketQueue::put_end()
{
    Guard guard(mutex_);
    entries_.push_back(Entry{nullptr, 0.0, serial_});
    cond_.signal();
}

// Clearing and renumbering share one lock, so a put() on another thread lands either before the
// flush and is dropped, or after it and carries the new serial.
void PacketQueue::flush(int serial)
{
    Guard guard(mutex_);
    clear_l();
    serial_ = serial;
    cond_.signal();
}

void PacketQueue::abort()
{
    Guard guard(mutex_);
    aborted_ = true;
    cond_.broadcast();
}

PacketQueue::Got PacketQueue::get(AVPacket *out, int *serial, uint32_t ms)
{
    Guard guard(mutex_);
    // One wait, not a loop: a wakeup that brings no entry comes back as Timeout, and the caller
    // has to ask again.
    if (entries_.empty() && !aborted_)
        cond_.wait_ms(mutex_, ms);
    // An abort wins over entries still queued; clear_l() frees those later.
    if (aborted_)
        return Got::Aborted;
    if (entries_.empty())
        return Got::Timeout;
    Entry entry = entries_.front();
    entries_.pop_front();
    *serial = entry.serial;
    if (!entry.packet)
        return Got::End;
    // The size has to be read before the move below, which blanks the packet.
    bytes_ -= (size_t)entry.packet->size;
    seconds_ -= entry.seconds;
    av_packet_move_ref(out, entry.packet);
    av_packet_free(&entry.packet);
    return Got::Packet;
}

size_t PacketQueue::count() const
{
    Guard guard(mutex_);
    return entries_.size();
}

size_t PacketQueue::bytes() const
{
    Guard guard(mutex_);
    return bytes_;
}

double PacketQueue::seconds() const
{
    Guard guard(mutex_);
    return seconds_;
}

void PacketQueue::clear_l()
{
    for (Entry &entry : entries_)
        av_packet_free(&entry.packet);
    entries_.clear();
    bytes_ = 0;
    seconds_ = 0.0;
}

}  // namespace vekplay
