// SPDX-License-Identifier: Apache-2.0
#include "png_snapshot.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

namespace vekplay {

namespace {

// libpng reports errors by longjmp: nothing with a destructor may live in
// this frame.
const char *write_rows(FILE *file, int width, int height, const uint8_t *rgb, int stride)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    // An error in a libpng call below jumps back here with a nonzero value. png and info are not
    // changed after this point, so both can still be destroyed. The file stays open for the caller
    // to close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "libpng failed";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Widening to size_t before multiplying keeps the row offset of a large picture from
    // overflowing int.
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + (size_t)y * (size_t)stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return nullptr;
}

}  // namespace

bool write_png_rgb(const std::string &path, int width, int height, const uint8_t *rgb, int stride,
                   std::string *error)
{
    // Rows may be padded but not short: a width of 640 needs a stride of at least 1920.
    if (width <= 0 || height <= 0 || !rgb || stride < width * 3) {
        *error = "no picture to write";
        return false;
    }
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    const char *failed = write_rows(file, width, height, rgb, stride);
    // Closing flushes buffered bytes, so a full disk may show only here. An earlier libpng failure
    // keeps its own message.
    if (fclose(file) != 0 && !failed)
        failed = strerror(errno);
    if (failed) {
        *error = "cannot write " + path + ": " + failed;
        return false;
    }
    return true;
}

namespace {
constexpr uint32_t kIdleWaitMillis = 100;
}

bool SnapshotWriter::start(Reader reader)
{
    if (!mutex_.valid() || !cond_.valid())
        return false;
    // Set before the thread starts, because write_loop() calls it without the lock.
    reader_ = std::move(reader);
    running_ = thread_.start(write_thread, this, "vekplay_snap");
    return running_;
}

bool SnapshotWriter::request(const std::string &path)
{
    Guard guard(mutex_);
    // pending_ stays true until the file has been written, so a request made during the write is
    // refused too.
    if (!running_ || pending_ || stopping_)
        return false;
    path_ = path;
    pending_ = true;
    cond_.signal();
    return true;
}

void SnapshotWriter::stop()
{
    {
        Guard guard(mutex_);
        // A repeated call, such as the destructor's after an explicit stop(), ends here.
        if (!running_)
            return;
        stopping_ = true;
        cond_.signal();
    }
    // Joined with the lock released, since write_loop() needs mutex_ to finish.
    thread_.join();
    running_ = false;
}

int SnapshotWriter::written() const
{
    Guard guard(mutex_);
    return written_;
}

int SnapshotWriter::write_thread(void *self)
{
    return static_cast<SnapshotWriter *>(self)->write_loop();
}

int SnapshotWriter::write_loop()
{
    for (;;) {
        std::string path;
        {
            Guard guard(mutex_);
            while (!pending_ && !stopping_)
                cond_.wait_ms(mutex_, kIdleWaitMillis);
            // Reached with nothing pending only when stopping, so a request accepted before stop()
            // is still written.
            if (!pending_)
                return 0;
            path = path_;
        }
        std::vector<uint8_t> rgb;
        int width = 0;
        int height = 0;
        // Stands if the reader fails; write_png_rgb() replaces it with its own reason.
        std::string error = "cannot read the window back for a snapshot";
        const bool ok = reader_(&rgb, &width, &height) &&
                        write_png_rgb(path, width, height, rgb.data(), width * 3, &error);
        if (!ok)
            fprintf(stderr, "vekplay: %s\n", error.c_str());
        Guard guard(mutex_);
        // Cleared after a failure as well, or every later request would be refused.
        pending_ = false;
        if (ok) {
            ++written_;
            last_path_ = path;
        }
    }
}

}  // namespace vekplay
