// SPDX-License-Identifier: Apache-2.0
/* The three packed RGB kinds: one texture sampled through us2_SamplerX, one
 * program text and one set-up; they differ only in bytes per pixel and the GL
 * pixel type. Runs on the thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

constexpr VEK_GLES2_KindSetup kRgbSetup = {"rgb", 1, false};

constexpr VEK_GLES2_Kind kRgb565 = {
    .name = "rgb565",
    .id = VEK_GLES2_KIND_RGB565,
    .fragment_shader = VEK_GLES2_getFragmentShader_rgb,
    .setup = kRgbSetup,
    .bytes_per_texel = 2,
    .chroma_divisor = 1,
    .gl_format = GL_RGB,
    .gl_type = GL_UNSIGNED_SHORT_5_6_5,
    .check_upload_errors = false,
    .chroma_bytes_per_texel = 0,
    .chroma_gl_format = 0,
};

constexpr VEK_GLES2_Kind kRgb888 = {
    .name = "rgb888",
    .id = VEK_GLES2_KIND_RGB888,
    .fragment_shader = VEK_GLES2_getFragmentShader_rgb,
    .setup = kRgbSetup,
    .bytes_per_texel = 3,
    .chroma_divisor = 1,
    .gl_format = GL_RGB,
    .gl_type = GL_UNSIGNED_BYTE,
    .check_upload_errors = false,
    .chroma_bytes_per_texel = 0,
    .chroma_gl_format = 0,
};

constexpr VEK_GLES2_Kind kRgbx8888 = {
    .name = "rgbx8888",
    .id = VEK_GLES2_KIND_RGBX8888,
    .fragment_shader = VEK_GLES2_getFragmentShader_rgb,
    .setup = kRgbSetup,
    .bytes_per_texel = 4,
    .chroma_divisor = 1,
    .gl_format = GL_RGBA,
    .gl_type = GL_UNSIGNED_BYTE,
    .check_upload_errors = false,
    .chroma_bytes_per_texel = 0,
    .chroma_gl_format = 0,
};

}  // namespace

extern "C" {

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb565(void)
{
    return gles2_kind_create(kRgb565);
}

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb888(void)
{
    return gles2_kind_create(kRgb888);
}

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgbx8888(void)
{
    return gles2_kind_create(kRgbx8888);
}

}  // extern "C"
