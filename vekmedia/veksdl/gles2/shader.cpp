// SPDX-License-Identifier: Apache-2.0
/* Creates and compiles one shader object; a failed compile is logged with the
 * driver's info log and leaves no shader object behind. Runs on the thread on
 * which the caller's GL context is current. */
#include <assert.h>

#include "veksdl/gles2/internal.h"

namespace {

constexpr VEK_GLES2_InfoLogReader kShaderInfoLog = {
    glGetShaderiv,
    glGetShaderInfoLog,
    "[GLES2][Shader] empty info\n",
    "[GLES2][Shader] error %s\n",
};

void VEK_GLES2_printShaderInfo(GLuint shader)
{
    gles2_print_info_log(shader, kShaderInfoLog);
}

}  // namespace

extern "C" {

/* The caller owns the returned shader object. */
GLuint VEK_GLES2_loadShader(GLenum shader_type, const char *shader_source)
{
    assert(shader_source);

    GLuint shader = glCreateShader(shader_type);
    VEK_GLES2_checkError("glCreateShader");
    if (!shader)
        return 0;

    glShaderSource(shader, 1, &shader_source, nullptr);
    VEK_GLES2_checkError("glShaderSource");
    glCompileShader(shader);
    VEK_GLES2_checkError("glCompileShader");

    GLint compile_status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compile_status);
    if (compile_status)
        return shader;

    VEK_GLES2_printShaderInfo(shader);
    glDeleteShader(shader);
    return 0;
}

}  // extern "C"
