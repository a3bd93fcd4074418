/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * The native-window output under surface names: each function behaves
 * exactly as its native-window counterpart. */
#ifndef VEKSDL_VOUT_OHOS_SURFACE_H
#define VEKSDL_VOUT_OHOS_SURFACE_H

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

/** SDL_VoutOhos_CreateForANativeWindow().
 * @return the output, or null on failure */
SDL_Vout *SDL_VoutOhos_CreateForOhosSurface(void);
/** SDL_VoutOhos_SetNativeWindow(vout, native_window): the window pointer,
 * declared as int * here, is passed on unchanged.
 * @param vout an output of SDL_VoutOhos_CreateForOhosSurface
 * @param native_window the native window, or null for none */
void SDL_VoutOhos_SetOhosSurface(SDL_Vout *vout, int *native_window);

#ifdef __cplusplus
}
#endif

#endif
