/* The three packed RGB kinds: one texture sampled through us2_SamplerX, one
 * program text and one set-up; they differ only in bytes per pixel and the GL
 * pixel type. Runs on the thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

GLboolean rgb_use(VEK_GLES2_Renderer *renderer);
GLsizei rgb565_getBufferWidth(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLsizei rgb888_getBufferWidth(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLsizei rgbx8888_getBufferWidth(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLboolean rgb565_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLboolean rgb888_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLboolean rgbx8888_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);

constexpr VEK_GLES2_KindSetup kRgbSetup = {"use render rgb\n", 1, false};

constexpr VEK_GLES2_Kind kRgb565 = {
    "create render rgb565\n", /* create_line */
    "[rgb565] unexpected format %x\n", /* unexpected_format_line */
    VEK_GLES2_getFragmentShader_rgb, /* fragment_shader */
    kRgbSetup, /* setup */
    {{SDL_OVERLAY_RV16, {0, 0, 0}}, {}}, /* orders */
    1, /* order_count */
    2, /* bytes_per_texel */
    1, /* chroma_height_divisor */
    GL_RGB, /* gl_format */
    GL_UNSIGNED_SHORT_5_6_5, /* gl_type */
    false, /* check_upload_errors */
    rgb_use, /* use */
    rgb565_getBufferWidth, /* get_buffer_width */
    rgb565_uploadTexture, /* upload_texture */
};

constexpr VEK_GLES2_Kind kRgb888 = {
    "create render rgb888\n", /* create_line */
    "[rgb888] unexpected format %x\n", /* unexpected_format_line */
    VEK_GLES2_getFragmentShader_rgb, /* fragment_shader */
    kRgbSetup, /* setup */
    {{SDL_OVERLAY_RV24, {0, 0, 0}}, {}}, /* orders */
    1, /* order_count */
    3, /* bytes_per_texel */
    1, /* chroma_height_divisor */
    GL_RGB, /* gl_format */
    GL_UNSIGNED_BYTE, /* gl_type */
    false, /* check_upload_errors */
    rgb_use, /* use */
    rgb888_getBufferWidth, /* get_buffer_width */
    rgb888_uploadTexture, /* upload_texture */
};

constexpr VEK_GLES2_Kind kRgbx8888 = {
    "create render rgbx8888\n", /* create_line */
    "[rgbx8888] unexpected format %x\n", /* unexpected_format_line */
    VEK_GLES2_getFragmentShader_rgb, /* fragment_shader */
    kRgbSetup, /* setup */
    {{SDL_OVERLAY_RV32, {0, 0, 0}}, {}}, /* orders */
    1, /* order_count */
    4, /* bytes_per_texel */
    1, /* chroma_height_divisor */
    GL_RGBA, /* gl_format */
    GL_UNSIGNED_BYTE, /* gl_type */
    false, /* check_upload_errors */
    rgb_use, /* use */
    rgbx8888_getBufferWidth, /* get_buffer_width */
    rgbx8888_uploadTexture, /* upload_texture */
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
