/* SPDX-License-Identifier: Apache-2.0 */
/* Private to the library (C++ only): a four-character format code as a
 * terminated string, for "%s" in log lines. The code's bytes are taken in
 * memory order, so the letters come out in reading order. */
#ifndef VEKSDL_FOURCC_INTERNAL_H
#define VEKSDL_FOURCC_INTERNAL_H

#include "veksdl/veksdl_stdinc.h"

struct FourccText {
    char text[5];
};

inline FourccText fourcc_text(Uint32 code)
{
    FourccText out = {{(char)(code & 0xff), (char)((code >> 8) & 0xff), (char)((code >> 16) & 0xff),
                       (char)((code >> 24) & 0xff), '\0'}};
    return out;
}

#endif
