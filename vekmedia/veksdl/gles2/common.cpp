// SPDX-License-Identifier: Apache-2.0
/* Diagnostics every GL step of the layer calls (drain and log GL errors, log a
 * GL identification string, log an info log) and the orthographic projection.
 * Runs on the thread on which the caller's GL context is current. */
#include <stdlib.h>

#include "veksdl/gles2/internal.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

/* Info logs up to this size (terminator included) are read on the stack. */
constexpr GLuint kStackInfoLogBytes = 32;

/* Room for info_len bytes plus one, or null. A negative length, which no
 * driver reports, counts as a failed allocation. */
char *alloc_info_log(GLint info_len)
{
    if (info_len < 0)
        return nullptr;
    return (char *)malloc((size_t)info_len + 1);
}

/* printf's %s must not be handed null. */
const char *or_null_text(const char *text)
{
    return text ? text : "(null)";
}

}  // namespace

void gles2_print_info_log(GLuint object, const VEK_GLES2_InfoLogReader &reader)
{
    if (!object)
        return;

    GLint info_len = 0;
    reader.get_iv(object, GL_INFO_LOG_LENGTH, &info_len);
    if (info_len == 0) {
        ALOGE("%s", reader.empty_line);
        return;
    }

    char buf_stack[kStackInfoLogBytes];
    char *buf_heap = nullptr;
    char *buf = buf_stack;
    GLsizei buf_len = (GLsizei)kStackInfoLogBytes - 1;
    if ((GLuint)info_len > kStackInfoLogBytes) {
        buf_heap = alloc_info_log(info_len);
        if (buf_heap) {
            buf = buf_heap;
            buf_len = info_len;
        }
    }

    buf[0] = '\0'; /* a driver that writes nothing still leaves a string */
    reader.get_info_log(object, buf_len, nullptr, buf);
    ALOGE(reader.error_line, buf);
    free(buf_heap);
}

extern "C" {

/* A null label still drains and logs the errors, under "(null)". */
void VEK_GLES2_checkError(const char *op)
{
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        ALOGE("[GLES2] after %s() glError (0x%x)\n", or_null_text(op), error);
}

void VEK_GLES2_printString(const char *name, GLenum s)
{
    /* null without a current context or for an unknown selector */
    const GLubyte *v = glGetString(s);
    ALOGE("[GLES2] %s = %s\n", or_null_text(name), or_null_text((const char *)v));
}

void VEK_GLES2_loadOrtho(VEK_GLES_Matrix *matrix, GLfloat left, GLfloat right, GLfloat bottom, GLfloat top,
                         GLfloat near, GLfloat far)
{
    if (!matrix)
        return;
    const GLfloat r_l = right - left;
    const GLfloat t_b = top - bottom;
    const GLfloat f_n = far - near;
    const GLfloat tx = -(right + left) / (right - left);
    const GLfloat ty = -(top + bottom) / (top - bottom);
    const GLfloat tz = -(far + near) / (far - near);

    GLfloat *m = matrix->m;
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m[0] = 2.0f / r_l;
    m[5] = 2.0f / t_b;
    m[10] = -2.0f / f_n;
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    m[15] = 1.0f;
}

}  // extern "C"
