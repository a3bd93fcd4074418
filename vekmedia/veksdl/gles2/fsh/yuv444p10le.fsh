/* Fragment shader of 10-bit YUV in 16-bit little-endian words: each texel is
 * luminance (low byte) plus alpha (high byte), put back together here. The luma
 * offset stays 16/255, as for 8-bit input.
 * Compiled as C++; one line, no version directive (GLSL ES 1.00). */
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] = "precision highp float; varying highp vec2 vv2_Texcoord; uniform mat3 um3_ColorConversion; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { mediump vec3 yuv_l; mediump vec3 yuv_h; mediump vec3 yuv; lowp vec3 rgb; yuv_l.x = texture2D(us2_SamplerX, vv2_Texcoord).r; yuv_h.x = texture2D(us2_SamplerX, vv2_Texcoord).a; yuv_l.y = texture2D(us2_SamplerY, vv2_Texcoord).r; yuv_h.y = texture2D(us2_SamplerY, vv2_Texcoord).a; yuv_l.z = texture2D(us2_SamplerZ, vv2_Texcoord).r; yuv_h.z = texture2D(us2_SamplerZ, vv2_Texcoord).a; yuv = (yuv_l * 255.0 + yuv_h * 255.0 * 256.0) / (1023.0) - vec3(16.0 / 255.0, 0.5, 0.5); rgb = um3_ColorConversion * yuv; gl_FragColor = vec4(rgb, 1); }";
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_yuv444p10le(void)
{
    return g_shader;
}
