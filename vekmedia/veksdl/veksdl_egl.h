/** @file
 * Binds one native window to an EGL display, window surface and OpenGL ES 2
 * context, and draws pictures into it.
 *
 * The context is current on a thread only inside VEK_EGL_display, so
 * consecutive calls may come from different threads, one at a time. The
 * object has no lock: its owner serialises every call (the native-window
 * output does so under its mutex and owns its VEK_EGL). Results of type
 * EGLBoolean are EGL_TRUE (1) or EGL_FALSE (0). */
#ifndef VEKSDL_EGL_H
#define VEKSDL_EGL_H

#include "veksdl/veksdl_eglplatform.h"

#include "veksdl/veksdl_class.h"
#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VEK_EGL_Opaque VEK_EGL_Opaque;

typedef struct VEK_EGL {
    SDL_Class *opaque_class;
    VEK_EGL_Opaque *opaque;

    EGLNativeWindowType window;
    EGLDisplay display;
    EGLSurface surface;
    EGLContext context;

    EGLint width;
    EGLint height;
} VEK_EGL;

/** A new context object holding no EGL objects yet, owned by the caller
 * (VEK_EGL_free); null when memory runs out. */
VEK_EGL *VEK_EGL_create(void);
/** Tears down (VEK_EGL_terminate) and frees egl; null is ignored. */
void VEK_EGL_free(VEK_EGL *egl);
/** VEK_EGL_free(*egl), then *egl = null; null egl or *egl is ignored. */
void VEK_EGL_freep(VEK_EGL **egl);
/** Releases the renderer and every EGL object (context, surface, the
 * display's initialisation), with the context current nowhere; the next
 * display sets them up again. Does nothing for null or an object without
 * EGL objects. */
void VEK_EGL_terminate(VEK_EGL *egl);
/** VEK_EGL_terminate, when a renderer exists; otherwise nothing (also for null). */
void VEK_EGL_releaseWindow(VEK_EGL *egl);
/** Draws overlay on window: makes the window's context current on the
 * calling thread (setting up display, surface and context at the first call
 * for a window), reuses or replaces the renderer by the picture's format,
 * draws, swaps buffers and releases the context from the thread again.
 * overlay must have a width and height above 0 and its planes (the
 * native-window output refuses a picture without them before calling).
 * @return EGL_TRUE when the overlay was drawn (the result of the swap is not
 *         looked at); EGL_FALSE on any failure (logged; what a failed set-up
 *         made is released, and the next call tries again), and without any
 *         EGL call for a null egl or overlay. */
EGLBoolean VEK_EGL_display(VEK_EGL *egl, EGLNativeWindowType window, SDL_VoutOverlay *overlay);

#ifdef __cplusplus
}
#endif

#endif
