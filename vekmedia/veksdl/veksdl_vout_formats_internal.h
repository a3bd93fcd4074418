/* SPDX-License-Identifier: Apache-2.0 */
/* Private to the library (C++ only): the one table of the picture formats
 * that can be drawn, which renderer kind draws each, how many planes a
 * picture of it has and which picture plane each texture receives. It is a
 * fact about the pictures, so it sits beside them and every layer above
 * reads it: the picture fill its plane count and chroma order, the
 * native-window output what is drawable, VEK_GLES2_Renderer_create which
 * kind to build, and the kinds' uploads how their planes are ordered. A new
 * drawable format code gets its row here and nowhere else in the GL layer. */
#ifndef VEKSDL_VOUT_FORMATS_INTERNAL_H
#define VEKSDL_VOUT_FORMATS_INTERNAL_H

#include "veksdl/veksdl_vout.h"

enum VEK_GLES2_KindId {
    VEK_GLES2_KIND_RGB565,
    VEK_GLES2_KIND_RGB888,
    VEK_GLES2_KIND_RGBX8888,
    VEK_GLES2_KIND_YUV420P,
    VEK_GLES2_KIND_YUV444P10LE,
    VEK_GLES2_KIND_NV12,
    VEK_GLES2_KIND_NV21,
};

struct VEK_GLES2_Format {
    Uint32 format;
    VEK_GLES2_KindId kind;
    int plane_count; /* planes of the picture, also textures of the kind */
    int planes[3];   /* texture i receives picture plane planes[i] */
};

/* YV12 stores V before U: its planes 2 and 1 go to textures 1 and 2, so that
 * texture 1 always holds U and texture 2 always V. The semi-planar formats
 * have one chroma plane, both samples in each texel: their kinds' shaders
 * tell the two orders apart. */
constexpr VEK_GLES2_Format kVekGles2Formats[] = {
    {SDL_OVERLAY_RV16, VEK_GLES2_KIND_RGB565, 1, {0, 0, 0}},
    {SDL_OVERLAY_RV24, VEK_GLES2_KIND_RGB888, 1, {0, 0, 0}},
    {SDL_OVERLAY_RV32, VEK_GLES2_KIND_RGBX8888, 1, {0, 0, 0}},
    {SDL_OVERLAY_I420, VEK_GLES2_KIND_YUV420P, 3, {0, 1, 2}},
    {SDL_OVERLAY_YV12, VEK_GLES2_KIND_YUV420P, 3, {0, 2, 1}},
    {SDL_OVERLAY_I4AL, VEK_GLES2_KIND_YUV444P10LE, 3, {0, 1, 2}},
    {SDL_OVERLAY_NV12, VEK_GLES2_KIND_NV12, 2, {0, 1, 0}},
    {SDL_OVERLAY_NV21, VEK_GLES2_KIND_NV21, 2, {0, 1, 0}},
};

/* The row of a drawable format, or null. */
constexpr const VEK_GLES2_Format *vek_gles2_format(Uint32 format)
{
    for (const VEK_GLES2_Format &row : kVekGles2Formats)
        if (row.format == format)
            return &row;
    return nullptr;
}

constexpr bool vek_gles2_is_drawable(Uint32 format)
{
    return vek_gles2_format(format) != nullptr;
}

#endif
