// Seams for the picture tests: the test binary defines a few FFmpeg entry
// points, so the library's calls reach them first. Each passes straight
// through to the real call until a test arms it.
#pragma once

struct SwsContext;

namespace ffseam {

// The n-th av_frame_alloc call from now (1 = the next) returns null.
void fail_frame_alloc_at(int n);
// The next n av_buffer_alloc calls return null.
void fail_buffer_alloc(int n);
int buffer_allocs();  // successful av_buffer_alloc calls since reset()
// The next n sws_getCachedContext calls free the context passed in and
// return null, as a failing real call does.
void fail_sws_context(int n);
int sws_context_calls();
SwsContext *last_sws_context_passed();
// The next n av_frame_ref calls fail with ENOMEM.
void fail_frame_ref(int n);
// Allocations FFmpeg's allocators made for callers outside libavutil (the
// library, swscale) since reset(): av_malloc and its kin, av_frame_alloc and
// av_buffer_alloc. What libavutil allocates for itself (av_frame_ref's
// buffer references) does not pass through them.
int allocations();

void reset();

}  // namespace ffseam
