/* SPDX-License-Identifier: Apache-2.0 */
/* Fragment shader of planar 8-bit YUV: three one-channel textures, Y, U, V,
 * offset and multiplied by the colour matrix; the result is not clamped.
 * Compiled as C++; no version directive (GLSL ES 1.00). The statements are
 * written one a line, but the text is one line, a blank between statements. */
#include "veksdl/gles2/fsh/yuv_shared_internal.h"
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] =
    VEK_GLES2_YUV_PROLOGUE
    "mediump vec3 yuv; "
    "lowp vec3 rgb; "
    "yuv.x = (texture2D(us2_SamplerX, vv2_Texcoord).r - (16.0 / 255.0)); "
    "yuv.y = (texture2D(us2_SamplerY, vv2_TexcoordY).r - 0.5); "
    "yuv.z = (texture2D(us2_SamplerZ, vv2_TexcoordZ).r - 0.5); "
    VEK_GLES2_YUV_EPILOGUE;
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_yuv420p(void)
{
    return g_shader;
}
