/* SPDX-License-Identifier: Apache-2.0 */
// Decoded PCM between the audio decoding thread and the audio output's pull
// callback (which runs on the output's feeder thread): a byte ring sized at
// open, plus a ring of marks that give the media time of each decoded chunk,
// so the callback knows the media position of every byte it hands out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "sync.h"

namespace vekplay {

class PcmFifo {
public:
    struct Read {
        bool position_known;   // false until the first data or seek
        double position;       // media time of the first byte handed out
        size_t data_bytes;     // real PCM; the rest of the request is silence
        bool underrun;         // silence while more data was still to come
        bool ended;            // the stream's end has been handed out
        int serial;
    };

    // capacity in bytes; bytes_per_second of the PCM; frame_bytes of one
    // sample frame (every write and read keeps frames whole).
    bool init(size_t capacity, int bytes_per_second, int frame_bytes);

    // Decoding thread: queues bytes of `serial` starting at media time pts,
    // waiting for room. False when dropped: the serial is stale or aborted.
    bool write(int serial, double pts, const uint8_t *data, size_t bytes);
    // Decoding thread: no more data for `serial`.
    void mark_end(int serial);
    // Any thread: drops what is queued; serial starts at media time seconds,
    // or, without them, at the time of its first data.
    void flush(int serial, double seconds);
    void flush(int serial);
    void abort();

    // Pull callback: fills dst (bytes long) with data, waiting up to wait_ms
    // when nothing is there yet, and silence for the rest.
    Read read(uint8_t *dst, size_t bytes, uint32_t wait_ms);

    double buffered_seconds() const;
    // End marked for the current serial and everything handed out; then
    // *end_position is the media time just after the last real byte.
    bool drained(double *end_position) const;

private:
    struct Mark {
        uint64_t start;  // byte count written before the chunk
        double pts;
    };
    static constexpr size_t kMarks = 1024;

    void flush_l(int serial);
    size_t used_l() const { return (size_t)(written_ - read_); }
    void copy_out_l(uint8_t *dst, size_t bytes);
    void sync_position_l();

    Mutex mutex_;
    Cond cond_;
    std::vector<uint8_t> ring_;
    std::vector<Mark> marks_;
    size_t mark_first_ = 0;
    size_t mark_count_ = 0;
    uint64_t written_ = 0;
    uint64_t read_ = 0;
    int bytes_per_second_ = 1;
    int frame_bytes_ = 1;
    int serial_ = 0;
    bool ended_ = false;
    bool aborted_ = false;
    bool position_known_ = false;
    double position_ = 0.0;  // media time of byte read_ (silence handed out included)
    double data_end_ = 0.0;  // media time just after the last real byte handed out
};

}  // namespace vekplay
