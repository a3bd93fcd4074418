/* Fragment shader of planar 8-bit YUV: three one-channel textures, Y, U, V,
 * offset and multiplied by the colour matrix; the result is not clamped.
 * Compiled as C++; one line, no version directive (GLSL ES 1.00). */
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] = "precision highp float; varying highp vec2 vv2_Texcoord; uniform mat3 um3_ColorConversion; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { mediump vec3 yuv; lowp vec3 rgb; yuv.x = (texture2D(us2_SamplerX, vv2_Texcoord).r - (16.0 / 255.0)); yuv.y = (texture2D(us2_SamplerY, vv2_Texcoord).r - 0.5); yuv.z = (texture2D(us2_SamplerZ, vv2_Texcoord).r - 0.5); rgb = um3_ColorConversion * yuv; gl_FragColor = vec4(rgb, 1); }";
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_yuv420p(void)
{
    return g_shader;
}
