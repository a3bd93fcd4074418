/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Class tag of an implementation: one static instance per implementation
 * ("OpenSLES", "ANativeWindow_Vout", "FFmpegVoutOverlay", "EGL"); the
 * pointer, not the name, identifies it. The library owns the instances. */
#ifndef VEKSDL_CLASS_H
#define VEKSDL_CLASS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Class {
    const char *name;
} SDL_Class;

#ifdef __cplusplus
}
#endif

#endif
