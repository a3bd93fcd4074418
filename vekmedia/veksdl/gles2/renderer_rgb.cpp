// SPDX-License-Identifier: Apache-2.0
/* The three packed RGB kinds: one texture sampled through us2_SamplerX, one
 * program text and one set-up; they differ only in bytes per pixel and the GL
 * pixel type. Runs on the thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

constexpr VEK_GLES2_KindSetup kRgbSetup = {"rgb", 1, false};

/* Fields: name, id, fragment shader, set-up, bytes per texel, chroma divisor,
 * GL format, GL type, check upload errors. */
constexpr VEK_GLES2_Kind kRgb565 = {
    "rgb565", VEK_GLES2_KIND_RGB565, VEK_GLES2_getFragmentShader_rgb, kRgbSetup, 2, 1,
    GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false,
};

constexpr VEK_GLES2_Kind kRgb888 = {
    "rgb888", VEK_GLES2_KIND_RGB888, VEK_GLES2_getFragmentShader_rgb, kRgbSetup, 3, 1,
    GL_RGB, GL_UNSIGNED_BYTE, false,
};

constexpr VEK_GLES2_Kind kRgbx8888 = {
    "rgbx8888", VEK_GLES2_KIND_RGBX8888, VEK_GLES2_getFragmentShader_rgb, kRgbSetup, 4, 1,
    GL_RGBA, GL_UNSIGNED_BYTE, false,
};

GLboolean rgb_use(VEK_GLES2_Renderer *renderer)
{
    return gles2_kind_use(renderer, kRgbSetup);
}

GLsizei rgb565_getBufferWidth(VEK_GLES2_Renderer *, SDL_VoutOverlay *overlay)
{
    return gles2_kind_buffer_width(kRgb565, overlay);
}

GLsizei rgb888_getBufferWidth(VEK_GLES2_Renderer *, SDL_VoutOverlay *overlay)
{
    return gles2_kind_buffer_width(kRgb888, overlay);
}

GLsizei rgbx8888_getBufferWidth(VEK_GLES2_Renderer *, SDL_VoutOverlay *overlay)
{
    return gles2_kind_buffer_width(kRgbx8888, overlay);
}

GLboolean rgb565_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    return gles2_kind_upload(kRgb565, renderer, overlay);
}

GLboolean rgb888_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    return gles2_kind_upload(kRgb888, renderer, overlay);
}

GLboolean rgbx8888_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    return gles2_kind_upload(kRgbx8888, renderer, overlay);
}

}  // namespace

extern "C" {

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb565(void)
{
    return gles2_kind_create(kRgb565, {rgb_use, rgb565_getBufferWidth, rgb565_uploadTexture});
}

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb888(void)
{
    return gles2_kind_create(kRgb888, {rgb_use, rgb888_getBufferWidth, rgb888_uploadTexture});
}

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgbx8888(void)
{
    return gles2_kind_create(kRgbx8888, {rgb_use, rgbx8888_getBufferWidth, rgbx8888_uploadTexture});
}

}  // extern "C"
