/* SPDX-License-Identifier: Apache-2.0 */
// Seams for the EGL context tests: the test binary defines the EGL entry
// points the library calls (and a few GL and renderer ones), so the library's
// calls reach them first. Each records the call and passes it on to the real
// function unless a test armed a failure for it.
#pragma once

#include <EGL/egl.h>

#include <vector>

namespace eglseam {

enum class Call {
    GetDisplay,
    Initialize,
    ChooseConfig,
    GetConfigAttrib,
    CreateWindowSurface,
    CreateContext,
    MakeCurrentBind,    // eglMakeCurrent with a context
    MakeCurrentRelease, // eglMakeCurrent with EGL_NO_CONTEXT
    QuerySurface,
    SwapBuffers,
    DestroyContext,
    DestroySurface,
    Terminate,
    ReleaseThread,
};
const char *name(Call call);

struct Record {
    Call call;
    void *object; // the surface, context or display the call made or took, if any
};

// What the next matching call does instead of its real work (once).
enum class Failure {
    None,
    GetDisplay,          // returns EGL_NO_DISPLAY
    Initialize,          // returns EGL_FALSE
    ChooseConfig,        // returns EGL_FALSE
    ChooseConfigNone,    // returns EGL_TRUE with no configuration
    GetConfigAttrib,     // returns EGL_FALSE
    CreateWindowSurface, // real surface not made; returns EGL_NO_SURFACE
    CreateContext,       // returns EGL_NO_CONTEXT
    MakeCurrentBind,     // the next eglMakeCurrent with a context returns EGL_FALSE
    QueryWidth,          // the next eglQuerySurface of EGL_WIDTH returns EGL_FALSE
    QueryHeight,         // the same for EGL_HEIGHT
    // The two renderer steps fail only for this binary's own build of the EGL
    // context (VEK_EGL_* called from the test); the library's calls between
    // its own functions never reach the wrappers.
    RendererUse,         // VEK_GLES2_Renderer_use returns 0 (after the real one ran)
    RendererRender,      // VEK_GLES2_Renderer_renderOverlay returns 0 without drawing
};

// Clears the records and any armed failure.
void reset();
void fail_next(Failure failure);
// eglGetError reports this once after an armed failure.
void set_error(EGLint code);
std::vector<Record> records();
std::vector<Call> calls();
// Calls of this kind since the last reset, kept even while records are not.
int count(Call call);
// Records are kept by default; a long run turns them off so that the test's
// own bookkeeping does not grow.
void keep_records(bool on);

// GL names made (textures, shaders, programs) since the process started, and
// the last viewport set.
long gl_names_made();
// GL names (textures, shaders, programs) deleted since the process started.
long gl_names_deleted();
std::vector<int> last_viewport();

}  // namespace eglseam
