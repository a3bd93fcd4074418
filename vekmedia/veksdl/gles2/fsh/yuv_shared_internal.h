/* SPDX-License-Identifier: Apache-2.0 */
/* What the two YUV fragment shaders share, as SDL2's shader file shares it:
 * the declarations and the start of main, and the end of main, which turns
 * Y, U, V into RGB.
 *
 * Textures 0, 1 and 2 are read at vv2_Texcoord, vv2_TexcoordY and
 * vv2_TexcoordZ as the vertex stage hands them over, with no arithmetic
 * before the read. The matrix works on offset-free Y, U, V; uv3_ColorOffset
 * adds what the picture's range needs on top (zero for limited range). */
#ifndef VEKSDL_GLES2_FSH_YUV_SHARED_INTERNAL_H
#define VEKSDL_GLES2_FSH_YUV_SHARED_INTERNAL_H

// clang-format off
#define VEK_GLES2_YUV_PROLOGUE \
    "precision highp float; " \
    "varying highp vec2 vv2_Texcoord; " \
    "varying highp vec2 vv2_TexcoordY; " \
    "varying highp vec2 vv2_TexcoordZ; " \
    "uniform mat3 um3_ColorConversion; " \
    "uniform vec3 uv3_ColorOffset; " \
    "uniform lowp sampler2D us2_SamplerX; " \
    "uniform lowp sampler2D us2_SamplerY; " \
    "uniform lowp sampler2D us2_SamplerZ; " \
    "void main() { "

#define VEK_GLES2_YUV_EPILOGUE \
    "rgb = um3_ColorConversion * yuv + uv3_ColorOffset; " \
    "gl_FragColor = vec4(rgb, 1); " \
    "}"
// clang-format on

#endif
