// libFuzzer's entry for the fill path (clang, -fsanitize=fuzzer).
#include "video/fill_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fillfuzz::run_one(data, size, fillfuzz::Options{});
    return 0;
}
