/* 10-bit YUV 4:4:4 in 16-bit little-endian words: each sample becomes one
 * two-byte luminance-alpha texel (low byte in luminance, high byte in alpha),
 * which the shader rebuilds; converted with BT.709. Runs on the thread on
 * which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

GLboolean yuv444p10le_use(VEK_GLES2_Renderer *renderer);
GLsizei yuv444p10le_getBufferWidth(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLboolean yuv444p10le_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);

constexpr VEK_GLES2_Kind kYuv444p10le = {
    "create render yuv444p10le\n", /* create_line */
    "[yuv444p10le] unexpected format %x\n", /* unexpected_format_line */
    VEK_GLES2_getFragmentShader_yuv444p10le, /* fragment_shader */
    {"use render yuv444p10le\n", 3, true}, /* setup */
    {{SDL_OVERLAY_I4AL, {0, 1, 2}}, {}}, /* orders */
    1, /* order_count */
    2, /* bytes_per_texel */
    1, /* chroma_height_divisor */
    GL_LUMINANCE_ALPHA, /* gl_format */
    GL_UNSIGNED_BYTE, /* gl_type */
    true, /* check_upload_errors */
    yuv444p10le_use, /* use */
    yuv444p10le_getBufferWidth, /* get_buffer_width */
    yuv444p10le_uploadTexture, /* upload_texture */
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
    return gles2_kind_create(kYuv444p10le);
}
