/** @file
 * EGL's types as the library's interface uses them; include this in place
 * of <EGL/egl.h>.
 *
 * The device SDK's EGL header makes EGLNativeWindowType the device's
 * window pointer (struct NativeWindow *, that is OHNativeWindow *) only when
 * OHOS_PLATFORM is defined, and an integer otherwise; the NDK's compiler
 * does not define it. Built for the device (clang's __OHOS__), this header
 * defines it, so a caller hands its window over as it has it. Elsewhere it
 * changes nothing. */
#ifndef VEKSDL_EGLPLATFORM_H
#define VEKSDL_EGLPLATFORM_H

#if defined(__OHOS__) && !defined(OHOS_PLATFORM)
#if defined(__eglplatform_h_)
#error "<EGL/eglplatform.h> came first without OHOS_PLATFORM: include the veksdl headers before <EGL/egl.h>, or define OHOS_PLATFORM"
#endif
#define OHOS_PLATFORM 1
#endif

#include <EGL/egl.h>

#endif
