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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "libpng failed";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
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
    if (fclose(file) != 0 && !failed)
        failed = strerror(errno);
    if (failed) {
        *error = "cannot write " + path + ": " + failed;
        return false;
    }
    return true;
}

}  // namespace vekplay
