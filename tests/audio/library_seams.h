/* SPDX-License-Identifier: Apache-2.0 */
// Seams for the audio tests that need allocation, thread or lock creation
// to fail inside the library: the test binary defines these entry points,
// and a call is failed only when it comes from libveksdl.so and the test
// has armed it. Everything else passes straight through.
#pragma once

namespace library_seams {

// Allocation seams replace the C library's allocator, which a sanitizer's
// own allocator must not share; they exist only without one.
bool allocation_seams_available();

// Counting the library's calls from now on (1 is the next), call nth fails.
void fail_allocation(int nth);     // malloc / calloc
void fail_thread_create(int nth);  // pthread_create
void fail_mutex_init(int nth);     // pthread_mutex_init
void fail_cond_init(int nth);      // pthread_cond_init
void disarm();

}  // namespace library_seams
