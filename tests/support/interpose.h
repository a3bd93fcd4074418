/* SPDX-License-Identifier: Apache-2.0 */
// Seams for the core runtime tests: the test binary defines a few C library
// and pthread entry points, so the library's calls reach them first. Each one
// passes straight through to the real call until a test arms it.
#pragma once

#include <stdint.h>

namespace interpose {

// Monotonic clock: while set, CLOCK_MONOTONIC reads the fake milliseconds.
void use_fake_clock(bool on);
void set_fake_clock_ms(uint64_t ms);
void advance_fake_clock_ms(uint64_t ms);

// Wall clock: while set, gettimeofday reports the real second with the
// microseconds replaced by usec.
void force_gettimeofday_usec(bool on, long usec = 0);

// The next n timed condition waits return EINTR at once.
void fail_timedwait_with_eintr(int n);

// Scheduling: while set, the policy range reads [min, max], the current
// priority is read as 0 and the last priority applied is recorded.
void fake_sched_range(bool on, int min = 0, int max = 0);
int last_applied_priority();
// Make pthread_getschedparam / pthread_setschedparam fail (once armed).
void fail_getschedparam(bool on);
void fail_setschedparam(bool on);

// The next n pthread_mutex_init / pthread_cond_init calls fail with ENOMEM.
void fail_mutex_init(int n);
void fail_cond_init(int n);

}  // namespace interpose
