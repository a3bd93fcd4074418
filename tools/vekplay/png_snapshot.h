/* SPDX-License-Identifier: Apache-2.0 */
// Window snapshots as PNG files.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sync.h"

namespace vekplay {

// Writes 8-bit RGB rows (stride bytes apart, top row first) to path; false
// with *error set when it cannot.
bool write_png_rgb(const std::string &path, int width, int height, const uint8_t *rgb, int stride,
                   std::string *error);

// Takes snapshots on a thread of its own, so the display loop does not wait
// while the window is read back and the PNG is written: the picture taken is
// the one the window shows when the thread gets to it. One request waits at
// most; one made while another waits is dropped.
class SnapshotWriter {
public:
    // Reads the picture: top-down RGB rows of *width * 3 bytes.
    using Reader = std::function<bool(std::vector<uint8_t> *rgb, int *width, int *height)>;

    SnapshotWriter() = default;
    ~SnapshotWriter() { stop(); }
    SnapshotWriter(const SnapshotWriter &) = delete;
    SnapshotWriter &operator=(const SnapshotWriter &) = delete;

    bool start(Reader reader);
    // Asks for a snapshot into path; false when one already waits.
    bool request(const std::string &path);
    // Writes what waits, then ends the thread.
    void stop();

    int written() const;
    const std::string &last_path() const { return last_path_; }  // after stop()

private:
    static int write_thread(void *self);
    int write_loop();

    Mutex mutex_;
    Cond cond_;
    Thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    bool pending_ = false;
    Reader reader_;
    std::string path_;
    int written_ = 0;
    std::string last_path_;
};

}  // namespace vekplay
