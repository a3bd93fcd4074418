// SPDX-License-Identifier: Apache-2.0
/* The EGL display context: one native window bound to an EGL display, window
 * surface and OpenGL ES 2 context, drawing pictures through one renderer.
 *
 * Threads: no lock of its own. The native-window output calls display and
 * teardown under its mutex, from the display thread and from whichever thread
 * hands over a new window. VEK_EGL_display makes the context current on entry
 * and releases it from the thread on exit, so between calls it is current
 * nowhere and the next call may come from another thread.
 *
 * Locks, in the one order they are ever taken: the owning output's mutex,
 * then the mutex of the table of display users below (EGL's own locks come
 * after both). The table's mutex is held only around eglInitialize,
 * eglTerminate and its own bookkeeping, never while calling out of this file.
 *
 * Ownership: the object owns its EGL objects and its renderer; the window
 * belongs to the application.
 *
 * Nothing here allocates through new or a standard container, and the
 * table's lock is the library's own mutex rather than std::mutex (whose lock
 * reports a failure by throwing): no C++ exception can reach the C
 * interface. */
#include "veksdl/veksdl_egl.h"

#include <GLES2/gl2.h>
#include <native_window/external_window.h>
#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"
#include "veksdl/veksdl_gles2.h"
#include "veksdl/veksdl_misc.h"
#include "veksdl/veksdl_mutex_internal.h"

struct VEK_EGL_Opaque {
    VEK_GLES2_Renderer *renderer; /* owned; exists only while the object is valid */
};

namespace {

SDL_Class g_class = {"EGL"};

const EGLint kConfigAttribs[] = {
    EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
    EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
    EGL_BLUE_SIZE, 8,
    EGL_GREEN_SIZE, 8,
    EGL_RED_SIZE, 8,
    EGL_NONE,
};

const EGLint kContextAttribs[] = {
    EGL_CONTEXT_CLIENT_VERSION, 2,
    EGL_NONE,
};

/* EGLNativeWindowType is an integer on some platforms (X11 on the host) and
 * a pointer to the platform's NativeWindow on the device. */
OHNativeWindow *to_oh_window(EGLNativeWindowType window)
{
    return reinterpret_cast<OHNativeWindow *>((uintptr_t)window);
}

/* Every output of the process draws through the same default display, and
 * eglTerminate ends it for all of them. The display is therefore initialised
 * once per user and terminated when its last user lets go; a display this
 * count does not know is terminated as before. A process draws through one
 * display or a few, so a small fixed table holds them and nothing is
 * allocated; a display that finds the table full is not counted, which is
 * the behaviour of a display the count does not know. The lock order is
 * stated at the top of this file. */
class DisplayUsers {
public:
    constexpr DisplayUsers() = default;

    EGLBoolean initialize(EGLDisplay display, EGLint *major, EGLint *minor)
    {
        SDL_MutexGuard guard(&mutex_);
        if (!eglInitialize(display, major, minor))
            return EGL_FALSE;
        if (Entry *entry = find_l(display))
            ++entry->users;
        else if (Entry *free_entry = find_l(EGL_NO_DISPLAY))
            *free_entry = Entry{display, 1};
        return EGL_TRUE;
    }

    void terminate(EGLDisplay display)
    {
        SDL_MutexGuard guard(&mutex_);
        Entry *entry = find_l(display);
        if (entry && --entry->users > 0)
            return;
        if (entry)
            *entry = Entry{};
        eglTerminate(display);
    }

private:
    static constexpr int kDisplays = 8;
    struct Entry {
        EGLDisplay display = EGL_NO_DISPLAY;
        int users = 0;
    };

    Entry *find_l(EGLDisplay display)
    {
        for (Entry &entry : entries_)
            if (entry.display == display)
                return &entry;
        return nullptr;
    }

    SDL_mutex mutex_ = {PTHREAD_MUTEX_INITIALIZER};
    Entry entries_[kDisplays];
};

/* Constant-initialised and trivially destructible, so it is there before
 * any output and still there in an exit handler that releases one. */
DisplayUsers g_display_users;
static_assert(std::is_trivially_destructible<DisplayUsers>::value, "no destructor may run at exit");

DisplayUsers &display_users()
{
    return g_display_users;
}

/* What one set-up attempt has made so far. Whatever it still holds when it
 * goes out of scope is released in reverse order of creation: context, then
 * surface, then the display's initialisation. */
class SetupAttempt {
public:
    SetupAttempt() = default;
    SetupAttempt(const SetupAttempt &) = delete;
    SetupAttempt &operator=(const SetupAttempt &) = delete;
    ~SetupAttempt()
    {
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        if (initialized_)
            display_users().terminate(display_);
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    bool initialized_ = false;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;

    /* The object takes over everything; nothing is released here any more. */
    void hand_over(VEK_EGL *egl)
    {
        egl->context = context_;
        egl->surface = surface_;
        egl->display = display_;
        context_ = EGL_NO_CONTEXT;
        surface_ = EGL_NO_SURFACE;
        initialized_ = false;
    }
};

EGLBoolean VEK_EGL_isValid(VEK_EGL *egl)
{
    return egl && egl->window && egl->display && egl->surface && egl->context;
}

/* Steps 3-12 of a set-up for egl->window: display, configuration, buffer
 * format, surface, context, make-current. On failure nothing of the attempt
 * is kept. */
EGLBoolean VEK_EGL_setupWindow(VEK_EGL *egl)
{
    SetupAttempt attempt;
    attempt.display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (attempt.display_ == EGL_NO_DISPLAY) {
        ALOGE("[EGL] eglGetDisplay failed\n");
        return EGL_FALSE;
    }

    EGLint major = 0;
    EGLint minor = 0;
    if (!display_users().initialize(attempt.display_, &major, &minor)) {
        ALOGE("[EGL] eglInitialize failed\n");
        return EGL_FALSE;
    }
    attempt.initialized_ = true;
    ALOGE("[EGL] eglInitialize %d.%d\n", major, minor);

    /* A successful call that matched nothing leaves no configuration to use:
     * treat it as the failure it is. */
    EGLConfig config = nullptr;
    EGLint num_config = 0;
    if (!eglChooseConfig(attempt.display_, kConfigAttribs, &config, 1, &num_config) || num_config < 1) {
        ALOGE("[EGL] eglChooseConfig failed\n");
        return EGL_FALSE;
    }

    EGLint native_visual_id = 0;
    if (!eglGetConfigAttrib(attempt.display_, config, EGL_NATIVE_VISUAL_ID, &native_visual_id)) {
        ALOGE("[EGL] eglGetConfigAttrib() returned error %d", eglGetError());
        return EGL_FALSE;
    }

    ALOGE("[EGL] OH_NativeWindow_NativeWindowHandleOpt(f=%d);", native_visual_id);
    const int32_t code = OH_NativeWindow_NativeWindowHandleOpt(to_oh_window(egl->window), SET_FORMAT, native_visual_id);
    if (code) {
        ALOGE("[EGL] OH_NativeWindow_NativeWindowHandleOpt(format) returned error %d", code);
        return EGL_FALSE;
    }

    attempt.surface_ = eglCreateWindowSurface(attempt.display_, config, egl->window, NULL);
    if (attempt.surface_ == EGL_NO_SURFACE) {
        ALOGE("[EGL] eglCreateWindowSurface failed\n");
        return EGL_FALSE;
    }

    attempt.context_ = eglCreateContext(attempt.display_, config, EGL_NO_CONTEXT, kContextAttribs);
    if (attempt.context_ == EGL_NO_CONTEXT) {
        ALOGE("[EGL] eglCreateContext failed\n");
        return EGL_FALSE;
    }

    if (!eglMakeCurrent(attempt.display_, attempt.surface_, attempt.surface_, attempt.context_)) {
        ALOGE("[EGL] elgMakeCurrent() failed (new)\n");
        return EGL_FALSE;
    }

    VEK_GLES2_Renderer_setupGLES();
    attempt.hand_over(egl);
    return EGL_TRUE;
}

/* Binds the window's context to the calling thread, setting the EGL objects
 * up first when the window is not the one they were made for. */
EGLBoolean VEK_EGL_makeCurrent(VEK_EGL *egl, EGLNativeWindowType window)
{
    if (window == egl->window && VEK_EGL_isValid(egl)) {
        if (!eglMakeCurrent(egl->display, egl->surface, egl->surface, egl->context)) {
            ALOGE("[EGL] elgMakeCurrent() failed (cached)\n");
            return EGL_FALSE;
        }
        return EGL_TRUE;
    }

    VEK_EGL_terminate(egl);
    egl->window = window;
    if (!window)
        return EGL_FALSE;
    return VEK_EGL_setupWindow(egl);
}

EGLint VEK_EGL_querySurface(VEK_EGL *egl, EGLint attribute, const char *failure_format)
{
    EGLint value = 0;
    if (!eglQuerySurface(egl->display, egl->surface, attribute, &value)) {
        ALOGE(failure_format, eglGetError());
        return 0;
    }
    return value;
}

EGLint VEK_EGL_getSurfaceWidth(VEK_EGL *egl)
{
    return VEK_EGL_querySurface(egl, EGL_WIDTH, "[EGL] eglQuerySurface(EGL_WIDTH) returned error %d");
}

EGLint VEK_EGL_getSurfaceHeight(VEK_EGL *egl)
{
    return VEK_EGL_querySurface(egl, EGL_HEIGHT, "[EGL] eglQuerySurface(EGL_HEIGHT) returned error %d");
}

/* The surface keeps the window's size; width and height are the picture's
 * and change nothing. A failed query counts as done with a size of 0. */
EGLBoolean VEK_EGL_setSurfaceSize(VEK_EGL *egl, int width, int height)
{
    (void)width;
    (void)height;
    if (!VEK_EGL_isValid(egl))
        return EGL_FALSE;
    egl->width = VEK_EGL_getSurfaceWidth(egl);
    egl->height = VEK_EGL_getSurfaceHeight(egl);
    return EGL_TRUE;
}

/* With the context current: the renderer's GL objects go with it, or a
 * renderer replaced at every frame would pile them up in the context. */
void drop_renderer(VEK_EGL_Opaque *opaque)
{
    VEK_GLES2_Renderer_reset(opaque->renderer);
    VEK_GLES2_Renderer_freeP(&opaque->renderer);
}

/* Keeps the renderer while the picture format stays; otherwise replaces it
 * and puts the new one to use, which binds its program and textures in this
 * context for the frames that follow. */
EGLBoolean VEK_EGL_prepareRenderer(VEK_EGL *egl, SDL_VoutOverlay *overlay)
{
    assert(egl);
    assert(egl->opaque);
    VEK_EGL_Opaque *opaque = egl->opaque;

    /* isFormat is false for a missing or invalid renderer too. */
    if (!VEK_GLES2_Renderer_isFormat(opaque->renderer, (int)overlay->format)) {
        drop_renderer(opaque);

        opaque->renderer = VEK_GLES2_Renderer_create(overlay);
        if (!opaque->renderer) {
            ALOGE("[EGL] Could not create render.");
            return EGL_FALSE;
        }
        if (!VEK_GLES2_Renderer_use(opaque->renderer)) {
            ALOGE("[EGL] Could not use render.");
            drop_renderer(opaque);
            return EGL_FALSE;
        }
    }

    if (!VEK_EGL_setSurfaceSize(egl, overlay->w, overlay->h)) {
        ALOGE("[EGL] VEK_EGL_setSurfaceSize(%d, %d) failed\n", overlay->w, overlay->h);
        return EGL_FALSE;
    }

    glViewport(0, 0, egl->width, egl->height);
    VEK_GLES2_checkError("glViewport");
    return EGL_TRUE;
}

EGLBoolean VEK_EGL_display_internal(VEK_EGL *egl, EGLNativeWindowType window, SDL_VoutOverlay *overlay)
{
    (void)window;
    if (!VEK_EGL_prepareRenderer(egl, overlay)) {
        ALOGE("[EGL] VEK_EGL_prepareRenderer failed\n");
        return EGL_FALSE;
    }
    if (!VEK_GLES2_Renderer_renderOverlay(egl->opaque->renderer, overlay)) {
        ALOGE("[EGL] VEK_GLES2_render failed\n");
        return EGL_FALSE;
    }
    eglSwapBuffers(egl->display, egl->surface);
    return EGL_TRUE;
}

}  // namespace

extern "C" {

VEK_EGL *VEK_EGL_create(void)
{
    VEK_EGL *egl = (VEK_EGL *)mallocz(sizeof(VEK_EGL));
    if (!egl)
        return NULL;
    VEK_EGL_Opaque *opaque = (VEK_EGL_Opaque *)mallocz(sizeof(VEK_EGL_Opaque));
    if (!opaque) {
        free(egl);
        return NULL;
    }
    egl->opaque = opaque;
    egl->opaque_class = &g_class;
    return egl;
}

void VEK_EGL_free(VEK_EGL *egl)
{
    if (!egl)
        return;
    VEK_EGL_terminate(egl);
    freep(&egl->opaque);
    memset(egl, 0, sizeof(VEK_EGL));
    free(egl);
}

void VEK_EGL_freep(VEK_EGL **egl)
{
    if (!egl || !*egl)
        return;
    VEK_EGL_free(*egl);
    *egl = NULL;
}

/* Releases the renderer and every EGL object. The renderer's GL objects are
 * not deleted one by one: the context is current nowhere here, and they end
 * with it. window, width and height keep their values. */
void VEK_EGL_terminate(VEK_EGL *egl)
{
    if (!VEK_EGL_isValid(egl))
        return;
    if (egl->opaque)
        VEK_GLES2_Renderer_freeP(&egl->opaque->renderer);

    eglMakeCurrent(egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (egl->context)
        eglDestroyContext(egl->display, egl->context);
    if (egl->surface)
        eglDestroySurface(egl->display, egl->surface);
    display_users().terminate(egl->display);
    eglReleaseThread();

    egl->context = EGL_NO_CONTEXT;
    egl->surface = EGL_NO_SURFACE;
    egl->display = EGL_NO_DISPLAY;
}

void VEK_EGL_releaseWindow(VEK_EGL *egl)
{
    if (!egl || !egl->opaque || !egl->opaque->renderer)
        return;
    VEK_EGL_terminate(egl);
}

/* A null picture draws nothing and touches nothing, like a null object. */
EGLBoolean VEK_EGL_display(VEK_EGL *egl, EGLNativeWindowType window, SDL_VoutOverlay *overlay)
{
    if (!egl || !egl->opaque || !overlay)
        return EGL_FALSE;
    if (!VEK_EGL_makeCurrent(egl, window))
        return EGL_FALSE;

    const EGLBoolean result = VEK_EGL_display_internal(egl, window, overlay);

    eglMakeCurrent(egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
    return result;
}

}  // extern "C"
