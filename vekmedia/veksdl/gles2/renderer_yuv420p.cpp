// SPDX-License-Identifier: Apache-2.0
/* Planar 8-bit YUV 4:2:0 (I420 and YV12): three luminance textures, Y, U, V,
 * converted with the matrix and range of each picture's colour. The chroma
 * planes have half the columns and half the rows of the luma plane.
 * Runs on the thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

constexpr VEK_GLES2_Kind kYuv420p = {
    .name = "yuv420p",
    .id = VEK_GLES2_KIND_YUV420P,
    .fragment_shader = VEK_GLES2_getFragmentShader_yuv420p,
    .setup = {.name = "yuv420p", .texture_count = 3, .color_conversion = true},
    .bytes_per_texel = 1,
    .chroma_divisor = 2,
    .gl_format = GL_LUMINANCE,
    .gl_type = GL_UNSIGNED_BYTE,
    .check_upload_errors = false,
    .chroma_bytes_per_texel = 0,
    .chroma_gl_format = 0,
};

}  // namespace

extern "C" VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv420p(void)
{
    return gles2_kind_create(kYuv420p);
}
