/* SPDX-License-Identifier: Apache-2.0 */
/* Fragment shaders of semi-planar 8-bit YUV 4:2:0: a one-channel luma
 * texture and a two-channel chroma texture at half size, each chroma texel
 * one sample pair (first byte in luminance, read as r; second in alpha).
 * NV12 stores U first, NV21 V first: the two texts differ only in which
 * channel they take for which. Offset and matrix as for planar YUV; the
 * result is not clamped. Compiled as C++; no version directive (GLSL ES
 * 1.00). The statements are written one a line, but the text is one line, a
 * blank between statements. */
#include "veksdl/gles2/fsh/yuv_shared_internal.h"
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
#define VEK_GLES2_SEMIPLANAR_SHADER(chroma_channels) \
    VEK_GLES2_YUV_PROLOGUE \
    "mediump vec3 yuv; " \
    "lowp vec3 rgb; " \
    "yuv.x = (texture2D(us2_SamplerX, vv2_Texcoord).r - (16.0 / 255.0)); " \
    "yuv.yz = (texture2D(us2_SamplerY, vv2_TexcoordY)." chroma_channels " - vec2(0.5, 0.5)); " \
    VEK_GLES2_YUV_EPILOGUE

const char g_shader_nv12[] = VEK_GLES2_SEMIPLANAR_SHADER("ra");
const char g_shader_nv21[] = VEK_GLES2_SEMIPLANAR_SHADER("ar");
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_nv12(void)
{
    return g_shader_nv12;
}

extern "C" const char *VEK_GLES2_getFragmentShader_nv21(void)
{
    return g_shader_nv21;
}
