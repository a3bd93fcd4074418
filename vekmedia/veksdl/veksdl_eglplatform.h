/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * EGL's types as the library's interface uses them; include this in place
 * of <EGL/egl.h>.
 *
 * The device SDK's EGL header makes EGLNativeWindowType the device's
 * window pointer (struct NativeWindow *, that is OHNativeWindow *) only when
 * OHOS_PLATFORM is defined, and an integer otherwise; the NDK's compiler
 * does not define it. Built for the device (clang's __OHOS__), this header
 * defines it, so a caller hands its window over as it has it. Elsewhere it
 * changes nothing. A consumer that includes <EGL/egl.h> first needs
 * OHOS_PLATFORM defined for the whole target: the installed CMake package
 * (veksdl::veksdl) and veksdl.pc define it; without them it is one line,
 * target_compile_definitions(<target> PRIVATE OHOS_PLATFORM). */
#ifndef VEKSDL_EGLPLATFORM_H
#define VEKSDL_EGLPLATFORM_H

#if defined(__OHOS__) && !defined(OHOS_PLATFORM)
#if defined(__eglplatform_h_)
#error "<EGL/eglplatform.h> came first without OHOS_PLATFORM: define it for the target (target_compile_definitions(<target> PRIVATE OHOS_PLATFORM); the veksdl::veksdl package does), or include the veksdl headers before <EGL/egl.h>"
#endif
#define OHOS_PLATFORM 1
#endif

#include <EGL/egl.h>

#endif
