/* Private to the GL layer (C++ only): the descriptor that tells one renderer
 * kind from another, the shared set-up and upload that it drives, and the
 * info-log reader shared by shaders and programs. Everything here runs on the
 * thread on which the renderer's GL context is current. */
#ifndef VEKSDL_GLES2_INTERNAL_H
#define VEKSDL_GLES2_INTERNAL_H

#include "veksdl/veksdl_gles2.h"

/* What a kind sets up when its renderer is put to use. The three RGB kinds
 * share one. */
struct VEK_GLES2_KindSetup {
    const char *use_line;
    int texture_count;  /* 1 or 3; also the number of samplers looked up */
    bool color_matrix;  /* YUV kinds look up um3_ColorConversion and load BT.709 */
};

/* One overlay format that a kind's upload accepts, and which overlay plane
 * each texture receives. */
struct VEK_GLES2_PlaneOrder {
    Uint32 format;
    int planes[3];
};

/* One renderer kind: its program, its set-up, how wide its buffers are and
 * how its planes become textures. The hooks are the kind's own slot functions;
 * each is a one-line call back into the shared code below. */
struct VEK_GLES2_Kind {
    const char *create_line;
    const char *unexpected_format_line; /* printf format with one %x */
    const char *(*fragment_shader)(void);
    VEK_GLES2_KindSetup setup;
    VEK_GLES2_PlaneOrder orders[2];
    int order_count;
    int bytes_per_texel;       /* divides each plane's pitch into its texture width */
    int chroma_height_divisor; /* planes 1 and 2 are h / divisor rows tall */
    GLenum gl_format;          /* also the internal format */
    GLenum gl_type;
    bool check_upload_errors;
    GLboolean (*use)(VEK_GLES2_Renderer *renderer);
    GLsizei (*get_buffer_width)(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
    GLboolean (*upload_texture)(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay);
};

/* Shared kind machinery (renderer.cpp). */
VEK_GLES2_Renderer *gles2_kind_create(const VEK_GLES2_Kind &kind);
GLboolean gles2_kind_use(VEK_GLES2_Renderer *renderer, const VEK_GLES2_KindSetup &setup);
GLsizei gles2_kind_buffer_width(const VEK_GLES2_Kind &kind, const SDL_VoutOverlay *overlay);
GLboolean gles2_kind_upload(const VEK_GLES2_Kind &kind, VEK_GLES2_Renderer *renderer,
                            const SDL_VoutOverlay *overlay);

/* Reads a shader's or a program's info log and logs it in one line (common.cpp). */
struct VEK_GLES2_InfoLogReader {
    void (*get_iv)(GLuint object, GLenum pname, GLint *params);
    void (*get_info_log)(GLuint object, GLsizei buf_size, GLsizei *length, GLchar *info_log);
    const char *empty_line;
    const char *error_line; /* printf format with one %s */
};
void gles2_print_info_log(GLuint object, const VEK_GLES2_InfoLogReader &reader);

#endif
