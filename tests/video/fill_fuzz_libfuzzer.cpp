// SPDX-License-Identifier: Apache-2.0
// libFuzzer's entry for the fill path (clang, -fsanitize=fuzzer).
extern "C" {
#include <libavutil/log.h>
}

#include "video/fill_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fillfuzz::run_one(data, size, fillfuzz::Options{});
    return 0;
}
