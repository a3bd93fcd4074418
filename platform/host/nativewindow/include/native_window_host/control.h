/* SPDX-License-Identifier: Apache-2.0 */
/* Host-only controls of the stand-in native window library, for hosts and
 * tests: make and destroy windows, see what they show, steer SET_FORMAT.
 * Not part of the device interface; the library never includes this.
 *
 * A host window is an X11 window on $DISPLAY (a real display or Xvfb). Its
 * OHNativeWindow handle holds the X11 window id, which is what EGL takes as
 * EGLNativeWindowType on the host. Every function may be called from any
 * thread. */
#ifndef HOST_NATIVE_WINDOW_CONTROL_H
#define HOST_NATIVE_WINDOW_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "native_window/external_window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of OH_NativeWindow_NativeWindowHandleOpt besides 0 and the codes
 * armed with NativeWindowHost_FailSetFormat. */
#define NATIVE_WINDOW_HOST_ERROR_INVALID_ARGUMENTS 40001000 /* not a window of this layer */
#define NATIVE_WINDOW_HOST_ERROR_UNSUPPORTED 50102000       /* operation other than SET_FORMAT */

/* A mapped window of width x height pixels, or null when no display can be
 * opened or the window cannot be made. A visible window is placed on screen,
 * beside the ones made before it; where another window covers it, what is
 * shown there may be lost. A hidden window (visible 0) is placed off screen
 * and keeps everything drawn into it, whatever else happens on the display,
 * so tests in parallel processes can share one display; it needs the
 * Composite extension (Xvfb has it), without which it is placed as a visible
 * one. */
OHNativeWindow *NativeWindowHost_CreateWindow(int width, int height, int visible);
/* Why the calling thread's last NativeWindowHost_CreateWindow returned null
 * ("XOpenDisplay failed (DISPLAY=:1, errno 104 Connection reset by peer)"),
 * or "" after one that succeeded. Valid until the thread's next call. */
const char *NativeWindowHost_CreateFailure(void);
/* Makes the window an ordinary one of the desktop's window manager (which
 * the windows of this layer bypass otherwise): framed with the title, moved
 * and closed as it does that. The window is mapped anew, so call it before
 * anything is drawn on it. 0 on success, -1 for an unknown window. */
int NativeWindowHost_Manage(OHNativeWindow *window, const char *title);
/* 1 once the window manager has asked to close a managed window (its
 * WM_DELETE_WINDOW), else 0. */
int NativeWindowHost_CloseRequested(OHNativeWindow *window);
/* Null and unknown windows are ignored. Nobody may draw on the window any more. */
void NativeWindowHost_DestroyWindow(OHNativeWindow *window);

/* The window as EGL on the host takes it (EGLNativeWindowType). */
static inline uintptr_t NativeWindowHost_EGLWindow(OHNativeWindow *window)
{
    return (uintptr_t)window;
}

/* Number of pictures presented on the window since it was made: one per
 * buffer swap of a window small enough for one X request. 0 for an unknown
 * window. */
unsigned NativeWindowHost_UpdateCount(OHNativeWindow *window);
/* Waits until UpdateCount reaches count, at most timeout_ms milliseconds.
 * 0 when it did, -1 otherwise. */
int NativeWindowHost_WaitForUpdates(OHNativeWindow *window, unsigned count, int timeout_ms);
/* Copies what the window shows into rgba: width x height pixels of 4 bytes
 * (R, G, B, 255), top row first, left to right. size must be at least
 * width x height x 4. 0 on success, -1 otherwise. Wait for the update you
 * mean to see first: the swap reaches the display through another client. */
int NativeWindowHost_ReadPixels(OHNativeWindow *window, uint8_t *rgba, size_t size);

/* While code is not 0, SET_FORMAT on the window returns code and changes
 * nothing; 0 lets it succeed again. */
void NativeWindowHost_FailSetFormat(OHNativeWindow *window, int32_t code);
/* The format of the last successful SET_FORMAT: 0 and *format set, or -1
 * when none succeeded on this window. */
int NativeWindowHost_GetLastFormat(OHNativeWindow *window, int32_t *format);
/* Number of SET_FORMAT calls on the window, failed ones included. */
unsigned NativeWindowHost_SetFormatCount(OHNativeWindow *window);

#ifdef __cplusplus
}
#endif

#endif
