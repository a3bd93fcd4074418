/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * The video output that draws on the application's native window through
 * EGL and OpenGL ES 2.
 *
 * Its mutex serialises making pictures, displaying and window changes, so
 * these may come from different threads (the EGL context is current on a
 * thread only inside one display). It draws I420, YV12, I4AL, NV12, NV21
 * (since 1.2.0), RV16, RV24 and RV32 pictures; YUV ones by the matrix and range their fill recorded (see
 * SDL_VoutFillFrameYUVOverlay). A picture of another code is not drawn
 * (result 0) and tears the EGL objects down; for SDL_OVERLAY__AMC they are
 * then made anew. A drawable picture without planes (never filled, or after
 * a refused fill) is refused with -1 and logged, before any EGL call. */
#ifndef VEKSDL_VOUT_OHOS_NATIVEWINDOW_H
#define VEKSDL_VOUT_OHOS_NATIVEWINDOW_H

#include "veksdl/veksdl_eglplatform.h"

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A new output without a window, owned by the caller (SDL_VoutFree, which
 * also tears down its EGL objects); null on failure (nothing left behind).
 * Its pictures are frame-backed (SDL_VoutFFmpeg_CreateOverlay); set their
 * format with SDL_VoutSetOverlayFormat first. Any thread.
 * @return the output, or null on failure */
SDL_Vout *SDL_VoutOhos_CreateForANativeWindow(void);
/** Sets the window to draw on; null for none (displays then return -1). Any
 * thread, any time: waits for a display in progress, and the next display
 * uses the new window. Replacing or removing a window tears its EGL objects
 * down at once, on the calling thread; setting the same window again changes
 * nothing. The output does not own the window: keep it alive while it is
 * set, and set another one or none before destroying it. vout must be an
 * output of SDL_VoutOhos_CreateForANativeWindow: null and other outputs are
 * ignored (another output is logged).
 * @param vout an output of SDL_VoutOhos_CreateForANativeWindow
 * @param native_window the window to draw on, or null for none */
void SDL_VoutOhos_SetNativeWindow(SDL_Vout *vout, EGLNativeWindowType native_window);

#ifdef __cplusplus
}
#endif

#endif
