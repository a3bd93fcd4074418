// SPDX-License-Identifier: Apache-2.0
// Interposers for the display benchmark. The binary exports them (ENABLE_EXPORTS),
// so the library's, the EGL driver's and Xlib's calls reach them before the
// real entry points, which each forwards to.
#include "gles2/counters.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <xcb/xcb.h>

#include <atomic>
#include <new>

/* The sanitizers bring allocators of their own: there the heap is not
 * interposed and the allocation counters stay 0. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_BENCH_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_BENCH_COUNT_HEAP 0
#endif
#endif
#ifndef VEK_BENCH_COUNT_HEAP
// Reached with the macro still undefined when the compiler has `__has_feature` but neither
// sanitizer is on, or when there is no sign of a sanitizer at all: both cases interpose the heap.
#define VEK_BENCH_COUNT_HEAP 1
#endif

namespace {

// Running totals for the whole process, raised from whichever thread makes the call and never set
// back to zero, so a measurement is the difference of two snapshots. They are
// constant-initialized, which lets malloc count before any static constructor has run.
std::atomic<uint64_t> g_gl_calls{0};
std::atomic<uint64_t> g_egl_calls{0};
std::atomic<uint64_t> g_upload_bytes{0};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_library_allocations{0};
std::atomic<uint64_t> g_x_round_trips{0};

// RTLD_NEXT starts the search after the object that holds this code. A plain lookup by name could
// find the interposer itself, which would then call itself without end.
template <typename Fn>
Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

/* ---- heap ---- */
#if VEK_BENCH_COUNT_HEAP

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

// Null until resolve_heap has run. The null test in each heap function is what triggers the
// lookup, so these must not depend on a constructor.
MallocFn g_malloc;
CallocFn g_calloc;
ReallocFn g_realloc;
FreeFn g_free;
// True while dlsym runs inside resolve_heap. A malloc or calloc that arrives then, with its own
// pointer still null, takes a boot block instead of starting the lookup again.
std::atomic<bool> g_resolving{false};

// dlsym may allocate while the real calls are looked up: those few blocks
// come from here and are never freed.
alignas(16) char g_boot[8192];
// Offset of the first unused byte of g_boot. It only grows.
std::atomic<size_t> g_boot_used{0};

// A bump allocator: sizes round up to 16 to keep each block aligned, so 20 bytes take 32. The
// atomic add gives every caller a range of its own. A request that does not fit returns null but
// still moves the offset on.
void *boot_alloc(size_t size)
{
    const size_t rounded = (size + 15) & ~(size_t)15;
    const size_t at = g_boot_used.fetch_add(rounded);
    return at + rounded <= sizeof(g_boot) ? g_boot + at : nullptr;
}

// Boot blocks are unknown to the real allocator, so free and realloc must test for them before
// forwarding a pointer.
bool is_boot(const void *p)
{
    return p >= g_boot && p < g_boot + sizeof(g_boot);
}

// Each pointer is in use as soon as it is stored: a calloc made by dlsym during the later lookups
// already goes to the real one, while a malloc before its own pointer is set still takes a boot
// block.
void resolve_heap()
{
    g_resolving = true;
    g_calloc = next<CallocFn>("calloc");
    g_malloc = next<MallocFn>("malloc");
    g_realloc = next<ReallocFn>("realloc");
    g_free = next<FreeFn>("free");
    g_resolving = false;
}

// The library's code segments, found once.
struct Range {
    // Half open: `end` is the first address past the segment. The default 0, 0 is empty and
    // matches no address, so unused entries need no count beside them.
    uintptr_t begin = 0, end = 0;
};
// Written only by the thread that moves g_library_state from 0 to 1, and read only once the state
// is 2, so the array needs no lock.
Range g_library[4];
std::atomic<int> g_library_state{0};  // 0 unknown, 1 looking, 2 known

// Called by dl_iterate_phdr for each loaded object: returning 0 moves on to the next, 1 ends the
// walk at the first path that contains the name.
int find_library(dl_phdr_info *info, size_t, void *)
{
    if (!info->dlpi_name || !strstr(info->dlpi_name, "libveksdl"))
        return 0;
    int n = 0;
    for (int i = 0; i < info->dlpi_phnum && n < 4; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        // Only executable segments matter, since the addresses compared are return addresses.
        // p_vaddr is relative to the load address: loaded at 0x70000000 with p_vaddr 0x1000 and
        // p_memsz 0x2000, the range is 0x70001000 up to 0x70003000.
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X))
            g_library[n++] = {info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
    }
    return 1;
}

bool from_library(const void *caller)
{
    int state = g_library_state.load();
    // One thread wins the exchange and searches. An allocation made meanwhile, by another thread
    // or by the search itself, sees state 1 and returns false below, so it neither waits nor
    // recurses and enters only the overall total.
    if (state == 0 && g_library_state.compare_exchange_strong(state, 1)) {
        dl_iterate_phdr(find_library, nullptr);
        // Set even if the library was not found: the ranges then stay empty and the search is not
        // repeated.
        g_library_state = 2;
    }
    if (g_library_state.load() != 2)
        return false;
    const uintptr_t at = (uintptr_t)caller;
    for (const Range &r : g_library)
        if (at >= r.begin && at < r.end)
            return true;
    return false;
}

// `caller` must be the return address of the exported heap function, which lies in the code that
// asked for the memory.
void count_allocation(const void *caller)
{
    ++g_allocations;
    if (from_library(caller))
        ++g_library_allocations;
}
#endif

/* ---- GL ---- */

int bytes_per_texel(GLenum format, GLenum type)
{
    // The packed type settles the size whatever the format: GL_RGB is 3 bytes as unsigned bytes
    // but 2 as 5_6_5.
    if (type == GL_UNSIGNED_SHORT_5_6_5)
        return 2;
    switch (format) {
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    default:
        return 4;
    }
}

}  // namespace

// Each counter is loaded on its own, so while other threads are running the fields may belong to
// slightly different moments.
FrameCounts counts_now()
{
    FrameCounts c;
    c.gl_calls = g_gl_calls;
    c.egl_calls = g_egl_calls;
    c.upload_bytes = g_upload_bytes;
    c.allocations = g_allocations;
    c.library_allocations = g_library_allocations;
    c.x_round_trips = g_x_round_trips;
    return c;
}

// `a` is the later snapshot: 130 GL calls now less 100 before gives 30 for the span between.
FrameCounts operator-(const FrameCounts &a, const FrameCounts &b)
{
    FrameCounts c;
    c.gl_calls = a.gl_calls - b.gl_calls;
    c.egl_calls = a.egl_calls - b.egl_calls;
    c.upload_bytes = a.upload_bytes - b.upload_bytes;
    c.allocations = a.allocations - b.allocations;
    c.library_allocations = a.library_allocations - b.library_allocations;
    c.x_round_trips = a.x_round_trips - b.x_round_trips;
    return c;
}

FrameCounts &operator+=(FrameCounts &a, const FrameCounts &b)
{
    a.gl_calls += b.gl_calls;
    a.egl_calls += b.egl_calls;
    a.upload_bytes += b.upload_bytes;
    a.allocations += b.allocations;
    a.library_allocations += b.library_allocations;
    a.x_round_trips += b.x_round_trips;
    return a;
}

#if VEK_BENCH_COUNT_HEAP
extern "C" {

void *malloc(size_t size)
{
    if (!g_malloc) {
        // Boot blocks are handed out before count_allocation, so they appear in no counter.
        if (g_resolving)
            return boot_alloc(size);
        resolve_heap();
    }
    // Taken here and not in a helper, where level 0 would be an address in this binary.
    count_allocation(__builtin_return_address(0));
    return g_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    if (!g_calloc) {
        if (g_resolving)
            return boot_alloc(n * size); /* static storage: already zero */
        resolve_heap();
    }
    count_allocation(__builtin_return_address(0));
    return g_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    if (!g_realloc)
        resolve_heap();
    // Every realloc counts as one allocation, even if the block can grow in place.
    count_allocation(__builtin_return_address(0));
    if (is_boot(p)) {
        // Calls the real malloc directly, as this request has already been counted. The boot block
        // left behind is simply abandoned.
        void *moved = g_malloc(size);
        if (moved)
            memcpy(moved, p, size); /* the boot block is at least as long as what is read */
        return moved;
    }
    return g_realloc(p, size);
}

void free(void *p)
{
    if (!p || is_boot(p))
        return;
    if (!g_free)
        resolve_heap();
    g_free(p);
}

}  // extern "C"

namespace {

// Counted for the caller of operator new, whose address tells the library's
// own allocations apart.
void *counted_new(size_t size, const void *caller)
{
    // Counting here and then calling g_malloc keeps it to one count per `new`. Going through the
    // interposed malloc would count twice, the second time with this function as the caller.
    count_allocation(caller);
    if (!g_malloc)
        resolve_heap();
    // malloc(0) may return null, but operator new has to return a distinct pointer for size 0,
    // hence the 1.
    if (void *p = g_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(size_t size)
{
    return counted_new(size, __builtin_return_address(0));
}

void *operator new[](size_t size)
{
    return counted_new(size, __builtin_return_address(0));
}

// Memory from operator new comes from the real malloc, so the interposed free above can release
// it. The other forms do the same, and the sized ones ignore the size.
void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete[](void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    free(p);
}
#endif

/* ---- GL and EGL entry points: counted, then forwarded ---- */

#define VEK_COUNTED(counter, ret, name, params, args)                   \
    extern "C" ret name params                                          \
    {                                                                   \
        ++counter;                                                      \
        static const auto real = next<ret(*) params>(#name);            \
        return real args;                                               \
    }
// `VEK_GL(void, glClear, (GLbitfield m), (m))` defines an exported glClear that raises g_gl_calls,
// looks up the next "glClear" on its first call only, and returns real(m).
#define VEK_GL(ret, name, params, args) VEK_COUNTED(g_gl_calls, ret, name, params, args)
#define VEK_EGL(ret, name, params, args) VEK_COUNTED(g_egl_calls, ret, name, params, args)

// Only the functions listed are counted; a GL call without an entry goes straight to the driver.
// `args` must repeat the names in `params` in the same order. The two texture uploads are written
// out below because they also count bytes.
VEK_GL(void, glActiveTexture, (GLenum t), (t))
VEK_GL(void, glAttachShader, (GLuint p, GLuint s), (p, s))
VEK_GL(void, glBindTexture, (GLenum t, GLuint n), (t, n))
VEK_GL(void, glClear, (GLbitfield m), (m))
VEK_GL(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
VEK_GL(void, glCompileShader, (GLuint s), (s))
VEK_GL(GLuint, glCreateProgram, (void), ())
VEK_GL(GLuint, glCreateShader, (GLenum t), (t))
VEK_GL(void, glCullFace, (GLenum m), (m))
VEK_GL(void, glDeleteProgram, (GLuint p), (p))
VEK_GL(void, glDeleteShader, (GLuint s), (s))
VEK_GL(void, glDeleteTextures, (GLsizei n, const GLuint *t), (n, t))
VEK_GL(void, glDisable, (GLenum c), (c))
VEK_GL(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
VEK_GL(void, glEnable, (GLenum c), (c))
VEK_GL(void, glEnableVertexAttribArray, (GLuint i), (i))
VEK_GL(void, glGenTextures, (GLsizei n, GLuint *t), (n, t))
VEK_GL(GLint, glGetAttribLocation, (GLuint p, const GLchar *n), (p, n))
VEK_GL(GLenum, glGetError, (void), ())
VEK_GL(void, glGetProgramInfoLog, (GLuint p, GLsizei b, GLsizei *l, GLchar *i), (p, b, l, i))
VEK_GL(void, glGetProgramiv, (GLuint p, GLenum n, GLint *v), (p, n, v))
VEK_GL(void, glGetShaderInfoLog, (GLuint s, GLsizei b, GLsizei *l, GLchar *i), (s, b, l, i))
VEK_GL(void, glGetShaderiv, (GLuint s, GLenum n, GLint *v), (s, n, v))
VEK_GL(const GLubyte *, glGetString, (GLenum n), (n))
VEK_GL(GLint, glGetUniformLocation, (GLuint p, const GLchar *n), (p, n))
VEK_GL(void, glLinkProgram, (GLuint p), (p))
VEK_GL(void, glPixelStorei, (GLenum n, GLint v), (n, v))
VEK_GL(void, glShaderSource, (GLuint s, GLsizei c, const GLchar *const *t, const GLint *l), (s, c, t, l))
VEK_GL(void, glTexParameterf, (GLenum t, GLenum n, GLfloat v), (t, n, v))
VEK_GL(void, glTexParameteri, (GLenum t, GLenum n, GLint v), (t, n, v))
VEK_GL(void, glUniform1i, (GLint l, GLint v), (l, v))
VEK_GL(void, glUniform3fv, (GLint l, GLsizei c, const GLfloat *v), (l, c, v))
VEK_GL(void, glUniform4fv, (GLint l, GLsizei c, const GLfloat *v), (l, c, v))
VEK_GL(void, glUniformMatrix3fv, (GLint l, GLsizei c, GLboolean t, const GLfloat *v), (l, c, t, v))
VEK_GL(void, glUniformMatrix4fv, (GLint l, GLsizei c, GLboolean t, const GLfloat *v), (l, c, t, v))
VEK_GL(void, glUseProgram, (GLuint p), (p))
VEK_GL(void, glVertexAttribPointer, (GLuint i, GLint s, GLenum t, GLboolean n, GLsizei st, const void *p),
       (i, s, t, n, st, p))
VEK_GL(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                             GLenum format, GLenum type, const void *pixels)
{
    ++g_gl_calls;
    // Null pixels only reserve storage, so no bytes are added. Otherwise a 1920x1080 GL_LUMINANCE
    // image of unsigned bytes adds 2,073,600. The factors are widened first so that the product is
    // computed in 64 bits.
    if (pixels)
        g_upload_bytes += (uint64_t)w * (uint64_t)h * (uint64_t)bytes_per_texel(format, type);
    static const auto real = next<decltype(&glTexImage2D)>("glTexImage2D");
    real(target, level, internal, w, h, border, format, type, pixels);
}

extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                GLenum type, const void *pixels)
{
    ++g_gl_calls;
    // Only the updated rectangle counts, not the whole texture: 640x360 in GL_LUMINANCE_ALPHA adds
    // 460,800 bytes. Row padding is left out.
    g_upload_bytes += (uint64_t)w * (uint64_t)h * (uint64_t)bytes_per_texel(format, type);
    static const auto real = next<decltype(&glTexSubImage2D)>("glTexSubImage2D");
    real(target, level, x, y, w, h, format, type, pixels);
}

VEK_EGL(EGLBoolean, eglMakeCurrent, (EGLDisplay d, EGLSurface r, EGLSurface w, EGLContext c), (d, r, w, c))
VEK_EGL(EGLBoolean, eglSwapBuffers, (EGLDisplay d, EGLSurface s), (d, s))
VEK_EGL(EGLBoolean, eglQuerySurface, (EGLDisplay d, EGLSurface s, EGLint a, EGLint *v), (d, s, a, v))
VEK_EGL(EGLBoolean, eglReleaseThread, (void), ())

/* ---- X round trips ---- */

extern "C" void *xcb_wait_for_reply(xcb_connection_t *c, unsigned int request, xcb_generic_error_t **e)
{
    // Counted per call, even if the reply has already arrived and the call returns without
    // blocking.
    ++g_x_round_trips;
    static const auto real = next<decltype(&xcb_wait_for_reply)>("xcb_wait_for_reply");
    return real(c, request, e);
}

extern "C" void *xcb_wait_for_reply64(xcb_connection_t *c, uint64_t request, xcb_generic_error_t **e)
{
    // A separate symbol that takes the full 64-bit sequence number; without its own interposer,
    // waits made through it would go uncounted.
    ++g_x_round_trips;
    static const auto real = next<decltype(&xcb_wait_for_reply64)>("xcb_wait_for_reply64");
    return real(c, request, e);
}

extern "C" xcb_generic_error_t *xcb_request_check(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    // Checking a request that has no reply can also make xcb sync with the server, so it counts as
    // a round trip.
    ++g_x_round_trips;
    static const auto real = next<decltype(&xcb_request_check)>("xcb_request_check");
    return real(c, cookie);
}
