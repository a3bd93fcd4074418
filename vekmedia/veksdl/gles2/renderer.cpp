// SPDX-License-Identifier: Apache-2.0
/* The format-independent half of every renderer: the program around a given
 * fragment shader, the projection and quad, gravity fitting, the crop of the
 * extra columns at the row ends, drawing; the choice of a kind by overlay
 * format; and the set-up, buffer width and upload that every kind shares,
 * driven by the kind a renderer keeps beside its record.
 *
 * A renderer belongs to one GL context and is used only while that context is
 * current on the calling thread (the EGL display path makes it current around
 * each frame); it has no lock. The attribute arrays point into the record. */
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "veksdl/gles2/internal.h"
#include "veksdl/veksdl_fourcc_internal.h"
#include "veksdl/veksdl_vout_internal.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

/* What the layer keeps beside each renderer record, in the same zero-filled
 * allocation: the record comes first, so a renderer made by
 * VEK_GLES2_Renderer_create_base is also one of these. It holds the uniforms
 * that the kinds load per picture and what was last loaded into them, so
 * that each goes to GL only when it changes, and the renderer's kind. Only
 * the shared slots reach it, and only the kinds' constructors set them. */
struct RendererRecord {
    VEK_GLES2_Renderer renderer;
    const VEK_GLES2_Kind *kind;  /* null for a bare record of VEK_GLES2_Renderer_create_base */
    GLint scale_location;        /* uv2_TexcoordScale: textures 1 and 2 against texture 0 */
    GLint color_offset_location; /* uv3_ColorOffset, YUV kinds */
    bool scale_loaded;
    GLfloat scale[2][2];
    bool color_loaded;
    VEK_OverlayColor color;
};
static_assert(std::is_standard_layout<RendererRecord>::value, "the record must be the first member");

RendererRecord &record_of(VEK_GLES2_Renderer *renderer)
{
    return *reinterpret_cast<RendererRecord *>(renderer);
}

constexpr int kStripVertexFloats = 8;
constexpr GLfloat kDefaultTexCoords[kStripVertexFloats] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
constexpr GLfloat kDefaultVertices[kStripVertexFloats] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

constexpr VEK_GLES2_InfoLogReader kProgramInfoLog = {
    glGetProgramiv,
    glGetProgramInfoLog,
    "[GLES2][Program] empty info\n",
    "[GLES2][Program] error %s\n",
};

/* Sampler uniforms of texture units 0, 1, 2, with their check labels. */
constexpr const char *kSamplerNames[3] = {"us2_SamplerX", "us2_SamplerY", "us2_SamplerZ"};
constexpr const char *kSamplerLabels[3] = {
    "glGetUniformLocation(us2_SamplerX)",
    "glGetUniformLocation(us2_SamplerY)",
    "glGetUniformLocation(us2_SamplerZ)",
};

/* Unpack alignments GL ES 2 offers, largest first. */
constexpr GLint kUnpackAlignments[] = {8, 4, 2};

/* Stack room for the edge column of a plane: enough for the rows of any
 * picture of up to 1024 lines of 4-byte texels in one upload. */
constexpr int kEdgeColumnBytes = 4096;

void VEK_GLES2_printProgramInfo(GLuint program)
{
    gles2_print_info_log(program, kProgramInfoLog);
}

void copy_strip(GLfloat (&dst)[kStripVertexFloats], const GLfloat (&src)[kStripVertexFloats])
{
    for (int i = 0; i < kStripVertexFloats; ++i)
        dst[i] = src[i];
}

void VEK_GLES2_Renderer_TexCoords_reset(VEK_GLES2_Renderer *renderer)
{
    copy_strip(renderer->texcoords, kDefaultTexCoords);
}

void VEK_GLES2_Renderer_Vertices_reset(VEK_GLES2_Renderer *renderer)
{
    copy_strip(renderer->vertices, kDefaultVertices);
}

void VEK_GLES2_Renderer_TexCoords_cropRight(VEK_GLES2_Renderer *renderer, GLfloat cropRight)
{
    ALOGE("VEK_GLES2_Renderer_TexCoords_cropRight\n");
    const GLfloat s = 1.0f - cropRight;
    const GLfloat cropped[kStripVertexFloats] = {0.0f, 1.0f, s, 1.0f, 0.0f, 0.0f, s, 0.0f};
    copy_strip(renderer->texcoords, cropped);
}

void VEK_GLES2_Renderer_TexCoords_reloadVertex(VEK_GLES2_Renderer *renderer)
{
    glVertexAttribPointer(renderer->av2_texcoord, 2, GL_FLOAT, GL_FALSE, 0, renderer->texcoords);
    VEK_GLES2_checkError("glVertexAttribPointer(av2_texcoord)");
    glEnableVertexAttribArray(renderer->av2_texcoord);
    VEK_GLES2_checkError("glEnableVertexAttribArray(av2_texcoord)");
}

void VEK_GLES2_Renderer_Vertices_reloadVertex(VEK_GLES2_Renderer *renderer)
{
    glVertexAttribPointer(renderer->av4_position, 2, GL_FLOAT, GL_FALSE, 0, renderer->vertices);
    VEK_GLES2_checkError("glVertexAttribPointer(av4_position)");
    glEnableVertexAttribArray(renderer->av4_position);
    VEK_GLES2_checkError("glEnableVertexAttribArray(av4_position)");
}

/* Fits the quad into the layer by gravity and the picture's display aspect;
 * what cannot be fitted falls back to the full viewport. */
void VEK_GLES2_Renderer_Vertices_apply(VEK_GLES2_Renderer *renderer)
{
    switch (renderer->gravity) {
    case VEK_GLES2_GRAVITY_STRETCH:
        VEK_GLES2_Renderer_Vertices_reset(renderer);
        return;
    case VEK_GLES2_GRAVITY_FIT:
    case VEK_GLES2_GRAVITY_FILL:
        break;
    default:
        ALOGE("[GLES2] unknown gravity %d\n", renderer->gravity);
        VEK_GLES2_Renderer_Vertices_reset(renderer);
        return;
    }

    if (renderer->layer_width <= 0 || renderer->layer_height <= 0 || renderer->frame_width <= 0 ||
        renderer->frame_height <= 0) {
        ALOGE("[GLES2] invalid width/height for gravity aspect\n");
        VEK_GLES2_Renderer_Vertices_reset(renderer);
        return;
    }

    GLfloat width = (GLfloat)renderer->frame_width;
    const GLfloat height = (GLfloat)renderer->frame_height;
    if (renderer->frame_sar_num > 0 && renderer->frame_sar_den > 0)
        width = width * (GLfloat)renderer->frame_sar_num / (GLfloat)renderer->frame_sar_den;

    const GLfloat layer_width = (GLfloat)renderer->layer_width;
    const GLfloat layer_height = (GLfloat)renderer->layer_height;
    const GLfloat dW = layer_width / width;
    const GLfloat dH = layer_height / height;
    GLfloat dd;
    if (renderer->gravity == VEK_GLES2_GRAVITY_FIT)
        dd = dW > dH ? dH : dW;
    else
        dd = dW > dH ? dW : dH;

    const GLfloat nW = width * dd / layer_width;
    const GLfloat nH = height * dd / layer_height;
    const GLfloat quad[kStripVertexFloats] = {-nW, -nH, nW, -nH, -nW, nH, nW, nH};
    copy_strip(renderer->vertices, quad);
}

/* Share of the texture width that lies beyond the visible columns. A buffer
 * width of 0 (a redraw before any picture, or a pitch below one pixel) has no
 * columns to cut, so nothing is cropped rather than dividing by zero. */
GLfloat padding_normalized(GLsizei buffer_width, GLsizei visible_width)
{
    if (buffer_width == 0)
        return 0.0f;
    const GLfloat padding_pixels = (GLfloat)(buffer_width - visible_width);
    return padding_pixels / (GLfloat)buffer_width;
}

/* Recomputes the quad and the crop and reloads both attribute arrays. */
void recompute_geometry(VEK_GLES2_Renderer *renderer, GLsizei buffer_width, GLsizei visible_width)
{
    renderer->vertices_changed = 0;
    VEK_GLES2_Renderer_Vertices_apply(renderer);
    VEK_GLES2_Renderer_Vertices_reloadVertex(renderer);

    renderer->buffer_width = buffer_width;
    renderer->visible_width = visible_width;
    VEK_GLES2_Renderer_TexCoords_reset(renderer);
    VEK_GLES2_Renderer_TexCoords_cropRight(renderer, padding_normalized(buffer_width, visible_width));
    VEK_GLES2_Renderer_TexCoords_reloadVertex(renderer);
}

/* Takes the picture's size and aspect, marking the geometry stale when they
 * changed. */
void take_frame_geometry(VEK_GLES2_Renderer *renderer, const SDL_VoutOverlay *overlay)
{
    if (overlay->w == renderer->frame_width && overlay->h == renderer->frame_height &&
        overlay->sar_num == renderer->frame_sar_num && overlay->sar_den == renderer->frame_sar_den)
        return;
    renderer->frame_width = overlay->w;
    renderer->frame_height = overlay->h;
    renderer->frame_sar_num = overlay->sar_num;
    renderer->frame_sar_den = overlay->sar_den;
    renderer->vertices_changed = 1;
}

/* Frees what a failed build made so far: a create that fails on this driver
 * fails again for the next picture, so nothing may stay behind. */
VEK_GLES2_Renderer *fail_create_base(VEK_GLES2_Renderer *renderer)
{
    if (renderer && renderer->program)
        VEK_GLES2_printProgramInfo(renderer->program);
    VEK_GLES2_Renderer_reset(renderer);
    VEK_GLES2_Renderer_free(renderer);
    return nullptr;
}

/* The largest unpack alignment that makes GL step exactly pitch bytes from
 * one row of row_bytes to the next, or 0 when none does. */
GLint unpack_alignment_for(int row_bytes, int pitch)
{
    for (GLint alignment : kUnpackAlignments)
        if (pitch % alignment == 0 && (row_bytes + alignment - 1) / alignment * alignment == pitch)
            return alignment;
    return 0;
}

/* Specifies the bound texture from one plane whose rows lie pitch bytes
 * apart. GL ES 2 has no row-length setting: when the pitch is not a whole
 * number of texels, an unpack alignment that rounds each row up to the pitch
 * is used for this call, and failing that the rows go one at a time. */
void tex_image_plane(const VEK_GLES2_Kind &kind, VEK_GLES2_Texel texel, GLsizei width, GLsizei height, int pitch,
                     const Uint8 *pixels)
{
    const GLenum format = texel.gl_format;
    const int row_bytes = width * texel.bytes;
    if (row_bytes == pitch || !pixels) {
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, width, height, 0, format, kind.gl_type, pixels);
        return;
    }

    const GLint alignment = unpack_alignment_for(row_bytes, pitch);
    if (alignment) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, width, height, 0, format, kind.gl_type, pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        return;
    }

    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, width, height, 0, format, kind.gl_type, nullptr);
    for (GLsizei row = 0; row < height; ++row)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, format, kind.gl_type, pixels + (size_t)row * (size_t)pitch);
}

/* Loads the matrix and offset for the picture's colour, unless they are what
 * the program holds already. */
void load_color_conversion(VEK_GLES2_Renderer *renderer, VEK_OverlayColor color)
{
    RendererRecord &record = record_of(renderer);
    if (record.color_loaded && record.color.matrix == color.matrix && record.color.full_range == color.full_range)
        return;
    const VEK_GLES2_ColorConversion &conversion = gles2_color_conversion(color);
    glUniformMatrix3fv((GLint)renderer->um3_color_conversion, 1, GL_FALSE, conversion.matrix);
    glUniform3fv(record.color_offset_location, 1, conversion.offset);
    record.color = color;
    record.color_loaded = true;
}

/* Rows of picture plane p in its texture. Chroma planes of pictures whose
 * buffers hold the last, half-covered row (the library's own pictures) get
 * it, so that a picture of odd height, one line high among them, has its
 * last line's colour; for others only the rows of h / divisor are known to
 * be there. */
GLsizei plane_rows(const VEK_GLES2_Kind &kind, const SDL_VoutOverlay &overlay, int p)
{
    if (p == 0 || kind.chroma_divisor == 1)
        return (GLsizei)overlay.h;
    if (vek_overlay_holds_last_chroma_row(&overlay))
        return (GLsizei)((overlay.h + kind.chroma_divisor - 1) / kind.chroma_divisor);
    return (GLsizei)(overlay.h / kind.chroma_divisor);
}

/* Linear filtering at the right edge of the last visible column blends in the
 * next one, the first of the row padding. Copying the last visible column
 * over it keeps the edge its own colour, so that the fragment shaders can
 * sample the coordinates the vertex stage hands them, unchanged. Reads
 * nothing beyond the visible columns of the rows that are uploaded. */
void replicate_edge_column(const VEK_GLES2_Kind &kind, const SDL_VoutOverlay &overlay, int p, GLsizei width,
                           GLsizei rows)
{
    const int divisor = p == 0 ? 1 : kind.chroma_divisor;
    const GLsizei visible = (GLsizei)((overlay.w + divisor - 1) / divisor);
    const Uint8 *pixels = overlay.pixels[p];
    if (!pixels || visible <= 0 || visible >= width)
        return;

    alignas(4) Uint8 column[kEdgeColumnBytes];
    const VEK_GLES2_Texel texel = gles2_plane_texel(kind, p);
    const int bpp = texel.bytes;
    const size_t pitch = overlay.pitches[p];
    const Uint8 *edge = pixels + (size_t)(visible - 1) * (size_t)bpp;
    const GLsizei rows_per_upload = (GLsizei)(kEdgeColumnBytes / bpp);
    for (GLsizei first = 0; first < rows; first += rows_per_upload) {
        const GLsizei count = rows - first < rows_per_upload ? rows - first : rows_per_upload;
        for (GLsizei r = 0; r < count; ++r)
            memcpy(column + (size_t)r * (size_t)bpp, edge + (size_t)(first + r) * pitch, (size_t)bpp);
        glTexSubImage2D(GL_TEXTURE_2D, 0, visible, first, 1, count, texel.gl_format, kind.gl_type, column);
    }
}

/* How the vertex stage scales the quad's texture coordinates (which cut the
 * first plane's padding off) for picture plane p: by the ratio of row lengths, so
 * that chroma rows padded on their own line up with the luma rows, and of
 * row counts, so that a last half-covered chroma row is covered by half. */
void texcoord_scale(const VEK_GLES2_Kind &kind, const SDL_VoutOverlay &overlay, int p, GLfloat scale[2])
{
    const int divisor = p == 0 ? 1 : kind.chroma_divisor;
    const GLsizei first_width = (GLsizei)(overlay.pitches[0] / kind.bytes_per_texel);
    const GLsizei width = (GLsizei)(overlay.pitches[p] / gles2_plane_texel(kind, p).bytes);
    const GLsizei rows = plane_rows(kind, overlay, p);
    scale[0] = first_width > 0 && width > 0 ? (GLfloat)first_width / (GLfloat)(divisor * width) : 1.0f;
    scale[1] = overlay.h > 0 && rows > 0 ? (GLfloat)overlay.h / (GLfloat)(divisor * rows) : 1.0f;
}

/* A kind of two textures leaves the second scale at zero: its shader reads
 * only texture 1. */
void load_texcoord_scale(const VEK_GLES2_Kind &kind, const VEK_GLES2_Format &row, VEK_GLES2_Renderer *renderer,
                         const SDL_VoutOverlay &overlay)
{
    if (kind.setup.texture_count < 2)
        return;
    RendererRecord &record = record_of(renderer);
    GLfloat scale[2][2] = {};
    for (int i = 1; i < kind.setup.texture_count; ++i)
        texcoord_scale(kind, overlay, row.planes[i], scale[i - 1]);
    if (record.scale_loaded && memcmp(scale, record.scale, sizeof(scale)) == 0)
        return;
    glUniform2fv(record.scale_location, 2, &scale[0][0]);
    memcpy(record.scale, scale, sizeof(scale));
    record.scale_loaded = true;
}

VEK_GLES2_Renderer *create_kind(VEK_GLES2_KindId kind)
{
    switch (kind) {
    case VEK_GLES2_KIND_RGB565:
        return VEK_GLES2_Renderer_create_rgb565();
    case VEK_GLES2_KIND_RGB888:
        return VEK_GLES2_Renderer_create_rgb888();
    case VEK_GLES2_KIND_RGBX8888:
        return VEK_GLES2_Renderer_create_rgbx8888();
    case VEK_GLES2_KIND_YUV420P:
        return VEK_GLES2_Renderer_create_yuv420p();
    case VEK_GLES2_KIND_YUV444P10LE:
        return VEK_GLES2_Renderer_create_yuv444p10le();
    case VEK_GLES2_KIND_NV12:
        return VEK_GLES2_Renderer_create_nv12();
    case VEK_GLES2_KIND_NV21:
        return VEK_GLES2_Renderer_create_nv21();
    }
    return nullptr;
}

/* ---- the slots every kind shares: each reads the renderer's kind ---- */

/* Makes the textures once per renderer (again after a reset) and binds texture
 * i with its parameters to unit i; the last unit stays active for uploads. */
GLboolean kind_use(VEK_GLES2_Renderer *renderer)
{
    const VEK_GLES2_KindSetup &setup = record_of(renderer).kind->setup;
    ALOGE("use render %s\n", setup.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glUseProgram(renderer->program);
    VEK_GLES2_checkError("glUseProgram");

    if (0 == renderer->plane_textures[0])
        glGenTextures(setup.texture_count, renderer->plane_textures);

    for (int i = 0; i < setup.texture_count; ++i) {
        glActiveTexture((GLenum)(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, renderer->plane_textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)GL_CLAMP_TO_EDGE);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP_TO_EDGE);
        glUniform1i((GLint)renderer->us2_sampler[i], i);
    }

    /* BT.709 until a picture says otherwise. */
    if (setup.color_conversion)
        load_color_conversion(renderer, {VEK_COLOR_MATRIX_BT709, false});
    return 1;
}

GLsizei kind_getBufferWidth(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    if (!renderer || !overlay || !overlay->pitches)
        return 0;
    return (GLsizei)(overlay->pitches[0] / record_of(renderer).kind->bytes_per_texel);
}

/* Re-specifies texture i from overlay plane planes[i], whole buffer rows,
 * with the last visible column copied over the first padding column. */
GLboolean kind_uploadTexture(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    /* A picture without plane tables has nothing to upload. */
    if (!renderer || !overlay || !overlay->pitches || !overlay->pixels)
        return 0;

    const VEK_GLES2_Kind &kind = *record_of(renderer).kind;
    const VEK_GLES2_Format *row = vek_gles2_format(overlay->format);
    if (!row || row->kind != kind.id) {
        ALOGE("[%s] unexpected format %x\n", kind.name, overlay->format);
        return 0;
    }

    for (int i = 0; i < kind.setup.texture_count; ++i) {
        const int p = row->planes[i];
        const int pitch = overlay->pitches[p];
        const VEK_GLES2_Texel texel = gles2_plane_texel(kind, p);
        const GLsizei width = (GLsizei)(pitch / texel.bytes);
        const GLsizei height = plane_rows(kind, *overlay, p);

        glBindTexture(GL_TEXTURE_2D, renderer->plane_textures[i]);
        if (kind.check_upload_errors)
            VEK_GLES2_checkError("glBindTexture");
        tex_image_plane(kind, texel, width, height, pitch, overlay->pixels[p]);
        if (kind.check_upload_errors)
            VEK_GLES2_checkError("glTexImage2D");
        replicate_edge_column(kind, *overlay, p, width, height);
    }

    load_texcoord_scale(kind, *row, renderer, *overlay);
    if (kind.setup.color_conversion)
        load_color_conversion(renderer, vek_overlay_color(overlay));
    return 1;
}

}  // namespace

/* Builds the kind's program, looks up its samplers (and matrix), and fills the
 * kind and the slots last. */
VEK_GLES2_Renderer *gles2_kind_create(const VEK_GLES2_Kind &kind)
{
    ALOGE("create render %s\n", kind.name);
    VEK_GLES2_Renderer *renderer = VEK_GLES2_Renderer_create_base(kind.fragment_shader());
    if (!renderer)
        return nullptr;

    for (int i = 0; i < kind.setup.texture_count; ++i) {
        renderer->us2_sampler[i] = (GLuint)glGetUniformLocation(renderer->program, kSamplerNames[i]);
        VEK_GLES2_checkError(kSamplerLabels[i]);
    }
    RendererRecord &record = record_of(renderer);
    if (kind.setup.color_conversion) {
        renderer->um3_color_conversion = (GLuint)glGetUniformLocation(renderer->program, "um3_ColorConversion");
        VEK_GLES2_checkError("glGetUniformLocation(um3_ColorConversionMatrix)");
        record.color_offset_location = glGetUniformLocation(renderer->program, "uv3_ColorOffset");
        VEK_GLES2_checkError("glGetUniformLocation(uv3_ColorOffset)");
    }
    if (kind.setup.texture_count >= 2) {
        record.scale_location = glGetUniformLocation(renderer->program, "uv2_TexcoordScale");
        VEK_GLES2_checkError("glGetUniformLocation(uv2_TexcoordScale)");
    }

    record.kind = &kind;
    renderer->func_use = kind_use;
    renderer->func_getBufferWidth = kind_getBufferWidth;
    renderer->func_uploadTexture = kind_uploadTexture;
    return renderer;
}

extern "C" {

/* ---- renderer core ---- */

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create_base(const char *fragment_shader_source)
{
    assert(fragment_shader_source);

    RendererRecord *record = (RendererRecord *)calloc(1, sizeof(RendererRecord));
    if (!record)
        return nullptr;
    VEK_GLES2_Renderer *renderer = &record->renderer;

    renderer->vertex_shader = VEK_GLES2_loadShader(GL_VERTEX_SHADER, VEK_GLES2_getVertexShader_default());
    if (!renderer->vertex_shader)
        return fail_create_base(renderer);

    renderer->fragment_shader = VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, fragment_shader_source);
    if (!renderer->fragment_shader)
        return fail_create_base(renderer);

    renderer->program = glCreateProgram();
    VEK_GLES2_checkError("glCreateProgram");
    if (!renderer->program)
        return fail_create_base(renderer);

    glAttachShader(renderer->program, renderer->vertex_shader);
    VEK_GLES2_checkError("glAttachShader(vertex)");
    glAttachShader(renderer->program, renderer->fragment_shader);
    VEK_GLES2_checkError("glAttachShader(fragment)");
    glLinkProgram(renderer->program);
    VEK_GLES2_checkError("glLinkProgram");

    GLint link_status = 0;
    glGetProgramiv(renderer->program, GL_LINK_STATUS, &link_status);
    if (!link_status)
        return fail_create_base(renderer);

    renderer->av4_position = (GLuint)glGetAttribLocation(renderer->program, "av4_Position");
    VEK_GLES2_checkError("glGetAttribLocation(av4_Position)");
    renderer->av2_texcoord = (GLuint)glGetAttribLocation(renderer->program, "av2_Texcoord");
    VEK_GLES2_checkError("glGetAttribLocation(av2_Texcoord)");
    renderer->um4_mvp = (GLuint)glGetUniformLocation(renderer->program, "um4_ModelViewProjection");
    VEK_GLES2_checkError("glGetUniformLocation(um4_ModelViewProjection)");
    return renderer;
}

/* The only place that deletes a renderer's GL objects. */
void VEK_GLES2_Renderer_reset(VEK_GLES2_Renderer *renderer)
{
    if (!renderer)
        return;

    if (renderer->vertex_shader)
        glDeleteShader(renderer->vertex_shader);
    if (renderer->fragment_shader)
        glDeleteShader(renderer->fragment_shader);
    if (renderer->program)
        glDeleteProgram(renderer->program);
    renderer->vertex_shader = 0;
    renderer->fragment_shader = 0;
    renderer->program = 0;

    for (GLuint &texture : renderer->plane_textures) {
        if (texture) {
            glDeleteTextures(1, &texture);
            texture = 0;
        }
    }
}

/* Releases the record alone; its GL objects go with reset or the context. */
void VEK_GLES2_Renderer_free(VEK_GLES2_Renderer *renderer)
{
    if (!renderer)
        return;
    if (renderer->func_destroy)
        renderer->func_destroy(renderer);
    free(renderer);
}

void VEK_GLES2_Renderer_freeP(VEK_GLES2_Renderer **renderer)
{
    if (!renderer || !*renderer)
        return;
    VEK_GLES2_Renderer_free(*renderer);
    *renderer = nullptr;
}

GLboolean VEK_GLES2_Renderer_isValid(VEK_GLES2_Renderer *renderer)
{
    return renderer && renderer->program ? GL_TRUE : GL_FALSE;
}

GLboolean VEK_GLES2_Renderer_isFormat(VEK_GLES2_Renderer *renderer, int format)
{
    if (!VEK_GLES2_Renderer_isValid(renderer))
        return GL_FALSE;
    return renderer->format == format ? GL_TRUE : GL_FALSE;
}

/* Once per new context: opaque black clear, back faces culled, no depth. */
GLboolean VEK_GLES2_Renderer_setupGLES(void)
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    VEK_GLES2_checkError("glClearColor");
    glEnable(GL_CULL_FACE);
    VEK_GLES2_checkError("glEnable(GL_CULL_FACE)");
    glCullFace(GL_BACK);
    VEK_GLES2_checkError("glCullFace");
    glDisable(GL_DEPTH_TEST);
    return 1;
}

/* Takes effect at the next draw. An out-of-range gravity alone is ignored;
 * with a new layer size it is stored as given (and falls back when applied). */
GLboolean VEK_GLES2_Renderer_setGravity(VEK_GLES2_Renderer *renderer, int gravity, GLsizei layer_width,
                                        GLsizei layer_height)
{
    assert(renderer);
    const bool gravity_changed =
        gravity != renderer->gravity && gravity >= VEK_GLES2_GRAVITY_STRETCH && gravity <= VEK_GLES2_GRAVITY_FILL;
    const bool layer_changed = layer_width != renderer->layer_width || layer_height != renderer->layer_height;
    if (gravity_changed || layer_changed) {
        renderer->vertices_changed = 1;
        renderer->gravity = gravity;
        renderer->layer_width = layer_width;
        renderer->layer_height = layer_height;
    }
    return 1;
}

GLboolean VEK_GLES2_Renderer_use(VEK_GLES2_Renderer *renderer)
{
    if (!renderer)
        return 0;
    assert(renderer->func_use);
    if (!renderer->func_use(renderer))
        return 0;

    VEK_GLES_Matrix modelViewProj;
    VEK_GLES2_loadOrtho(&modelViewProj, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    glUniformMatrix4fv((GLint)renderer->um4_mvp, 1, GL_FALSE, modelViewProj.m);
    VEK_GLES2_checkError("glUniformMatrix4fv(um4_mvp)");

    VEK_GLES2_Renderer_TexCoords_reset(renderer);
    VEK_GLES2_Renderer_TexCoords_reloadVertex(renderer);
    VEK_GLES2_Renderer_Vertices_reset(renderer);
    VEK_GLES2_Renderer_Vertices_reloadVertex(renderer);
    return 1;
}

/* Clears, uploads the picture (none: draws the last upload again), refreshes
 * the geometry when it is stale, and draws one quad. Relies on the state that
 * VEK_GLES2_Renderer_use left in the context. */
GLboolean VEK_GLES2_Renderer_renderOverlay(VEK_GLES2_Renderer *renderer, SDL_VoutOverlay *overlay)
{
    if (!renderer || !renderer->func_uploadTexture)
        return 0;

    glClear(GL_COLOR_BUFFER_BIT);
    VEK_GLES2_checkError("glClear");

    GLsizei visible_width = renderer->frame_width;
    if (overlay) {
        visible_width = overlay->w;
        take_frame_geometry(renderer, overlay);
        assert(renderer->func_getBufferWidth);
        renderer->last_buffer_width = renderer->func_getBufferWidth(renderer, overlay);
        if (!renderer->func_uploadTexture(renderer, overlay))
            return 0;
    } else {
        renderer->vertices_changed = 1;
    }

    const GLsizei buffer_width = renderer->last_buffer_width;
    /* New row lengths under an unchanged picture move the padding columns. */
    if (buffer_width != renderer->buffer_width)
        renderer->vertices_changed = 1;
    if (renderer->vertices_changed)
        recompute_geometry(renderer, buffer_width, visible_width);

    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    VEK_GLES2_checkError("glDrawArrays");
    return 1;
}

/* ---- choice of a kind ---- */

VEK_GLES2_Renderer *VEK_GLES2_Renderer_create(SDL_VoutOverlay *overlay)
{
    if (!overlay)
        return nullptr;

    VEK_GLES2_printString("Version", GL_VERSION);
    VEK_GLES2_printString("Vendor", GL_VENDOR);
    VEK_GLES2_printString("Renderer", GL_RENDERER);
    VEK_GLES2_printString("Extensions", GL_EXTENSIONS);

    const VEK_GLES2_Format *row = vek_gles2_format(overlay->format);
    if (!row) {
        ALOGE("[GLES2] unknown format %s(%d)\n", fourcc_text(overlay->format).text, (int)overlay->format);
        return nullptr;
    }
    VEK_GLES2_Renderer *renderer = create_kind(row->kind);
    if (!renderer)
        return nullptr;

    renderer->format = (int)overlay->format;
    return renderer;
}

}  // extern "C"
