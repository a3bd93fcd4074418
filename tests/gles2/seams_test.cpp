// SPDX-License-Identifier: Apache-2.0
// Info-log buffer sizes and queued GL errors, which a real driver does not
// produce on demand, through interposed GL entry points around a real context.
#include <gtest/gtest.h>

#include <string>

#include "gles2/gl_interpose.h"
#include "gles2/gles2_test_util.h"

namespace {

constexpr const char *kBrokenFragmentShader = "void main() { syntax error }";
constexpr const char *kUnlinkableFragmentShader =
    "precision highp float; varying highp vec3 vv3_Missing; void main() { gl_FragColor = vec4(vv3_Missing, 1); }";

class SeamsGl : public GlFixture {
protected:
    void TearDown() override { glseam::disarm(); }
};

struct InfoLogCase {
    int length;           // reported length, terminator included
    GLsizei buffer_size;  // what the library hands to the info-log call
    int logged_chars;
};

// A 32-byte stack buffer (31 handed to GL) up to a length of 32; above that a
// heap buffer of the whole length.
const InfoLogCase kInfoLogCases[] = {{31, 31, 30}, {32, 31, 30}, {33, 33, 32}, {80, 80, 79}};

TEST_F(SeamsGl, ShaderInfoLogBufferFollowsTheReportedLength)
{
    for (const InfoLogCase &c : kInfoLogCases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        log_.clear();
        glseam::fake_info_log(c.length);
        EXPECT_EQ(VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, kBrokenFragmentShader), 0u);
        EXPECT_EQ(glseam::info_log_buffer_sizes(), std::vector<GLsizei>{c.buffer_size});
        const std::string text(glseam::info_log_text(), (size_t)c.logged_chars);
        EXPECT_EQ(log_.count_exact("[GLES2][Shader] error " + text + "\n"), 1) << log_.dump();
        EXPECT_EQ(log_.texts().size(), 1u) << log_.dump();
    }
}

TEST_F(SeamsGl, ProgramInfoLogBufferFollowsTheReportedLength)
{
    for (const InfoLogCase &c : kInfoLogCases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        log_.clear();
        glseam::fake_info_log(c.length);
        EXPECT_EQ(VEK_GLES2_Renderer_create_base(kUnlinkableFragmentShader), nullptr);
        EXPECT_EQ(glseam::info_log_buffer_sizes(), std::vector<GLsizei>{c.buffer_size});
        const std::string text(glseam::info_log_text(), (size_t)c.logged_chars);
        EXPECT_EQ(log_.count_exact("[GLES2][Program] error " + text + "\n"), 1) << log_.dump();
    }
}

TEST_F(SeamsGl, EmptyInfoLogsSayso)
{
    glseam::fake_info_log(0);
    EXPECT_EQ(VEK_GLES2_loadShader(GL_FRAGMENT_SHADER, kBrokenFragmentShader), 0u);
    EXPECT_EQ(VEK_GLES2_Renderer_create_base(kUnlinkableFragmentShader), nullptr);
    EXPECT_TRUE(glseam::info_log_buffer_sizes().empty());
    EXPECT_EQ(log_.count_exact("[GLES2][Shader] empty info\n"), 1) << log_.dump();
    EXPECT_EQ(log_.count_exact("[GLES2][Program] empty info\n"), 1) << log_.dump();
    EXPECT_EQ(log_.texts().size(), 2u) << log_.dump();
}

TEST_F(SeamsGl, CheckErrorDrainsEveryQueuedErrorInOrder)
{
    glseam::queue_errors({GL_INVALID_ENUM, GL_OUT_OF_MEMORY});
    VEK_GLES2_checkError("glTexImage2D");
    const auto texts = log_.texts();
    ASSERT_EQ(texts.size(), 2u) << log_.dump();
    EXPECT_EQ(texts[0], "[GLES2] after glTexImage2D() glError (0x500)\n");
    EXPECT_EQ(texts[1], "[GLES2] after glTexImage2D() glError (0x505)\n");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
