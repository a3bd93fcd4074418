/* SPDX-License-Identifier: Apache-2.0 */
/* What the two YUV fragment shaders share, as SDL2's shader file shares it:
 * the declarations and the start of main, which works out where each plane is
 * sampled, and the end of main, which turns Y, U, V into RGB.
 *
 * Each plane k is sampled at vv2_Texcoord scaled by uv4_Crop[k].xy (planes
 * whose rows are not the first plane's rows in proportion, such as chroma
 * rows padded on their own) and held at uv4_Crop[k].zw, half a texel inside
 * its last visible column and row, so that linear filtering never reaches the
 * padding. The matrix works on offset-free Y, U, V; uv3_ColorOffset adds what
 * the picture's range needs on top (zero for limited range). */
#ifndef VEKSDL_GLES2_FSH_YUV_SHARED_INTERNAL_H
#define VEKSDL_GLES2_FSH_YUV_SHARED_INTERNAL_H

// clang-format off
#define VEK_GLES2_YUV_PROLOGUE \
    "precision highp float; " \
    "varying highp vec2 vv2_Texcoord; " \
    "uniform mat3 um3_ColorConversion; " \
    "uniform vec3 uv3_ColorOffset; " \
    "uniform highp vec4 uv4_Crop[3]; " \
    "uniform lowp sampler2D us2_SamplerX; " \
    "uniform lowp sampler2D us2_SamplerY; " \
    "uniform lowp sampler2D us2_SamplerZ; " \
    "void main() { " \
    "highp vec2 tx = min(vv2_Texcoord * uv4_Crop[0].xy, uv4_Crop[0].zw); " \
    "highp vec2 ty = min(vv2_Texcoord * uv4_Crop[1].xy, uv4_Crop[1].zw); " \
    "highp vec2 tz = min(vv2_Texcoord * uv4_Crop[2].xy, uv4_Crop[2].zw); "

#define VEK_GLES2_YUV_EPILOGUE \
    "rgb = um3_ColorConversion * yuv + uv3_ColorOffset; " \
    "gl_FragColor = vec4(rgb, 1); " \
    "}"
// clang-format on

#endif
