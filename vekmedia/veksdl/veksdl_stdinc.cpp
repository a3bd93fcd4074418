// SPDX-License-Identifier: Apache-2.0
#include "veksdl/veksdl_stdinc.h"

// Answers each lookup without touching its argument, so even a null name is harmless.
extern "C" char *SDL_getenv(const char *)
{
    return nullptr;
}
