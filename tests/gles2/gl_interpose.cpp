// SPDX-License-Identifier: Apache-2.0
#include "gles2/gl_interpose.h"

#include <dlfcn.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

// Answers a few GL queries from state that a test has armed, and passes the call to the driver
// when nothing is armed. Tests set the state through queue_errors and fake_info_log and drop it
// with disarm; the extern "C" functions at the end read it and shadow the driver's symbols of the
// same names. One mutex guards every read and write of that state.
std::mutex g_lock;
std::deque<GLenum> g_errors;
// -1 means disarmed. 0 is an armed length, so tests of this value compare with < 0.
int g_info_length = -1;
std::vector<GLsizei> g_buffer_sizes;

// 98 characters, so an armed length of up to 99, NUL included, has text behind it.
constexpr char kInfoText[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";

template <typename Fn>
Fn real(const char *name)
{
    // RTLD_NEXT searches the objects after this one, which skips the definitions below; a plain
    // call by name would recurse into them.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool fake_length(GLenum pname, GLint *params)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // A false return leaves *params untouched for the driver to fill.
    if (g_info_length < 0 || pname != GL_INFO_LOG_LENGTH)
        return false;
    *params = g_info_length;
    return true;
}

// Writes what a driver writes: at most buf_size - 1 characters and a NUL.
bool fake_log(GLsizei buf_size, GLsizei *length, GLchar *info_log)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_info_length < 0)
        return false;
    // Recorded before the size check, so a call with a size of zero is seen too.
    g_buffer_sizes.push_back(buf_size);
    if (buf_size <= 0)
        return true;
    // With length 20 and buf_size 8 this is min(7, 19) = 7 characters plus the NUL. Length 0 gives
    // max(-1, 0) = 0, an empty string.
    const int n = std::min<int>(buf_size - 1, std::max(g_info_length - 1, 0));
    memcpy(info_log, kInfoText, (size_t)n);
    info_log[n] = '\0';
    if (length)
        *length = n;
    return true;
}

}  // namespace

namespace glseam {

void queue_errors(std::vector<GLenum> codes)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Replaces codes left over from an earlier call rather than adding to them.
    g_errors.assign(codes.begin(), codes.end());
}

void fake_info_log(int length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_info_length = length;
    g_buffer_sizes.clear();
}

const char *info_log_text() { return kInfoText; }

std::vector<GLsizei> info_log_buffer_sizes()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_buffer_sizes;
}

void disarm()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_errors.clear();
    g_info_length = -1;
    g_buffer_sizes.clear();
}

}  // namespace glseam

extern "C" {

GLenum glGetError(void)
{
    {
        // The inner scope ends the lock before the driver is called.
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_errors.empty()) {
            const GLenum code = g_errors.front();
            g_errors.pop_front();
            return code;
        }
    }
    // Looked up once, on the first call that passes through.
    static auto fn = real<GLenum (*)(void)>("glGetError");
    return fn();
}

void glGetShaderiv(GLuint shader, GLenum pname, GLint *params)
{
    if (fake_length(pname, params))
        return;
    static auto fn = real<void (*)(GLuint, GLenum, GLint *)>("glGetShaderiv");
    fn(shader, pname, params);
}

void glGetProgramiv(GLuint program, GLenum pname, GLint *params)
{
    if (fake_length(pname, params))
        return;
    static auto fn = real<void (*)(GLuint, GLenum, GLint *)>("glGetProgramiv");
    fn(program, pname, params);
}

void glGetShaderInfoLog(GLuint shader, GLsizei buf_size, GLsizei *length, GLchar *info_log)
{
    if (fake_log(buf_size, length, info_log))
        return;
    static auto fn = real<void (*)(GLuint, GLsizei, GLsizei *, GLchar *)>("glGetShaderInfoLog");
    fn(shader, buf_size, length, info_log);
}

void glGetProgramInfoLog(GLuint program, GLsizei buf_size, GLsizei *length, GLchar *info_log)
{
    if (fake_log(buf_size, length, info_log))
        return;
    static auto fn = real<void (*)(GLuint, GLsizei, GLsizei *, GLchar *)>("glGetProgramInfoLog");
    fn(program, buf_size, length, info_log);
}

}  // extern "C"
