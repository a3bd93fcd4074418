/* SPDX-License-Identifier: Apache-2.0 */
/* The vertex shader every renderer shares: projects the quad and hands the
 * texture coordinate on unchanged.
 * Compiled as C++; no version directive (GLSL ES 1.00). The statements are
 * written one a line, but the text is one line, a blank between statements. */
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] =
    "precision highp float; "
    "varying highp vec2 vv2_Texcoord; "
    "attribute highp vec4 av4_Position; "
    "attribute highp vec2 av2_Texcoord; "
    "uniform mat4 um4_ModelViewProjection; "
    "void main() { "
    "gl_Position = um4_ModelViewProjection * av4_Position; "
    "vv2_Texcoord = av2_Texcoord.xy; "
    "}";
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getVertexShader_default(void)
{
    return g_shader;
}
