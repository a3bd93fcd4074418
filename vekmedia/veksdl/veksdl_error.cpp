// SPDX-License-Identifier: Apache-2.0
#include "veksdl/veksdl_error.h"

// Reads no state, so a caller must handle null before printing it.
extern "C" const char *SDL_GetError(void)
{
    return nullptr;
}
