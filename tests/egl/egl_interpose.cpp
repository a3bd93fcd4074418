// SPDX-License-Identifier: Apache-2.0
#include "egl/egl_interpose.h"

#include <GLES2/gl2.h>

#include <mutex>

#include "support/interpose_util.h"
#include "veksdl/veksdl_gles2.h"

namespace {

// Stands in front of EGL, some GL calls and two renderer functions, so that tests can see the
// calls made and make one fail. A wrapper notes its call or takes an armed failure, then forwards
// to the real function, which a local static looks up on first use. The eglseam functions arm
// failures and read the notes back. This lock guards all the state below; it is not recursive and
// is held for the bookkeeping only, never across a real call.
std::mutex g_lock;
std::vector<eglseam::Record> g_records;
bool g_keep_records = true;
// One slot for each Call, sized by ReleaseThread: that has to stay the last enumerator, or a later
// one would index past the end.
int g_counts[(int)eglseam::Call::ReleaseThread + 1] = {};
// Holds a single failure; arming another replaces it.
eglseam::Failure g_failure = eglseam::Failure::None;
EGLint g_pending_error = 0;
bool g_error_armed = false;
EGLint g_error_code = EGL_BAD_ATTRIBUTE;
// Running totals that reset() leaves alone, so the names of one stretch are the difference of two
// readings.
long g_gl_names = 0;
long g_gl_names_deleted = 0;
// The x, y, width and height of the latest glViewport; empty until the first one.
std::vector<int> g_viewport;

using interpose::real;

// Counts the call even while records are switched off, so a long run can be counted without the
// vector growing.
void record(eglseam::Call call, const void *object = nullptr)
{
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_counts[(int)call];
    if (g_keep_records)
        g_records.push_back(eglseam::Record{call, const_cast<void *>(object)});
}

// True (and disarmed) when the armed failure is this one. A failure that the
// library explains with eglGetError leaves the error code pending.
bool take(eglseam::Failure failure, bool sets_error = false)
{
    // Comparing and disarming under one lock lets only one of several threads take the failure.
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_failure != failure)
        return false;
    g_failure = eglseam::Failure::None;
    if (sets_error) {
        // The code is read when the failure is taken, so set_error() may come before or after
        // fail_next().
        g_pending_error = g_error_code;
        g_error_armed = true;
    }
    return true;
}

}  // namespace

namespace eglseam {

const char *name(Call call)
{
    switch (call) {
    case Call::GetDisplay: return "eglGetDisplay";
    case Call::Initialize: return "eglInitialize";
    case Call::ChooseConfig: return "eglChooseConfig";
    case Call::GetConfigAttrib: return "eglGetConfigAttrib";
    case Call::CreateWindowSurface: return "eglCreateWindowSurface";
    case Call::CreateContext: return "eglCreateContext";
    case Call::MakeCurrentBind: return "eglMakeCurrent(bind)";
    case Call::MakeCurrentRelease: return "eglMakeCurrent(release)";
    case Call::QuerySurface: return "eglQuerySurface";
    case Call::SwapBuffers: return "eglSwapBuffers";
    case Call::DestroyContext: return "eglDestroyContext";
    case Call::DestroySurface: return "eglDestroySurface";
    case Call::Terminate: return "eglTerminate";
    case Call::ReleaseThread: return "eglReleaseThread";
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn about an enumerator that has no case.
    return "?";
}

void reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_records.clear();
    for (int &n : g_counts)
        n = 0;
    g_keep_records = true;
    g_failure = Failure::None;
    g_error_armed = false;
    g_error_code = EGL_BAD_ATTRIBUTE;
}

void fail_next(Failure failure)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_failure = failure;
}

void set_error(EGLint code)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_error_code = code;
}

// Returns a copy, so the caller can walk it while other threads go on recording.
std::vector<Record> records()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_records;
}

std::vector<Call> calls()
{
    std::vector<Call> out;
    // records() takes the lock itself, so it must not be held here; the loop keeps the returned
    // copy alive until it ends.
    for (const Record &r : records())
        out.push_back(r.call);
    return out;
}

int count(Call call)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_counts[(int)call];
}

void keep_records(bool on)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_keep_records = on;
}

long gl_names_made()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_gl_names;
}

long gl_names_deleted()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_gl_names_deleted;
}

std::vector<int> last_viewport()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_viewport;
}

}  // namespace eglseam

using eglseam::Call;
using eglseam::Failure;

extern "C" {

EGLDisplay eglGetDisplay(EGLNativeDisplayType display_id)
{
    // Noted before the failure is looked at, so a refused call is recorded like any other.
    record(Call::GetDisplay);
    if (take(Failure::GetDisplay))
        return EGL_NO_DISPLAY;
    static auto fn = real<EGLDisplay (*)(EGLNativeDisplayType)>("eglGetDisplay");
    return fn(display_id);
}

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint *major, EGLint *minor)
{
    record(Call::Initialize, dpy);
    if (take(Failure::Initialize))
        return EGL_FALSE;
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLint *, EGLint *)>("eglInitialize");
    return fn(dpy, major, minor);
}

EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint config_size,
                           EGLint *num_config)
{
    record(Call::ChooseConfig, dpy);
    if (take(Failure::ChooseConfig))
        return EGL_FALSE;
    // The other way to get no config: the call succeeds and reports zero matches, so a caller has
    // to check the count as well as the result. The take() above leaves this failure armed, as it
    // matches only its own.
    if (take(Failure::ChooseConfigNone)) {
        *num_config = 0;
        return EGL_TRUE;
    }
    static auto fn = real<EGLBoolean (*)(EGLDisplay, const EGLint *, EGLConfig *, EGLint, EGLint *)>("eglChooseConfig");
    return fn(dpy, attrib_list, configs, config_size, num_config);
}

EGLBoolean eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint *value)
{
    record(Call::GetConfigAttrib, dpy);
    // The second argument leaves an error code for the next eglGetError, as a real refusal would.
    if (take(Failure::GetConfigAttrib, true))
        return EGL_FALSE;
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLConfig, EGLint, EGLint *)>("eglGetConfigAttrib");
    return fn(dpy, config, attribute, value);
}

EGLint eglGetError(void)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The planted code is given out once and, as in EGL, reading it clears it; later calls
        // reach the real function. The block ends the lock before that.
        if (g_error_armed) {
            g_error_armed = false;
            return g_pending_error;
        }
    }
    static auto fn = real<EGLint (*)(void)>("eglGetError");
    return fn();
}

EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win, const EGLint *attrib_list)
{
    if (take(Failure::CreateWindowSurface)) {
        record(Call::CreateWindowSurface, EGL_NO_SURFACE);
        return EGL_NO_SURFACE;
    }
    static auto fn =
        real<EGLSurface (*)(EGLDisplay, EGLConfig, EGLNativeWindowType, const EGLint *)>("eglCreateWindowSurface");
    EGLSurface surface = fn(dpy, config, win, attrib_list);
    // Recorded after the call because the handle is not known earlier; a refused creation is
    // recorded with EGL_NO_SURFACE.
    record(Call::CreateWindowSurface, surface);
    return surface;
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list)
{
    if (take(Failure::CreateContext)) {
        record(Call::CreateContext, EGL_NO_CONTEXT);
        return EGL_NO_CONTEXT;
    }
    static auto fn = real<EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint *)>("eglCreateContext");
    EGLContext context = fn(dpy, config, share_context, attrib_list);
    record(Call::CreateContext, context);
    return context;
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx)
{
    // Making no context current is a release and is noted with the display, a bind with its
    // context. Only a bind can be made to fail, so a release passes by and leaves that failure
    // armed.
    if (ctx == EGL_NO_CONTEXT) {
        record(Call::MakeCurrentRelease, dpy);
    } else {
        record(Call::MakeCurrentBind, ctx);
        if (take(Failure::MakeCurrentBind))
            return EGL_FALSE;
    }
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface, EGLContext)>("eglMakeCurrent");
    return fn(dpy, draw, read, ctx);
}

EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint *value)
{
    record(Call::QuerySurface, surface);
    // The attribute is compared first, so a height query does not use up a failure armed for the
    // width.
    if ((attribute == EGL_WIDTH && take(Failure::QueryWidth, true)) ||
        (attribute == EGL_HEIGHT && take(Failure::QueryHeight, true)))
        return EGL_FALSE;
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLint, EGLint *)>("eglQuerySurface");
    return fn(dpy, surface, attribute, value);
}

EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface)
{
    record(Call::SwapBuffers, surface);
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglSwapBuffers");
    return fn(dpy, surface);
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx)
{
    record(Call::DestroyContext, ctx);
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLContext)>("eglDestroyContext");
    return fn(dpy, ctx);
}

EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface)
{
    // The same handle that creation recorded, so a test can match each surface with its end.
    record(Call::DestroySurface, surface);
    static auto fn = real<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglDestroySurface");
    return fn(dpy, surface);
}

EGLBoolean eglTerminate(EGLDisplay dpy)
{
    record(Call::Terminate, dpy);
    static auto fn = real<EGLBoolean (*)(EGLDisplay)>("eglTerminate");
    return fn(dpy);
}

EGLBoolean eglReleaseThread(void)
{
    record(Call::ReleaseThread);
    static auto fn = real<EGLBoolean (*)(void)>("eglReleaseThread");
    return fn();
}

void glGenTextures(GLsizei n, GLuint *textures)
{
    {
        // One call can make many names, so the count goes up by n. The braces release the lock
        // before the real call.
        std::lock_guard<std::mutex> guard(g_lock);
        g_gl_names += n;
    }
    static auto fn = real<void (*)(GLsizei, GLuint *)>("glGenTextures");
    fn(n, textures);
}

GLuint glCreateShader(GLenum type)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ++g_gl_names;
    }
    static auto fn = real<GLuint (*)(GLenum)>("glCreateShader");
    return fn(type);
}

GLuint glCreateProgram(void)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ++g_gl_names;
    }
    static auto fn = real<GLuint (*)(void)>("glCreateProgram");
    return fn();
}

static void count_deleted(long n)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_gl_names_deleted += n;
}

void glDeleteTextures(GLsizei n, const GLuint *textures)
{
    // GL ignores the name 0 on deletion, so it is not counted: for the names 5, 0, 7 the total
    // goes up by 2.
    for (GLsizei i = 0; i < n; ++i)
        count_deleted(textures[i] != 0);
    static auto fn = real<void (*)(GLsizei, const GLuint *)>("glDeleteTextures");
    fn(n, textures);
}

void glDeleteShader(GLuint shader)
{
    count_deleted(shader != 0);
    static auto fn = real<void (*)(GLuint)>("glDeleteShader");
    fn(shader);
}

void glDeleteProgram(GLuint program)
{
    count_deleted(program != 0);
    static auto fn = real<void (*)(GLuint)>("glDeleteProgram");
    fn(program);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_viewport = {x, y, width, height};
    }
    static auto fn = real<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    fn(x, y, width, height);
}

GLboolean VEK_GLES2_Renderer_use(VEK_GLES2_Renderer *renderer)
{
    static auto fn = real<GLboolean (*)(VEK_GLES2_Renderer *)>("VEK_GLES2_Renderer_use");
    // The real function runs first and only its answer is changed, so the renderer's own state is
    // as after a normal use. The failure is used up whatever the real result was.
    const GLboolean result = fn(renderer);
    return take(Failure::RendererUse) ? GL_FALSE : result;
}

GLboolean VEK_GLES2_Renderer_renderOverlay(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    // Here the refusal comes before the real function, so nothing is drawn for this overlay.
    if (take(Failure::RendererRender))
        return GL_FALSE;
    static auto fn = real<GLboolean (*)(VEK_GLES2_Renderer *, SDL_VoutOverlay *)>("VEK_GLES2_Renderer_renderOverlay");
    return fn(renderer, overlay);
}

}  // extern "C"
