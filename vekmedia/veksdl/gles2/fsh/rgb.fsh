/* SPDX-License-Identifier: Apache-2.0 */
/* Fragment shader of the three packed RGB kinds: keeps red, green and blue and
 * forces alpha to 1, so the fourth byte of an RGBX picture is never used. The
 * texture is read at the interpolated coordinate as it comes; the upload
 * keeps linear filtering off the padding at the row ends.
 * Compiled as C++; no version directive (GLSL ES 1.00). The statements are
 * written one a line, but the text is one line, a blank between statements. */
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] =
    "precision highp float; "
    "varying highp vec2 vv2_Texcoord; "
    "uniform lowp sampler2D us2_SamplerX; "
    "void main() { "
    "gl_FragColor = vec4(texture2D(us2_SamplerX, vv2_Texcoord).rgb, 1); "
    "}";
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getFragmentShader_rgb(void)
{
    return g_shader;
}
