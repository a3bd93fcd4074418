// SPDX-License-Identifier: Apache-2.0
/* The native-window output under surface names, for callers that hold the
 * window as an int pointer. */
#include "veksdl/ohos/veksdl_vout_ohos_surface.h"

#include <stdint.h>

#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"

extern "C" {

SDL_Vout *SDL_VoutOhos_CreateForOhosSurface(void)
{
    return SDL_VoutOhos_CreateForANativeWindow();
}

/* The pointer is passed on unchanged. EGLNativeWindowType is a pointer on
 * the device and an integer on some hosts, hence the way through uintptr_t. */
void SDL_VoutOhos_SetOhosSurface(SDL_Vout *vout, int *native_window)
{
    SDL_VoutOhos_SetNativeWindow(vout, (EGLNativeWindowType)reinterpret_cast<uintptr_t>(native_window));
}

}  // extern "C"
