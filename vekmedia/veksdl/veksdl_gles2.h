/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * The OpenGL ES 2 layer: renderers that draw one picture as a textured quad,
 * shader texts, colour matrices and GL diagnostics.
 *
 * Every function that issues GL commands needs the GL context in which the
 * renderer was made current on the calling thread; calls may come from
 * different threads one at a time (VEK_EGL_display makes the context current
 * for each frame). Nothing here locks. GLboolean results are 1 for success
 * or true, 0 otherwise. A renderer is owned by whoever created it and freed
 * with VEK_GLES2_Renderer_freeP; its GL objects belong to its context. */
#ifndef VEKSDL_GLES2_H
#define VEKSDL_GLES2_H

#include <GLES2/gl2.h>

#include "veksdl/veksdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEK_GLES2_GRAVITY_STRETCH 0
#define VEK_GLES2_GRAVITY_FIT 1
#define VEK_GLES2_GRAVITY_FILL 2

/* 4x4, column-major; elements 12, 13, 14 are the translation. */
typedef struct VEK_GLES_Matrix {
    GLfloat m[16];
} VEK_GLES_Matrix;

typedef struct VEK_GLES2_Renderer_Opaque VEK_GLES2_Renderer_Opaque;
typedef struct VEK_GLES2_Renderer VEK_GLES2_Renderer;

/* The attribute arrays point into texcoords and vertices: the record must not
 * move while it is in use. */
struct VEK_GLES2_Renderer {
    VEK_GLES2_Renderer_Opaque *opaque;

    GLuint program;

    GLuint vertex_shader;
    GLuint fragment_shader;
    GLuint plane_textures[3];

    GLuint av4_position;
    GLuint av2_texcoord;
    GLuint um4_mvp;

    GLuint us2_sampler[3];
    GLuint um3_color_conversion;

    GLboolean (*func_use)(VEK_GLES2_Renderer *renderer);
    GLsizei (*func_getBufferWidth)(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
    GLboolean (*func_uploadTexture)(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
    void (*func_destroy)(VEK_GLES2_Renderer *renderer);

    GLsizei buffer_width;
    GLsizei visible_width;

    GLfloat texcoords[8];
    GLfloat vertices[8];
    int vertices_changed;

    int format;
    int gravity;
    GLsizei layer_width;
    GLsizei layer_height;
    int frame_width;
    int frame_height;
    int frame_sar_num;
    int frame_sar_den;

    GLsizei last_buffer_width;
};

/* Renderer core */
/** A renderer record with a program linked from the default vertex shader
 * and fragment_shader_source (not null: the process ends otherwise); the
 * renderer kinds fill their uniforms and slots after it. Context current.
 * @param fragment_shader_source the fragment shader text; null is a programming error (the process
 *                               ends)
 * @return the renderer, owned by the caller, or null when memory runs out
 *         or a shader does not compile or link (logged). */
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_base(const char *fragment_shader_source);
/** Deletes the renderer's shaders, program and textures in the current
 * context; the record stays. Null is ignored.
 * @param renderer the renderer, or null */
void VEK_GLES2_Renderer_reset(VEK_GLES2_Renderer *renderer);
/** Frees the record without GL calls (its GL objects go with the context or
 * with VEK_GLES2_Renderer_reset first). Null is ignored. Any thread.
 * @param renderer the renderer to free, or null */
void VEK_GLES2_Renderer_free(VEK_GLES2_Renderer *renderer);
/** VEK_GLES2_Renderer_free(*renderer), then *renderer = null; null renderer
 * or *renderer is ignored.
 * @param renderer address of the pointer to the renderer; set to null */
void VEK_GLES2_Renderer_freeP(VEK_GLES2_Renderer **renderer);
/** True when renderer is not null and holds a linked program. No GL call.
 * @param renderer the renderer, or null
 * @return GL_TRUE or GL_FALSE */
GLboolean VEK_GLES2_Renderer_isValid(VEK_GLES2_Renderer *renderer);
/** True when the renderer is valid and was made for the overlay format code
 * format. No GL call.
 * @param renderer the renderer, or null
 * @param format an overlay format code
 * @return GL_TRUE or GL_FALSE */
GLboolean VEK_GLES2_Renderer_isFormat(VEK_GLES2_Renderer *renderer, int format);
/** Sets the context-wide GL state every renderer relies on; once for each new
 * context, with it current. Always 1.
 * @return 1 */
GLboolean VEK_GLES2_Renderer_setupGLES(void);
/** Sets how the picture fits the layer of layer_width x layer_height pixels
 * (the viewport): VEK_GLES2_GRAVITY_STRETCH, _FIT (whole picture, aspect
 * kept) or _FILL (layer covered, aspect kept); takes effect at the next
 * draw. An out-of-range gravity alone is ignored. renderer must not be null
 * (the process ends otherwise). No GL call; always 1.
 * @param renderer the renderer; null is a programming error (the process ends)
 * @param gravity VEK_GLES2_GRAVITY_STRETCH, _FIT or _FILL
 * @param layer_width the width of the layer, in pixels
 * @param layer_height the height of the layer, in pixels
 * @return 1 */
GLboolean VEK_GLES2_Renderer_setGravity(VEK_GLES2_Renderer *renderer, int gravity, GLsizei layer_width,
                                        GLsizei layer_height);
/** Makes the renderer's program current and sets up its textures, uniforms
 * and geometry in the current context (the YUV kinds' colour conversion
 * starts as BT.709 limited range); once after creation.
 * @param renderer the renderer
 * @return 1, or 0 for a null renderer or when the set-up fails. */
GLboolean VEK_GLES2_Renderer_use(VEK_GLES2_Renderer *renderer);
/** Uploads the planes of overlay (a picture of the renderer's format) as
 * textures and draws one quad into the current draw surface, which the
 * caller then presents. A null overlay draws the last uploaded picture
 * again. The picture is only read, during the call; its planes must be
 * there (a null plane gives a texture without content). The YUV kinds
 * convert by the picture's colour: the matrix and range its fill recorded
 * (SDL_VoutFillFrameYUVOverlay), or for pictures not made by the FFmpeg
 * fill the untagged rule for their height; the conversion goes to GL only
 * when it differs from the last one loaded.
 * @param renderer the renderer
 * @param overlay the picture to draw, or null to draw the last one again
 * @return 1 when the quad was drawn; 0 for a null renderer or a picture
 *         without plane tables, and when the upload fails (logged). */
GLboolean VEK_GLES2_Renderer_renderOverlay(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
/** Fills matrix with the orthographic projection of the given clipping
 * planes, column-major; a null matrix is ignored. No GL call; any thread.
 * @param matrix receives the projection; null is ignored
 * @param left the left clipping plane
 * @param right the right clipping plane
 * @param bottom the bottom clipping plane
 * @param top the top clipping plane
 * @param near the near clipping plane
 * @param far the far clipping plane */
void VEK_GLES2_loadOrtho(VEK_GLES_Matrix *matrix, GLfloat left, GLfloat right, GLfloat bottom, GLfloat top,
                         GLfloat near, GLfloat far);

/* Renderer kinds and their selection by overlay format */
/** A new renderer for the overlay's format code (RV16, RV24, RV32, YV12,
 * I420, I4AL, and since 1.2.0 NV12 and NV21), with format set to it; logs
 * the four GL identification strings. Context current; the caller owns the
 * result and calls VEK_GLES2_Renderer_use next.
 * @param overlay a picture of the format to draw
 * @return the renderer, or null for a null overlay, a format no renderer
 *         draws, or a GL failure (logged). */
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create(SDL_VoutOverlay *overlay);
/** The renderer kinds, each a new renderer (owned by the caller) or null on
 * failure, with format not set (VEK_GLES2_Renderer_create sets it): RGB
 * 5:6:5, RGB 8:8:8, RGBX 8:8:8:8, planar YUV 4:2:0 (both plane orders) and
 * 10-bit YUV 4:4:4. Context current.
 * @return the renderer, or null on failure */
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb565(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb888(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgbx8888(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv420p(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv444p10le(void);
/** Since 1.2.0: the renderer kinds of semi-planar YUV 4:2:0, NV12 (U first
 * in each chroma pair) and NV21 (V first), as VEK_GLES2_Renderer_create
 * makes them for SDL_OVERLAY_NV12 and SDL_OVERLAY_NV21 pictures: a
 * luminance texture and a half-size luminance-alpha one. A new renderer
 * (owned by the caller) or null on failure, with format not set. Context
 * current.
 * @return the renderer, or null on failure */
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_nv12(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_nv21(void);

/* Shaders, colour matrices, diagnostics */
/** The shader texts (GLSL ES 1.00): constant, valid as long as the library,
 * never freed by the caller; any thread.
 * @return the shader text */
const char *VEK_GLES2_getVertexShader_default(void);
const char *VEK_GLES2_getFragmentShader_rgb(void);
const char *VEK_GLES2_getFragmentShader_yuv420p(void);
const char *VEK_GLES2_getFragmentShader_yuv444p10le(void);
/** Since 1.2.0: the fragment shaders of the NV12 and NV21 kinds.
 * @return the shader text */
const char *VEK_GLES2_getFragmentShader_nv12(void);
const char *VEK_GLES2_getFragmentShader_nv21(void);
/** Compiles shader_source (not null: the process ends otherwise) as a shader
 * of shader_type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER). Context current.
 * @param shader_type GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
 * @param shader_source the shader text; null is a programming error (the process ends)
 * @return the shader object's name, owned by the caller (glDeleteShader), or
 *         0 when it cannot be made or does not compile (logged with its info
 *         log). */
GLuint VEK_GLES2_loadShader(GLenum shader_type, const char *shader_source);
/** Nine constant floats (a 3x3 column-major YUV to RGB matrix, BT.709 or
 * BT.601, limited range), valid as long as the library; any thread. The
 * renderers choose among these and their own BT.2020 and full-range
 * matrices per picture.
 * @return the nine floats */
const GLfloat *VEK_GLES2_getColorMatrix_bt709(void);
const GLfloat *VEK_GLES2_getColorMatrix_bt601(void);
/** Logs every GL error pending in the current context, naming op (a label of
 * the GL step just made; null is logged as "(null)"), and so clears them.
 * @param op the label of the GL step just made, or null */
void VEK_GLES2_checkError(const char *op);
/** Logs glGetString(s) of the current context after the label name; a null
 * label or value is logged as "(null)".
 * @param name the label of the line, or null
 * @param s the glGetString name (GL_VENDOR, GL_RENDERER, GL_VERSION, ...) */
void VEK_GLES2_printString(const char *name, GLenum s);

#ifdef __cplusplus
}
#endif

#endif
