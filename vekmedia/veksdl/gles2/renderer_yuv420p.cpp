/* Planar 8-bit YUV 4:2:0 (I420 and YV12): three luminance textures, Y, U, V,
 * converted with BT.709. YV12 stores V before U, so its planes 2 and 1 go to
 * textures 1 and 2 and the shader always samples U through us2_SamplerY.
 * Runs on the thread on which the renderer's context is current. */
#include "veksdl/gles2/internal.h"

namespace {

GLboolean yuv420p_use(VEK_GLES2_Renderer *renderer);
GLsizei yuv420p_getBufferWidth(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
GLboolean yuv420p_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);

constexpr VEK_GLES2_Kind kYuv420p = {
    "create render yuv420p\n", /* create_line */
    "[yuv420p] unexpected format %x\n", /* unexpected_format_line */
    VEK_GLES2_getFragmentShader_yuv420p, /* fragment_shader */
    {"use render yuv420p\n", 3, true}, /* setup */
    {{SDL_OVERLAY_I420, {0, 1, 2}}, {SDL_OVERLAY_YV12, {0, 2, 1}}}, /* orders */
    2, /* order_count */
    1, /* bytes_per_texel */
    2, /* chroma_height_divisor */
    GL_LUMINANCE, /* gl_format */
    GL_UNSIGNED_BYTE, /* gl_type */
    false, /* check_upload_errors */
    yuv420p_use, /* use */
    yuv420p_getBufferWidth, /* get_buffer_width */
    yuv420p_uploadTexture, /* upload_texture */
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
    return gles2_kind_create(kYuv420p);
}
