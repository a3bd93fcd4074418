// SPDX-License-Identifier: Apache-2.0
// Shader texts, shader loading, colour matrices and the GL diagnostics, on a
// real GL driver.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>

#include "gles2/gles2_test_util.h"

namespace {

// Checks the GLES2 shader sources, the shader loader, the two colour matrices and the functions
// that log GL state. One table pairs each source getter with its expected length and text, and the
// tests that walk all sources share it, telling the vertex shader from the fragment shaders by
// comparing the getter pointer. Plain tests look only at strings and numbers; fixture tests call
// GL and judge the result by the captured log, the returned name and the GL error queue. Because
// that queue and the log carry over between calls, the order of steps inside a fixture test
// matters.
struct ShaderText {
    const char *name;
    // Doubles as the row's identity: tests compare it with VEK_GLES2_getVertexShader_default to
    // pick the shader type or to skip the vertex row.
    const char *(*getter)(void);
    // Counted without the terminator, as strlen gives it, so it must be updated together with the
    // text.
    size_t length;
    const char *text;
};

// The texts as GL receives them, one line each. The vertex shader works out
// where each texture is read (textures 1 and 2 scaled by uv2_TexcoordScale)
// and the fragment shaders read at those varyings unchanged; the YUV ones add
// uv3_ColorOffset after the matrix. The RGB text is the original one.
// clang-format off
const ShaderText kShaderTexts[] = {
    {"getVertexShader_default", VEK_GLES2_getVertexShader_default, 486,
     "precision highp float; varying highp vec2 vv2_Texcoord; varying highp vec2 vv2_TexcoordY; varying highp vec2 vv2_TexcoordZ; attribute highp vec4 av4_Position; attribute highp vec2 av2_Texcoord; uniform mat4 um4_ModelViewProjection; uniform highp vec2 uv2_TexcoordScale[2]; void main() { gl_Position = um4_ModelViewProjection * av4_Position; vv2_Texcoord = av2_Texcoord.xy; vv2_TexcoordY = av2_Texcoord.xy * uv2_TexcoordScale[0]; vv2_TexcoordZ = av2_Texcoord.xy * uv2_TexcoordScale[1]; }"},
    {"getFragmentShader_rgb", VEK_GLES2_getFragmentShader_rgb, 175,
     "precision highp float; varying highp vec2 vv2_Texcoord; uniform lowp sampler2D us2_SamplerX; void main() { gl_FragColor = vec4(texture2D(us2_SamplerX, vv2_Texcoord).rgb, 1); }"},
    {"getFragmentShader_yuv420p", VEK_GLES2_getFragmentShader_yuv420p, 611,
     "precision highp float; varying highp vec2 vv2_Texcoord; varying highp vec2 vv2_TexcoordY; varying highp vec2 vv2_TexcoordZ; uniform mat3 um3_ColorConversion; uniform vec3 uv3_ColorOffset; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { mediump vec3 yuv; lowp vec3 rgb; yuv.x = (texture2D(us2_SamplerX, vv2_Texcoord).r - (16.0 / 255.0)); yuv.y = (texture2D(us2_SamplerY, vv2_TexcoordY).r - 0.5); yuv.z = (texture2D(us2_SamplerZ, vv2_TexcoordZ).r - 0.5); rgb = um3_ColorConversion * yuv + uv3_ColorOffset; gl_FragColor = vec4(rgb, 1); }"},
    {"getFragmentShader_yuv444p10le", VEK_GLES2_getFragmentShader_yuv444p10le, 866,
     "precision highp float; varying highp vec2 vv2_Texcoord; varying highp vec2 vv2_TexcoordY; varying highp vec2 vv2_TexcoordZ; uniform mat3 um3_ColorConversion; uniform vec3 uv3_ColorOffset; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { mediump vec3 yuv_l; mediump vec3 yuv_h; mediump vec3 yuv; lowp vec3 rgb; yuv_l.x = texture2D(us2_SamplerX, vv2_Texcoord).r; yuv_h.x = texture2D(us2_SamplerX, vv2_Texcoord).a; yuv_l.y = texture2D(us2_SamplerY, vv2_TexcoordY).r; yuv_h.y = texture2D(us2_SamplerY, vv2_TexcoordY).a; yuv_l.z = texture2D(us2_SamplerZ, vv2_TexcoordZ).r; yuv_h.z = texture2D(us2_SamplerZ, vv2_TexcoordZ).a; yuv = (yuv_l * 255.0 + yuv_h * 255.0 * 256.0) / (1023.0) - vec3(16.0 / 255.0, 0.5, 0.5); rgb = um3_ColorConversion * yuv + uv3_ColorOffset; gl_FragColor = vec4(rgb, 1); }"},
    {"getFragmentShader_nv12", VEK_GLES2_getFragmentShader_nv12, 566,
     "precision highp float; varying highp vec2 vv2_Texcoord; varying highp vec2 vv2_TexcoordY; varying highp vec2 vv2_TexcoordZ; uniform mat3 um3_ColorConversion; uniform vec3 uv3_ColorOffset; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { mediump vec3 yuv; lowp vec3 rgb; yuv.x = (texture2D(us2_SamplerX, vv2_Texcoord).r - (16.0 / 255.0)); yuv.yz = (texture2D(us2_SamplerY, vv2_TexcoordY).ra - vec2(0.5, 0.5)); rgb = um3_ColorConversion * yuv + uv3_ColorOffset; gl_FragColor = vec4(rgb, 1); }"},
    {"getFragmentShader_nv21", VEK_GLES2_getFragmentShader_nv21, 566,
     "precision highp float; varying highp vec2 vv2_Texcoord; varying highp vec2 vv2_TexcoordY; varying highp vec2 vv2_TexcoordZ; uniform mat3 um3_ColorConversion; uniform vec3 uv3_ColorOffset; uniform lowp sampler2D us2_SamplerX; uniform lowp sampler2D us2_SamplerY; uniform lowp sampler2D us2_SamplerZ; void main() { mediump vec3 yuv; lowp vec3 rgb; yuv.x = (texture2D(us2_SamplerX, vv2_Texcoord).r - (16.0 / 255.0)); yuv.yz = (texture2D(us2_SamplerY, vv2_TexcoordY).ar - vec2(0.5, 0.5)); rgb = um3_ColorConversion * yuv + uv3_ColorOffset; gl_FragColor = vec4(rgb, 1); }"},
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
        // Compares pointers, not contents: a getter that built an equal string in a new buffer on
        // each call would fail here.
        EXPECT_EQ(shader.getter(), text) << "the same constant text every time";
    }
}

// Names declared in text as "varying highp vec2 NAME;".
std::set<std::string> varyings_of(const std::string &text)
{
    std::set<std::string> names;
    const std::string decl = "varying highp vec2 ";
    // Searching again from at + 1 is enough to move past the current match, since the declaration
    // prefix cannot overlap itself.
    for (size_t at = text.find(decl); at != std::string::npos; at = text.find(decl, at + 1)) {
        const size_t begin = at + decl.size();
        // The name runs up to the next semicolon: "varying highp vec2 vv2_TexcoordY;" gives
        // "vv2_TexcoordY".
        names.insert(text.substr(begin, text.find(';', begin) - begin));
    }
    return names;
}

// Tile-based GPUs prefetch a texture read only when its coordinate is a
// varying as it comes: every read in every fragment shader must take one of
// the vertex shader's varyings, with nothing computed on it first.
TEST(ShaderTexts, EveryTextureReadTakesAVaryingAsItComes)
{
    const std::set<std::string> written = varyings_of(VEK_GLES2_getVertexShader_default());
    for (const ShaderText &shader : kShaderTexts) {
        // The vertex text has no texture reads, so it would fail the check that at least one was
        // found.
        if (shader.getter == VEK_GLES2_getVertexShader_default)
            continue;
        SCOPED_TRACE(shader.name);
        const std::string text = shader.getter();
        const std::set<std::string> declared = varyings_of(text);
        int reads = 0;
        const std::string call = "texture2D(";
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1), ++reads) {
            // For "texture2D(us2_SamplerY, vv2_TexcoordY).ra" the comma follows the sampler and
            // the bracket follows the coordinate, leaving "vv2_TexcoordY". The separator must be a
            // comma and a space, as the texts are written.
            const size_t comma = text.find(", ", at);
            const size_t close = text.find(')', comma);
            // Covers a missing comma too: searching for the bracket from npos also gives npos. It
            // has to stop the test before the substr below uses these positions.
            ASSERT_NE(close, std::string::npos);
            const std::string coordinate = text.substr(comma + 2, close - comma - 2);
            // Any arithmetic stays in the extracted string, so "vv2_Texcoord * 2.0" would match no
            // declared name and fail.
            EXPECT_EQ(declared.count(coordinate), 1u) << "read at " << coordinate;
            EXPECT_EQ(written.count(coordinate), 1u) << coordinate << " is not written by the vertex shader";
        }
        // Without this, a text that spelled its reads differently would pass with nothing checked.
        EXPECT_GT(reads, 0);
    }
}

TEST(ColorMatrices, HoldBt709AndBt601ColumnMajor)
{
    // The shaders compute matrix * yuv, so elements 0 to 2 weigh Y, 3 to 5 weigh U and 6 to 8
    // weigh V. Red therefore takes elements 0, 3 and 6: for BT.709 that is 1.164 * y + 0 * u +
    // 1.793 * v.
    const GLfloat bt709[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f};
    const GLfloat bt601[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f};
    for (int k = 0; k < 9; ++k) {
        // Exact float equality works because nothing is computed: the same literals are expected
        // on both sides.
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
    // Success must be silent, so even a warning logged for a shader that compiled would fail.
    EXPECT_EQ(log_.texts().size(), 0u) << log_.dump();
}

TEST_F(ShaderGl, BrokenShaderReturnsZeroLogsTheDriverMessageAndLeavesNoShader)
{
    // The source lacks the semicolon after its only statement, so compilation must fail while the
    // shader type is valid.
    EXPECT_EQ(VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, kBrokenFragmentShader), 0u);

    // Must stop the test on failure, as the next line indexes the first entry.
    ASSERT_EQ(log_.texts().size(), 1u) << log_.dump();
    const std::string line = log_.texts()[0];
    const std::string prefix = "[GLES2][Shader] error ";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    // The extra 1 is the trailing newline. The prefix has 22 characters, so a line of 23 would
    // carry no message and fail.
    EXPECT_GT(line.size(), prefix.size() + 1) << "carries the driver's message";
    EXPECT_EQ(line.back(), '\n');

    // Nothing else was made in this fresh context, so no name may be alive.
    for (GLuint name = 1; name < 256; ++name)
        EXPECT_FALSE(glIsShader(name)) << "shader " << name << " left behind";
    // A failed compile is reported through the shader's compile status, not as a GL error, and
    // glIsShader raises none for unused names.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderGl, CreateShaderFailureReturnsZeroAfterLoggingTheError)
{
    // The source is a valid one, so the unknown shader type is the only cause of failure. GL
    // answers it with name 0 and GL_INVALID_ENUM, 0x500.
    EXPECT_EQ(VEK_GLES2_loadShader(0x1234, VEK_GLES2_getFragmentShader_rgb()), 0u);
    EXPECT_EQ(log_.count_exact("[GLES2] after glCreateShader() glError (0x500)\n"), 1) << log_.dump();
    // A single line also shows that no info-log message follows when there is no shader to ask.
    EXPECT_EQ(log_.texts().size(), 1u) << log_.dump();
}

TEST_F(ShaderGl, CheckErrorLogsAndDrainsARealError)
{
    glEnable(0xDEAD);
    VEK_GLES2_checkError("glEnable(probe)");
    // The function appends "()" to whatever label it gets, hence the doubled brackets after a
    // label that has its own.
    EXPECT_EQ(log_.count_exact("[GLES2] after glEnable(probe)() glError (0x500)\n"), 1) << log_.dump();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Cleared so that the count below covers only the call made with an empty error queue.
    log_.clear();
    VEK_GLES2_checkError("quiet");
    EXPECT_EQ(log_.texts().size(), 0u) << log_.dump();
}

TEST_F(ShaderGl, PrintStringLogsNameAndValue)
{
    VEK_GLES2_printString("Version", GL_VERSION);
    // The version differs between drivers, so the expected line is built from the same query.
    const std::string version = (const char *)glGetString(GL_VERSION);
    EXPECT_EQ(log_.count_exact("[GLES2] Version = " + version + "\n"), 1) << log_.dump();
}

// glGetString answers null for an unknown selector; the line must still be
// written without handing null to %s.
TEST_F(ShaderGl, PrintStringOfAnUnknownSelectorWritesNull)
{
    VEK_GLES2_printString("Bogus", 0x1234);
    EXPECT_EQ(log_.count_exact("[GLES2] Bogus = (null)\n"), 1) << log_.dump();
    // The rejected glGetString selector raises GL_INVALID_ENUM; the loop empties the queue whether
    // or not an error is still waiting.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Null labels are not programming errors: the lines are written with "(null)".
TEST_F(ShaderGl, NullLabelsAreWrittenAsNull)
{
    // An error has to be queued first, since checkError writes nothing without one and the null
    // label would go untested.
    glEnable(0xDEAD);
    VEK_GLES2_checkError(nullptr);
    VEK_GLES2_printString(nullptr, GL_VERSION);
    EXPECT_EQ(log_.count_exact("[GLES2] after (null)() glError (0x500)\n"), 1) << log_.dump();
    // Only the start of the line is given, because the version after it depends on the driver.
    EXPECT_EQ(log_.count("[GLES2] (null) = "), 1) << log_.dump();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShaderDeath, NullSourceEndsTheProcess)
{
    // This style starts the test binary afresh for the child process instead of continuing from a
    // fork, which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Dying is not enough: the child's stderr must also mention shader_source, so a bare crash
    // further on would not pass.
    EXPECT_DEATH(VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, nullptr), "shader_source");
}

}  // namespace
