/* The OpenGL ES 2 layer: renderers that draw one picture as a textured quad,
 * shader texts, colour matrices and GL diagnostics. Every call that issues GL
 * commands needs the renderer's context current on the calling thread. */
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
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_base(const char *fragment_shader_source);
void VEK_GLES2_Renderer_reset(VEK_GLES2_Renderer *renderer);
void VEK_GLES2_Renderer_free(VEK_GLES2_Renderer *renderer);
void VEK_GLES2_Renderer_freeP(VEK_GLES2_Renderer **renderer);
GLboolean VEK_GLES2_Renderer_isValid(VEK_GLES2_Renderer *renderer);
GLboolean VEK_GLES2_Renderer_isFormat(VEK_GLES2_Renderer *renderer, int format);
GLboolean VEK_GLES2_Renderer_setupGLES(void);
GLboolean VEK_GLES2_Renderer_setGravity(VEK_GLES2_Renderer *renderer, int gravity, GLsizei layer_width,
                                        GLsizei layer_height);
GLboolean VEK_GLES2_Renderer_use(VEK_GLES2_Renderer *renderer);
GLboolean VEK_GLES2_Renderer_renderOverlay(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
void VEK_GLES2_loadOrtho(VEK_GLES_Matrix *matrix, GLfloat left, GLfloat right, GLfloat bottom, GLfloat top,
                         GLfloat near, GLfloat far);

/* Renderer kinds and their selection by overlay format */
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create(SDL_VoutOverlay *overlay);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb565(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgb888(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_rgbx8888(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv420p(void);
VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_yuv444p10le(void);

/* Shaders, colour matrices, diagnostics */
const char *VEK_GLES2_getVertexShader_default(void);
const char *VEK_GLES2_getFragmentShader_rgb(void);
const char *VEK_GLES2_getFragmentShader_yuv420p(void);
const char *VEK_GLES2_getFragmentShader_yuv444p10le(void);
GLuint VEK_GLES2_loadShader(GLenum shader_type, const char *shader_source);
const GLfloat *VEK_GLES2_getColorMatrix_bt709(void);
const GLfloat *VEK_GLES2_getColorMatrix_bt601(void);
void VEK_GLES2_checkError(const char *op);
void VEK_GLES2_printString(const char *name, GLenum s);

#ifdef __cplusplus
}
#endif

#endif
