/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * A video output that accepts pictures and displays nothing. */
#ifndef VEKSDL_VOUT_DUMMY_H
#define VEKSDL_VOUT_DUMMY_H

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A new output for players that decode without a screen, owned by the
 * caller (SDL_VoutFree); null when memory runs out. Any thread. It makes no
 * pictures (SDL_Vout_CreateOverlay gives null: make them with
 * SDL_VoutFFmpeg_CreateOverlay), and its display takes any picture, reads
 * nothing of it and returns 0.
 * @return the output, or null */
SDL_Vout *SDL_VoutDummy_Create(void);

#ifdef __cplusplus
}
#endif

#endif
