// SPDX-License-Identifier: Apache-2.0
/* Semi-planar 8-bit YUV 4:2:0 (NV12 and NV21), as hardware decoders give it:
 * a luminance texture for Y and a luminance-alpha texture at half the
 * columns and rows for the interleaved chroma, drawn as they come with no
 * conversion on the CPU; converted with the matrix and range of each
 * picture's colour. The two orders differ only in their shaders. Runs on the
 * thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

constexpr VEK_GLES2_Kind semiplanar_kind(const char *name, VEK_GLES2_KindId id, const char *(*fragment_shader)(void))
{
    return {
        .name = name,
        .id = id,
        .fragment_shader = fragment_shader,
        .setup = {.name = name, .texture_count = 2, .color_conversion = true},
        .bytes_per_texel = 1,
        .chroma_divisor = 2,
        .gl_format = GL_LUMINANCE,
        .gl_type = GL_UNSIGNED_BYTE,
        .check_upload_errors = false,
        .chroma_bytes_per_texel = 2,
        .chroma_gl_format = GL_LUMINANCE_ALPHA,
    };
}

constexpr VEK_GLES2_Kind kNv12 = semiplanar_kind("nv12", VEK_GLES2_KIND_NV12, VEK_GLES2_getFragmentShader_nv12);
constexpr VEK_GLES2_Kind kNv21 = semiplanar_kind("nv21", VEK_GLES2_KIND_NV21, VEK_GLES2_getFragmentShader_nv21);

}  // namespace

extern "C" VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_nv12(void)
{
    return gles2_kind_create(kNv12);
}

extern "C" VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_nv21(void)
{
    return gles2_kind_create(kNv21);
}
