/* The video output that draws on the application's native window. */
#ifndef VEKSDL_VOUT_OHOS_NATIVEWINDOW_H
#define VEKSDL_VOUT_OHOS_NATIVEWINDOW_H

#include <EGL/egl.h>

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

SDL_Vout *SDL_VoutOhos_CreateForANativeWindow(void);
/* Any thread, any time; null for none. The output does not own the window:
 * keep it alive while it is set. */
void SDL_VoutOhos_SetNativeWindow(SDL_Vout *vout, EGLNativeWindowType native_window);

#ifdef __cplusplus
}
#endif

#endif
