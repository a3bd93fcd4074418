// SPDX-License-Identifier: Apache-2.0
#include "support/gl_context.h"
#include "support/x_display.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <stdio.h>
#include <string.h>

namespace {

// The client extension string is one space-separated list, so a plain substring hit is not enough:
// a name may also be the beginning of a longer one.
bool client_has_extension(const char *name)
{
    const char *extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // EGL returns null here when it has no client extensions to report; that counts as the
    // extension being absent.
    if (!extensions)
        return false;
    const size_t len = strlen(name);
    // A hit counts only between list boundaries. Looking for "EGL_EXT_platform" in
    // "EGL_EXT_platform_base" matches at the start, but the next character is '_', so the search
    // goes on behind it.
    for (const char *p = strstr(extensions, name); p; p = strstr(p + len, name))
        if ((p == extensions || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0'))
            return true;
    return false;
}

EGLDisplay open_display()
{
    EGLDisplay display = EGL_NO_DISPLAY;
    if (client_has_extension("EGL_MESA_platform_surfaceless")) {
        auto get_platform_display =
            (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
        if (get_platform_display)
            display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    // A display that cannot be initialised is turned into EGL_NO_DISPLAY, which leaves callers a
    // single value to test.
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
        display = EGL_NO_DISPLAY;
    return display;
}

// Initialised at first use, never terminated: the driver lives as long as the
// process.
EGLDisplay shared_display()
{
    // The static is set once even when threads race for it, and a failed opening is kept too:
    // later contexts get the same EGL_NO_DISPLAY without another attempt.
    static const EGLDisplay display = open_display();
    return display;
}

}  // namespace

// Stops at the first step that fails, with ok_ false and the handles made so far stored for the
// destructor.
GlContext::GlContext(int width, int height) : width_(width), height_(height)
{
    EGLDisplay display = shared_display();
    if (display == EGL_NO_DISPLAY) {
        fail("opening the EGL display");
        return;
    }
    display_ = display;

    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                     EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // The call also succeeds when no config matches, so the count has to be checked as well.
    if (!eglChooseConfig(display, config_attribs, &config, 1, &configs) || configs < 1) {
        fail("eglChooseConfig");
        return;
    }

    const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display, config, surface_attribs);
    if (surface_ == EGL_NO_SURFACE) {
        fail("eglCreatePbufferSurface");
        return;
    }

    // eglCreateContext makes a context for the API bound on the calling thread, so the binding has
    // to come first.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        fail("eglBindAPI");
        return;
    }
    const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context_ == EGL_NO_CONTEXT) {
        fail("eglCreateContext");
        return;
    }

    if (!eglMakeCurrent(display, surface_, surface_, context_)) {
        fail("eglMakeCurrent");
        return;
    }
    glViewport(0, 0, width, height);
    ok_ = true;
}

GlContext::~GlContext()
{
    if (!display_)
        return;
    // EGL puts off destroying a context or surface that is still current, hence the unbinding
    // first. The display is shared and stays open.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_)
        eglDestroyContext(display_, context_);
    if (surface_)
        eglDestroySurface(display_, surface_);
}

void GlContext::fail(const char *step)
{
    char text[96];
    // eglGetError() reports the thread's latest EGL call and resets the code, so it is read before
    // anything else here can call EGL.
    snprintf(text, sizeof(text), "%s failed (EGL error 0x%x)", step, (unsigned)eglGetError());
    error_ = text;
    // Without Mesa's surfaceless platform the display is the X server's.
    if (!x_display_problem().empty())
        error_ += "; " + x_display_problem();
    ok_ = false;
}

std::vector<Rgba> GlContext::read_all() const
{
    std::vector<Rgba> bottom_up((size_t)width_ * height_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());

    std::vector<Rgba> top_down(bottom_up.size());
    // Row y comes from row height_ - 1 - y: with a height of 32, the top row 0 is read from GL row
    // 31.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            top_down[(size_t)y * width_ + x] = bottom_up[(size_t)(height_ - 1 - y) * width_ + x];
    return top_down;
}

Rgba GlContext::pixel(int x, int y) const
{
    Rgba out{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
    return out;
}

// The handles are kept, so make_current() can bind the same context again, on this thread or
// another.
void GlContext::release()
{
    if (display_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GlContext::make_current()
{
    // Does nothing when the constructor stopped before all three handles existed.
    if (display_ && surface_ && context_)
        eglMakeCurrent(display_, surface_, surface_, context_);
}
