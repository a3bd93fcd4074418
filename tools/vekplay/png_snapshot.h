// Window snapshots as PNG files.
#pragma once

#include <stdint.h>

#include <string>

namespace vekplay {

// Writes 8-bit RGB rows (stride bytes apart, top row first) to path; false
// with *error set when it cannot.
bool write_png_rgb(const std::string &path, int width, int height, const uint8_t *rgb, int stride,
                   std::string *error);

}  // namespace vekplay
