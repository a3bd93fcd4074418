/* A video output that accepts pictures and displays nothing. */
#ifndef VEKSDL_VOUT_DUMMY_H
#define VEKSDL_VOUT_DUMMY_H

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

SDL_Vout *SDL_VoutDummy_Create(void);

#ifdef __cplusplus
}
#endif

#endif
