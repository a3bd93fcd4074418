// SPDX-License-Identifier: Apache-2.0
/* 10-bit YUV 4:4:4 in 16-bit little-endian words: each sample becomes one
 * two-byte luminance-alpha texel (low byte in luminance, high byte in alpha),
 * which the shader rebuilds; converted with the matrix and range of each
 * picture's colour. Runs on the thread on which the renderer's context is
 * current. */
#include "veksdl/gles2/internal.h"

namespace {

constexpr VEK_GLES2_Kind kYuv444p10le = {
    .name = "yuv444p10le",
    .id = VEK_GLES2_KIND_YUV444P10LE,
    .fragment_shader = VEK_GLES2_getFragmentShader_yuv444p10le,
    .setup = {.name = "yuv444p10le", .texture_count = 3, .color_conversion = true},
    .bytes_per_texel = 2,
    .chroma_divisor = 1,
    .gl_format = GL_LUMINANCE_ALPHA,
    .gl_type = GL_UNSIGNED_BYTE,
    .check_upload_errors = true,
    .chroma_bytes_per_texel = 0,
    .chroma_gl_format = 0,
};

}  // namespace

extern "C" VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv444p10le(void)
{
    return gles2_kind_create(kYuv444p10le);
}
