/* SPDX-License-Identifier: Apache-2.0 */
// The fill path under random input: one input is a picture, one to three
// frames of random format, size, row lengths, padding, ownership, tags and
// missing planes, and what is done with each filled picture. Any broken
// invariant aborts, so the sanitizers and libFuzzer see it as a crash.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fillfuzz {

struct Options {
    // Draw every shown picture through the library's GL renderer on the
    // current GL context.
    bool gl = false;
};

void run_one(const uint8_t *data, size_t size, const Options &options);

// What the inputs so far did: fills, fills that showed a picture, of those
// the ones by reference, and conversions compared with swscale.
struct Counts {
    long fills, shown, by_reference, compared;
};
Counts counts();

}  // namespace fillfuzz
