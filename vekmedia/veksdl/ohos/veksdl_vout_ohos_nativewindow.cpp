/* The video output on the application's native window: pictures come from
 * the frame-backed overlay factory and are drawn through the EGL display
 * context, which the output owns.
 *
 * Threads: the output's mutex serialises picture creation (decoding thread),
 * display (display thread) and window changes (any thread, any time), so a
 * window change waits for a frame in progress and the next frame sees the new
 * window. Release and SDL_VoutSetOverlayFormat take no lock: the caller stops
 * every other use first.
 *
 * Ownership: the window is the application's; the output neither acquires
 * nor releases it, so the application keeps it alive while it is set. */
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"
#include "veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.h"
#include "veksdl/veksdl_container.h"
#include "veksdl/veksdl_egl.h"
#include "veksdl/veksdl_misc.h"
#include "veksdl/veksdl_mutex_internal.h"
#include "veksdl/veksdl_vout_formats_internal.h"
#include "veksdl/veksdl_vout_internal.h"

struct SDL_Vout_Opaque {
    EGLNativeWindowType native_window;
    int null_native_window_warned; /* the missing-window line was logged since the last window change */
    int next_buffer_id;
    VSDL_Array overlay_manager;
    VSDL_Array overlay_pool;
    VEK_EGL *egl; /* owned; never null while the output lives */
};

namespace {

constexpr size_t kOverlayArrayCapacity = 32;

SDL_Class g_nativewindow_class = {"ANativeWindow_Vout"};

void release_array(VSDL_Array *array)
{
    VSDL_Array__clear(array);
    freep(&array->elements);
    array->capacity = 0;
}

void func_free_l(SDL_Vout *vout)
{
    if (!vout)
        return;
    if (SDL_Vout_Opaque *opaque = vout->opaque) {
        release_array(&opaque->overlay_pool);
        release_array(&opaque->overlay_manager);
        opaque->native_window = EGLNativeWindowType{};
        VEK_EGL_freep(&opaque->egl);
    }
    SDL_Vout_FreeInternal(vout);
}

SDL_VoutOverlay *func_create_overlay_l(int width, int height, int frame_format, SDL_Vout *vout)
{
    return SDL_VoutFFmpeg_CreateOverlay(width, height, frame_format, vout);
}

SDL_VoutOverlay *func_create_overlay(int width, int height, int frame_format, SDL_Vout *vout)
{
    SDL_MutexGuard guard(vout->mutex);
    return func_create_overlay_l(width, height, frame_format, vout);
}

/* A picture whose fill was refused holds no planes; drawing it would read
 * whatever its stale or null pointers name. */
bool has_planes(const SDL_VoutOverlay *overlay, const VEK_GLES2_Format &format)
{
    if (!overlay->pixels || !overlay->pitches)
        return false;
    for (int i = 0; i < format.plane_count; ++i)
        if (!overlay->pixels[i])
            return false;
    return true;
}

/* -1: refused before drawing; 1: drawn and swapped; 0: offered, not drawn. */
int func_display_overlay_l(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    SDL_Vout_Opaque *opaque = vout->opaque;
    ALOGE("func_display_overlay_l");

    if (!opaque->native_window) {
        if (!opaque->null_native_window_warned) {
            opaque->null_native_window_warned = 1;
            ALOGE("func_display_overlay_l: NULL native_window");
        }
        return -1;
    }
    opaque->null_native_window_warned = 1;

    if (!overlay) {
        ALOGE("func_display_overlay_l: NULL overlay");
        return -1;
    }
    if (overlay->w <= 0 || overlay->h <= 0) {
        ALOGE("func_display_overlay_l: invalid overlay dimensions(%d, %d)", overlay->w, overlay->h);
        return -1;
    }

    if (const VEK_GLES2_Format *format = vek_gles2_format(overlay->format)) {
        if (!has_planes(overlay, *format)) {
            ALOGE("func_display_overlay_l: overlay without planes");
            return -1;
        }
        return VEK_EGL_display(opaque->egl, opaque->native_window, overlay);
    }
    VEK_EGL_terminate(opaque->egl);
    if (overlay->format == SDL_OVERLAY__AMC)
        return VEK_EGL_display(opaque->egl, opaque->native_window, overlay);
    return 0;
}

int func_display_overlay(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    SDL_MutexGuard guard(vout->mutex);
    return func_display_overlay_l(vout, overlay);
}

void SDL_VoutOhos_SetNativeWindow_l(SDL_Vout *vout, EGLNativeWindowType native_window)
{
    SDL_Vout_Opaque *opaque = vout->opaque;
    if (opaque->native_window == native_window)
        return;
    /* The old window's objects go now, on this thread, while it still exists. */
    VEK_EGL_terminate(opaque->egl);
    opaque->native_window = native_window;
    opaque->null_native_window_warned = 0;
}

}  // namespace

extern "C" {

SDL_Vout *SDL_VoutOhos_CreateForANativeWindow(void)
{
    SDL_Vout *vout = SDL_Vout_CreateInternal(sizeof(SDL_Vout_Opaque));
    if (!vout)
        return NULL;
    SDL_Vout_Opaque *opaque = vout->opaque;
    opaque->native_window = EGLNativeWindowType{};

    if (VSDL_Array__init(&opaque->overlay_manager, kOverlayArrayCapacity) ||
        VSDL_Array__init(&opaque->overlay_pool, kOverlayArrayCapacity)) {
        func_free_l(vout);
        return NULL;
    }
    opaque->egl = VEK_EGL_create();
    if (!opaque->egl) {
        func_free_l(vout);
        return NULL;
    }

    vout->opaque_class = &g_nativewindow_class;
    vout->create_overlay = func_create_overlay;
    vout->display_overlay = func_display_overlay;
    vout->free_l = func_free_l;
    return vout;
}

/* A null output does nothing: there is no window to change and no lock to
 * take. Another kind of output has no window field at all: writing one would
 * land past its private record, so it is refused by its class tag. */
void SDL_VoutOhos_SetNativeWindow(SDL_Vout *vout, EGLNativeWindowType native_window)
{
    if (!vout)
        return;
    if (vout->opaque_class != &g_nativewindow_class) {
        ALOGE("SDL_VoutOhos_SetNativeWindow: not a native-window output");
        return;
    }
    SDL_MutexGuard guard(vout->mutex);
    SDL_VoutOhos_SetNativeWindow_l(vout, native_window);
}

}  // extern "C"
