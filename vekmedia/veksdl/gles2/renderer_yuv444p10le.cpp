// SPDX-License-Identifier: Apache-2.0
/* 10-bit YUV 4:4:4 in 16-bit little-endian words: each sample becomes one
 * two-byte luminance-alpha texel (low byte in luminance, high byte in alpha),
 * which the shader rebuilds; converted with the matrix and range of each
 * picture's colour. Runs on the thread on which the renderer's context is
 * current. */
#include "veksdl/gles2/internal.h"

namespace {

/* Fields: name, id, fragment shader, set-up {name, textures, colour
 * conversion}, bytes per texel, chroma divisor, GL format, GL type, check
 * upload errors. */
constexpr VEK_GLES2_Kind kYuv444p10le = {
    "yuv444p10le", VEK_GLES2_KIND_YUV444P10LE, VEK_GLES2_getFragmentShader_yuv444p10le, {"yuv444p10le", 3, true},
    2, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, true,
};

GLboolean yuv444p10le_use(VEK_GLES2_Renderer *renderer)
{
    return gles2_kind_use(renderer, kYuv444p10le.setup);
}

GLsizei yuv444p10le_getBufferWidth(VEK_GLES2_Renderer *, SDL_VoutOverlay *overlay)
{
    return gles2_kind_buffer_width(kYuv444p10le, overlay);
}

GLboolean yuv444p10le_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    return gles2_kind_upload(kYuv444p10le, renderer, overlay);
}

}  // namespace

extern "C" VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv444p10le(void)
{
    return gles2_kind_create(kYuv444p10le, {yuv444p10le_use, yuv444p10le_getBufferWidth, yuv444p10le_uploadTexture});
}
