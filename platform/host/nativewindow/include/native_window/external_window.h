/* SPDX-License-Identifier: Apache-2.0 */
/* Host stand-in for the device's native window interface, as far as the
 * library uses it: giving a window the buffer format of an EGL config. */
#ifndef HOST_NATIVE_WINDOW_EXTERNAL_WINDOW_H
#define HOST_NATIVE_WINDOW_EXTERNAL_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque on both sides. On the host the handle's value is an X11 window id. */
typedef struct NativeWindow OHNativeWindow;

/* Operation codes of OH_NativeWindow_NativeWindowHandleOpt. */
typedef enum NativeWindowOperation {
    SET_FORMAT = 3 /* one int32_t argument: the buffer format */
} NativeWindowOperation;

/* Runs one operation on the window; its arguments follow the code.
 * 0 on success, an error code otherwise. */
int32_t OH_NativeWindow_NativeWindowHandleOpt(OHNativeWindow *window, int code, ...);

#ifdef __cplusplus
}
#endif

#endif
