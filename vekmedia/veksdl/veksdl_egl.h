/* Binds one native window to an EGL display, window surface and OpenGL ES 2
 * context, and draws pictures into it. The context is current on a thread
 * only inside VEK_EGL_display. No lock: the owning output serialises calls. */
#ifndef VEKSDL_EGL_H
#define VEKSDL_EGL_H

#include <EGL/egl.h>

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

VEK_EGL *VEK_EGL_create(void);
void VEK_EGL_free(VEK_EGL *egl);
void VEK_EGL_freep(VEK_EGL **egl);
void VEK_EGL_terminate(VEK_EGL *egl);
void VEK_EGL_releaseWindow(VEK_EGL *egl);
/* EGL_TRUE when the overlay was drawn and the buffers swapped. */
EGLBoolean VEK_EGL_display(VEK_EGL *egl, EGLNativeWindowType window, SDL_VoutOverlay *overlay);

#ifdef __cplusplus
}
#endif

#endif
