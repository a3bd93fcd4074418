// SPDX-License-Identifier: Apache-2.0
// Shader texts, shader loading, colour matrices and the GL diagnostics, on a
// real GL driver.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "gles2/gles2_test_util.h"

namespace {

struct ShaderText {
    const char *name;
    const char *(*getter)(void);
    size_t length;
    const char *text;
};

// The texts as GL receives them, one line each. The fragment shaders sample
// each plane through uv4_Crop and the YUV ones add uv3_ColorOffset after the
// matrix; everything else is as it always was.
// clang-format off
const ShaderText kShaderTexts[] = {
    {"getVertexShader_default", VEK_GLES2_getVertexShader_default, 265,
     "precision highp float; varying highp vec2 vv2_Texcoord; attribute highp vec4 av4_Position; attribute highp vec2 av2_Texcoord; uniform mat4 um4_ModelViewProjection; void main() { gl_Position = um4_ModelViewProjection * av4_Position; vv2_Texcoord = av2_Texcoord.xy; }"},
    {"getFragmentShader_rgb", VEK_GLES2_getFragmentShader_rgb, 245,
     "precision highp float; varying highp vec2 vv2_Texcoord; uniform lowp sampler2D us2_SamplerX; uniform highp vec4 uv4_Crop[1]; void main() { gl_FragColor = vec4(texture2D(us2_SamplerX, min(vv2_Texcoord * uv4_Crop[0].xy, uv4_Crop[0].zw)).rgb, 1); }"},
    {"getFragmentShader_yuv420p", VEK_GLES2_getFragmentShader_yuv420p, 747,
     "precision highp float; varying highp vec2 vv2_Texcoord; uniform mat3 um3_ColorConversion; uniform vec3 uv3_ColorOffset; uniform highp vec4 uv4_Crop[3]; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { highp vec2 tx = min(vv2_Texcoord * uv4_Crop[0].xy, uv4_Crop[0].zw); highp vec2 ty = min(vv2_Texcoord * uv4_Crop[1].xy, uv4_Crop[1].zw); highp vec2 tz = min(vv2_Texcoord * uv4_Crop[2].xy, uv4_Crop[2].zw); mediump vec3 yuv; lowp vec3 rgb; yuv.x = (texture2D(us2_SamplerX, tx).r - (16.0 / 255.0)); yuv.y = (texture2D(us2_SamplerY, ty).r - 0.5); yuv.z = (texture2D(us2_SamplerZ, tz).r - 0.5); rgb = um3_ColorConversion * yuv + uv3_ColorOffset; gl_FragColor = vec4(rgb, 1); }"},
    {"getFragmentShader_yuv444p10le", VEK_GLES2_getFragmentShader_yuv444p10le, 970,
     "precision highp float; varying highp vec2 vv2_Texcoord; uniform mat3 um3_ColorConversion; uniform vec3 uv3_ColorOffset; uniform highp vec4 uv4_Crop[3]; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { highp vec2 tx = min(vv2_Texcoord * uv4_Crop[0].xy, uv4_Crop[0].zw); highp vec2 ty = min(vv2_Texcoord * uv4_Crop[1].xy, uv4_Crop[1].zw); highp vec2 tz = min(vv2_Texcoord * uv4_Crop[2].xy, uv4_Crop[2].zw); mediump vec3 yuv_l; mediump vec3 yuv_h; mediump vec3 yuv; lowp vec3 rgb; yuv_l.x = texture2D(us2_SamplerX, tx).r; yuv_h.x = texture2D(us2_SamplerX, tx).a; yuv_l.y = texture2D(us2_SamplerY, ty).r; yuv_h.y = texture2D(us2_SamplerY, ty).a; yuv_l.z = texture2D(us2_SamplerZ, tz).r; yuv_h.z = texture2D(us2_SamplerZ, tz).a; yuv = (yuv_l * 255.0 + yuv_h * 255.0 * 256.0) / (1023.0) - vec3(16.0 / 255.0, 0.5, 0.5); rgb = um3_ColorConversion * yuv + uv3_ColorOffset; gl_FragColor = vec4(rgb, 1); }"},
};
// clang-format on

constexpr const char *kBrokenFragmentShader =
    "precision highp float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) }";

TEST(ShaderTexts, AreTheExactSingleLineTexts)
{
    for (const ShaderText &shader : kShaderTexts) {
        SCOPED_TRACE(shader.name);
        const char *text = shader.getter();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(strlen(text), shader.length);
        EXPECT_STREQ(text, shader.text);
        EXPECT_EQ(strchr(text, '\n'), nullptr);
        EXPECT_EQ(shader.getter(), text) << "the same constant text every time";
    }
}

TEST(ColorMatrices, HoldBt709AndBt601ColumnMajor)
{
    const GLfloat bt709[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f};
    const GLfloat bt601[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(VEK_GLES2_getColorMatrix_bt709()[k], bt709[k]) << "element " << k;
        EXPECT_EQ(VEK_GLES2_getColorMatrix_bt601()[k], bt601[k]) << "element " << k;
    }
}

class ShaderGl : public GlFixture {};

TEST_F(ShaderGl, EveryTextCompilesQuietly)
{
    for (const ShaderText &shader : kShaderTexts) {
        SCOPED_TRACE(shader.name);
        const GLenum type = shader.getter == VEK_GLES2_getVertexShader_default ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
        const GLuint name = VEK_GLES2_loadShader(type, shader.getter());
        EXPECT_NE(name, 0u);
        EXPECT_TRUE(glIsShader(name));
        glDeleteShader(name);
    }
    EXPECT_EQ(log_.texts().size(), 0u) << log_.dump();
}

TEST_F(ShaderGl, BrokenShaderReturnsZeroLogsTheDriverMessageAndLeavesNoShader)
{
    EXPECT_EQ(VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, kBrokenFragmentShader), 0u);

    ASSERT_EQ(log_.texts().size(), 1u) << log_.dump();
    const std::string line = log_.texts()[0];
    const std::string prefix = "[GLES2][Shader] error ";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    EXPECT_GT(line.size(), prefix.size() + 1) << "carries the driver's message";
    EXPECT_EQ(line.back(), '\n');

    // Nothing else was made in this fresh context, so no name may be alive.
    for (GLuint name = 1; name < 256; ++name)
        EXPECT_FALSE(glIsShader(name)) << "shader " << name << " left behind";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderGl, CreateShaderFailureReturnsZeroAfterLoggingTheError)
{
    EXPECT_EQ(VEK_GLES2_loadShader(0x1234, VEK_GLES2_getFragmentShader_rgb()), 0u);
    EXPECT_EQ(log_.count_exact("[GLES2] after glCreateShader() glError (0x500)\n"), 1) << log_.dump();
    EXPECT_EQ(log_.texts().size(), 1u) << log_.dump();
}

TEST_F(ShaderGl, CheckErrorLogsAndDrainsARealError)
{
    glEnable(0xDEAD);
    VEK_GLES2_checkError("glEnable(probe)");
    EXPECT_EQ(log_.count_exact("[GLES2] after glEnable(probe)() glError (0x500)\n"), 1) << log_.dump();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    log_.clear();
    VEK_GLES2_checkError("quiet");
    EXPECT_EQ(log_.texts().size(), 0u) << log_.dump();
}

TEST_F(ShaderGl, PrintStringLogsNameAndValue)
{
    VEK_GLES2_printString("Version", GL_VERSION);
    const std::string version = (const char *)glGetString(GL_VERSION);
    EXPECT_EQ(log_.count_exact("[GLES2] Version = " + version + "\n"), 1) << log_.dump();
}

// glGetString answers null for an unknown selector; the line must still be
// written without handing null to %s.
TEST_F(ShaderGl, PrintStringOfAnUnknownSelectorWritesNull)
{
    VEK_GLES2_printString("Bogus", 0x1234);
    EXPECT_EQ(log_.count_exact("[GLES2] Bogus = (null)\n"), 1) << log_.dump();
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Null labels are not programming errors: the lines are written with "(null)".
TEST_F(ShaderGl, NullLabelsAreWrittenAsNull)
{
    glEnable(0xDEAD);
    VEK_GLES2_checkError(nullptr);
    VEK_GLES2_printString(nullptr, GL_VERSION);
    EXPECT_EQ(log_.count_exact("[GLES2] after (null)() glError (0x500)\n"), 1) << log_.dump();
    EXPECT_EQ(log_.count("[GLES2] (null) = "), 1) << log_.dump();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShaderDeath, NullSourceEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, nullptr), "shader_source");
}

}  // namespace
