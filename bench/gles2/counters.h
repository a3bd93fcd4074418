/* SPDX-License-Identifier: Apache-2.0 */
// What one frame costs besides time, counted by interposers that the
// benchmark binary defines (counters.cpp): every GL and EGL entry point the
// library calls, bytes handed to glTexImage2D and glTexSubImage2D, heap
// allocations (all of them, and those whose caller is the library's own code)
// and X round trips (each wait for a reply on any xcb connection, Xlib's
// included).
#pragma once

#include <stdint.h>

struct FrameCounts {
    uint64_t gl_calls = 0;
    uint64_t egl_calls = 0;
    uint64_t upload_bytes = 0;
    uint64_t allocations = 0;
    uint64_t library_allocations = 0;
    uint64_t x_round_trips = 0;
};

// Everything counted since the process started.
FrameCounts counts_now();
FrameCounts operator-(const FrameCounts &a, const FrameCounts &b);
FrameCounts &operator+=(FrameCounts &a, const FrameCounts &b);
