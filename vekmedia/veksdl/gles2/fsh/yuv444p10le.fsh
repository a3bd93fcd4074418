/* SPDX-License-Identifier: Apache-2.0 */
/* Fragment shader of 10-bit YUV in 16-bit little-endian words: each texel is
 * luminance (low byte) plus alpha (high byte), put back together here. The luma
 * offset stays 16/255, as for 8-bit input.
 * Compiled as C++; no version directive (GLSL ES 1.00). The statements are
 * written one a line, but the text is one line, a blank between statements. */
#include "veksdl/gles2/fsh/yuv_shared_internal.h"
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] =
    VEK_GLES2_YUV_PROLOGUE
    "mediump vec3 yuv_l; "
    "mediump vec3 yuv_h; "
    "mediump vec3 yuv; "
    "lowp vec3 rgb; "
    "yuv_l.x = texture2D(us2_SamplerX, vv2_Texcoord).r; "
    "yuv_h.x = texture2D(us2_SamplerX, vv2_Texcoord).a; "
    "yuv_l.y = texture2D(us2_SamplerY, vv2_TexcoordY).r; "
    "yuv_h.y = texture2D(us2_SamplerY, vv2_TexcoordY).a; "
    "yuv_l.z = texture2D(us2_SamplerZ, vv2_TexcoordZ).r; "
    "yuv_h.z = texture2D(us2_SamplerZ, vv2_TexcoordZ).a; "
    "yuv = (yuv_l * 255.0 + yuv_h * 255.0 * 256.0) / (1023.0) - vec3(16.0 / 255.0, 0.5, 0.5); "
    VEK_GLES2_YUV_EPILOGUE;
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_yuv444p10le(void)
{
    return g_shader;
}
