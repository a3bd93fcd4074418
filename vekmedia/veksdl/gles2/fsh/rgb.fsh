/* SPDX-License-Identifier: Apache-2.0 */
/* Fragment shader of the three packed RGB kinds: keeps red, green and blue and
 * forces alpha to 1, so the fourth byte of an RGBX picture is never used. The
 * texture is sampled no further right or down than half a texel inside its
 * last visible column and row (uv4_Crop[0].zw), so that linear filtering never
 * reaches the padding at the row ends.
 * Compiled as C++; no version directive (GLSL ES 1.00). The statements are
 * written one a line, but the text is one line, a blank between statements. */
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] =
    "precision highp float; "
    "varying highp vec2 vv2_Texcoord; "
    "uniform lowp sampler2D us2_SamplerX; "
    "uniform highp vec4 uv4_Crop[1]; "
    "void main() { "
    "gl_FragColor = vec4(texture2D(us2_SamplerX, min(vv2_Texcoord * uv4_Crop[0].xy, uv4_Crop[0].zw)).rgb, 1); "
    "}";
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_rgb(void)
{
    return g_shader;
}
