/* SPDX-License-Identifier: Apache-2.0 */
/* Private to the GL layer (C++ only): the descriptor that tells one renderer
 * kind from another, the shared set-up and upload that it drives, the colour
 * conversions, and the info-log reader shared by shaders and programs.
 * Everything here runs on the thread on which the renderer's GL context is
 * current. */
#ifndef VEKSDL_GLES2_INTERNAL_H
#define VEKSDL_GLES2_INTERNAL_H

#include "veksdl/veksdl_gles2.h"
#include "veksdl/veksdl_vout_color_internal.h"
#include "veksdl/veksdl_vout_formats_internal.h"

/* What a kind sets up when its renderer is put to use. The three RGB kinds
 * share one. */
struct VEK_GLES2_KindSetup {
    const char *name;      /* in "use render %s\n" */
    int texture_count;     /* 1, 2 or 3; also the number of samplers looked up */
    bool color_conversion; /* YUV kinds: a matrix and an offset per picture colour */
};

/* One renderer kind, as data: its program, its set-up, how wide its buffers
 * are and how its planes become textures. Which formats it draws, and in
 * which plane order, is the format table's (veksdl_vout_formats_internal.h).
 * A renderer keeps a pointer to its kind beside its record, and three slot
 * functions shared by every kind read it there. The kinds are
 * designated-initialiser rows, which g++ and clang take at C++17 as an
 * extension. */
struct VEK_GLES2_Kind {
    const char *name; /* in "create render %s\n" and "[%s] unexpected format %x\n" */
    VEK_GLES2_KindId id;
    const char *(*fragment_shader)(void);
    VEK_GLES2_KindSetup setup;
    int bytes_per_texel; /* divides each plane's pitch into its texture width */
    int chroma_divisor;  /* planes 1 and 2 have 1/divisor of the columns and rows, rounded up */
    GLenum gl_format;    /* also the internal format */
    GLenum gl_type;
    bool check_upload_errors;
    /* Chroma texels that differ from the luma ones (semi-planar: a U, V pair
     * per texel); 0 and 0 when every plane has the texels above. */
    int chroma_bytes_per_texel;
    GLenum chroma_gl_format;
};

/* How the texels of picture plane p of a kind are laid out. */
struct VEK_GLES2_Texel {
    int bytes;
    GLenum gl_format;
};

inline VEK_GLES2_Texel gles2_plane_texel(const VEK_GLES2_Kind &kind, int p)
{
    if (p == 0 || kind.chroma_bytes_per_texel == 0)
        return {kind.bytes_per_texel, kind.gl_format};
    return {kind.chroma_bytes_per_texel, kind.chroma_gl_format};
}

/* Builds a renderer of the kind (renderer.cpp): its program, its uniforms,
 * the kind beside the record and the shared slots. kind must outlive it. */
VEK_GLES2_Renderer *gles2_kind_create(const VEK_GLES2_Kind &kind);

/* A colour matrix for the shaders' offset-free Y, U, V and the RGB offset
 * that follows it (color.cpp). */
struct VEK_GLES2_ColorConversion {
    const GLfloat *matrix;
    GLfloat offset[3];
};
const VEK_GLES2_ColorConversion &gles2_color_conversion(VEK_OverlayColor color);

/* Reads a shader's or a program's info log and logs it in one line (common.cpp). */
struct VEK_GLES2_InfoLogReader {
    void (*get_iv)(GLuint object, GLenum pname, GLint *params);
    void (*get_info_log)(GLuint object, GLsizei buf_size, GLsizei *length, GLchar *info_log);
    const char *empty_line;
    const char *error_line; /* printf format with one %s */
};
void gles2_print_info_log(GLuint object, const VEK_GLES2_InfoLogReader &reader);

#endif
