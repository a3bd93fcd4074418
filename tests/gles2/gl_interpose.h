/* SPDX-License-Identifier: Apache-2.0 */
// Seams for the GL layer's tests: the test binary defines a few GL entry
// points, so the library's calls reach them first. Each passes straight
// through to the driver until a test arms it.
#pragma once

#include <GLES2/gl2.h>

#include <vector>

namespace glseam {

// glGetError returns these codes first, in order, then the driver's again.
void queue_errors(std::vector<GLenum> codes);

// While armed (length >= 0), GL_INFO_LOG_LENGTH of shaders and programs reads
// `length`, and the info-log calls write the first characters of a known text
// of length - 1 characters, as a driver would, within the buffer size given.
void fake_info_log(int length);
// The text the fake info log is cut from.
const char *info_log_text();
// The buffer sizes that the info-log calls were given since arming.
std::vector<GLsizei> info_log_buffer_sizes();

void disarm();

}  // namespace glseam
