/* The native-window output under surface names. */
#ifndef VEKSDL_VOUT_OHOS_SURFACE_H
#define VEKSDL_VOUT_OHOS_SURFACE_H

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

SDL_Vout *SDL_VoutOhos_CreateForOhosSurface(void);
void SDL_VoutOhos_SetOhosSurface(SDL_Vout *vout, int *native_window);

#ifdef __cplusplus
}
#endif

#endif
