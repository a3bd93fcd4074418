/* SPDX-License-Identifier: Apache-2.0 */
/* The vertex shader every renderer shares: projects the quad and works out
 * where each texture is sampled, so that the fragment shaders read their
 * textures at interpolated coordinates as they come (no dependent texture
 * reads, which tile-based GPUs cannot prefetch). Texture 0 takes the quad's
 * texture coordinate unchanged; textures 1 and 2 (the chroma planes) take it
 * scaled by uv2_TexcoordScale, since their rows may be padded on their own
 * and their row count rounded up. The RGB kinds read only vv2_Texcoord.
 * Compiled as C++; no version directive (GLSL ES 1.00). The statements are
 * written one a line, but the text is one line, a blank between statements. */
#include "veksdl/veksdl_gles2.h"

namespace {

// clang-format off
const char g_shader[] =
    "precision highp float; "
    "varying highp vec2 vv2_Texcoord; "
    "varying highp vec2 vv2_TexcoordY; "
    "varying highp vec2 vv2_TexcoordZ; "
    "attribute highp vec4 av4_Position; "
    "attribute highp vec2 av2_Texcoord; "
    "uniform mat4 um4_ModelViewProjection; "
    "uniform highp vec2 uv2_TexcoordScale[2]; "
    "void main() { "
    "gl_Position = um4_ModelViewProjection * av4_Position; "
    "vv2_Texcoord = av2_Texcoord.xy; "
    "vv2_TexcoordY = av2_Texcoord.xy * uv2_TexcoordScale[0]; "
    "vv2_TexcoordZ = av2_Texcoord.xy * uv2_TexcoordScale[1]; "
    "}";
// clang-format on

}  // namespace

extern "C" const char *VEK_GLES2_getVertexShader_default(void)
{
    return g_shader;
}
