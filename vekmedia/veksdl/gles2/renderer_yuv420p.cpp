// SPDX-License-Identifier: Apache-2.0
/* Planar 8-bit YUV 4:2:0 (I420 and YV12): three luminance textures, Y, U, V,
 * converted with the matrix and range of each picture's colour. The chroma
 * planes have half the columns and half the rows of the luma plane.
 * Runs on the thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

/* Fields: name, id, fragment shader, set-up {name, textures, colour
 * conversion}, bytes per texel, chroma divisor, GL format, GL type, check
 * upload errors. */
constexpr VEK_GLES2_Kind kYuv420p = {
    "yuv420p", VEK_GLES2_KIND_YUV420P, VEK_GLES2_getFragmentShader_yuv420p, {"yuv420p", 3, true}, 1, 2,
    GL_LUMINANCE, GL_UNSIGNED_BYTE, false,
};

GLboolean yuv420p_use(VEK_GLES2_Renderer *renderer)
{
    return gles2_kind_use(renderer, kYuv420p.setup);
}

GLsizei yuv420p_getBufferWidth(VEK_GLES2_Renderer *, SDL_VoutOverlay *overlay)
{
    return gles2_kind_buffer_width(kYuv420p, overlay);
}

GLboolean yuv420p_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    return gles2_kind_upload(kYuv420p, renderer, overlay);
}

}  // namespace

extern "C" VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv420p(void)
{
    return gles2_kind_create(kYuv420p, {yuv420p_use, yuv420p_getBufferWidth, yuv420p_uploadTexture});
}
