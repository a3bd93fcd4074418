// SPDX-License-Identifier: Apache-2.0
// The renderer core and the choice of a kind, on a real GL driver: program
// build, lifecycle, gravity, the crop of padded rows and the log lines.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>

#include <cmath>
#include <ostream>
#include <string>

#include "gles2/gles2_test_util.h"

namespace {

// Checks the renderer through its record's fields, GL queries, read-back pixels and captured log
// lines. The plain tests work on zeroed records without a context, while the fixture tests get a
// new context each and follow the order create, use, optional setGravity, renderOverlay. A draw
// logs the crop line below when it recomputes the geometry, so counting that line counts
// recomputations. For that reason the log is usually cleared just before the step being measured.
constexpr const char *kCropLine = "VEK_GLES2_Renderer_TexCoords_cropRight\n";
// Logged when a fit or fill has no usable frame or layer size; the quad then covers the whole
// surface.
constexpr const char *kInvalidSizeLine = "[GLES2] invalid width/height for gravity aspect\n";

// A fragment shader that compiles but reads a varying the vertex shader does
// not write, so the program does not link.
constexpr const char *kUnlinkableFragmentShader =
    "precision highp float; varying highp vec3 vv3_Missing; void main() { gl_FragColor = vec4(vv3_Missing, 1); }";

bool any_gl_object_alive()
{
    // GL has no call that lists live objects, so this probes low names. It relies on the driver
    // handing out small numbers, and on a context in which nothing else was created.
    for (GLuint name = 1; name < 256; ++name)
        if (glIsShader(name) || glIsProgram(name) || glIsTexture(name))
            return true;
    return false;
}

void expect_quad(const VEK_GLES2_Renderer &renderer, float x, float y)
{
    // Four x, y pairs: bottom left, bottom right, top left, top right. For x 1 and y 0.25 the
    // bottom edge lies at -0.25 and the top edge at 0.25.
    const float want[8] = {-x, -y, x, -y, -x, y, x, y};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(renderer.vertices[i], want[i]) << "vertices[" << i << "]";
}

float right_s(const VEK_GLES2_Renderer &renderer)
{
    // Texture coordinates are s, t pairs in the same corner order, so 2 and 6 are the s of the two
    // right corners. A crop has to move both, or the picture would be skewed.
    EXPECT_EQ(renderer.texcoords[2], renderer.texcoords[6]);
    return renderer.texcoords[2];
}

// An 8 x 8 picture of the format that draws clearly brighter than black.
std::unique_ptr<TestPicture> bright_picture(Uint32 format)
{
    // Luma 235, and 940 in ten bits, is limited-range white; chroma 128 and 512 is neutral.
    if (format == SDL_OVERLAY_I420)
        return make_i420(8, 8, 8, 235, 128, 128);
    if (format == SDL_OVERLAY_I4AL)
        return make_i4al(8, 8, 16, 940, 512, 512);
    if (format == SDL_OVERLAY_NV12 || format == SDL_OVERLAY_NV21) {
        auto i420 = make_i420(8, 8, 8, 235, 128, 128);
        return make_semiplanar_of(*i420, format);
    }
    // 64 bytes a row hold 8 pixels of up to 4 bytes each with room to spare, so one pitch serves
    // each packed format.
    auto picture = make_packed(format, 8, 8, 64);
    picture->fill(0, 0xff);
    return picture;
}

TEST(LoadOrtho, FillsTheProjection)
{
    struct Case {
        float l, r, b, t, n, f;
        float want[16];
    };
    // The second case traced: the scales are 2/4 = 0.5, 2/2 = 1 and -2/2 = -1. The offsets are
    // -(4+0)/4 = -1, -(2+0)/2 = -1 and -(3+1)/2 = -2, and they sit in elements 12 to 14 because
    // the matrix is column-major.
    const Case cases[] = {
        {-1, 1, -1, 1, -1, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {0, 4, 0, 2, 1, 3, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -1, -2, 1}},
    };
    for (const Case &c : cases) {
        VEK_GLES_Matrix m;
        // Filled with a value that no case expects, so an element the function leaves unwritten
        // fails the comparison, zeros included.
        for (float &v : m.m)
            v = 42.0f;
        VEK_GLES2_loadOrtho(&m, c.l, c.r, c.b, c.t, c.n, c.f);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(m.m[i], c.want[i]) << "element " << i << " for right " << c.r;
    }
}

// Gravities 0 to 2 are in range. One outside it is dropped when the layer size is unchanged, but
// is stored along with a new size; the draw then reports it as unknown.
TEST(SetGravity, StoresAChangeAndIgnoresAnOutOfRangeGravityAlone)
{
    struct Case {
        const char *what;
        int gravity, width, height;
        int want_gravity, want_width, want_height, want_changed;
    };
    // Each starts from gravity FIT and a 640 x 480 layer, nothing pending.
    const Case cases[] = {
        {"same values", 1, 640, 480, 1, 640, 480, 0},
        {"new gravity", 2, 640, 480, 2, 640, 480, 1},
        {"new width", 1, 800, 480, 1, 800, 480, 1},
        {"new height", 1, 640, 360, 1, 640, 360, 1},
        {"gravity 3 alone", 3, 640, 480, 1, 640, 480, 0},
        {"gravity -1 alone", -1, 640, 480, 1, 640, 480, 0},
        {"gravity 3 with a new layer", 3, 1024, 576, 3, 1024, 576, 1},
    };
    for (const Case &c : cases) {
        VEK_GLES2_Renderer renderer{};
        renderer.gravity = 1;
        renderer.layer_width = 640;
        renderer.layer_height = 480;
        // The result is 1 even when the call changes nothing, so it can't tell a caller whether
        // the value was taken.
        EXPECT_EQ(VEK_GLES2_Renderer_setGravity(&renderer, c.gravity, c.width, c.height), 1) << c.what;
        EXPECT_EQ(renderer.gravity, c.want_gravity) << c.what;
        EXPECT_EQ(renderer.layer_width, c.want_width) << c.what;
        EXPECT_EQ(renderer.layer_height, c.want_height) << c.what;
        EXPECT_EQ(renderer.vertices_changed, c.want_changed) << c.what;
    }
}

TEST(RendererRecord, FreePAndNullArguments)
{
    VEK_GLES2_Renderer_freeP(nullptr);
    // Both levels may be null: the address of the pointer, and the pointer itself.
    VEK_GLES2_Renderer *none = nullptr;
    VEK_GLES2_Renderer_freeP(&none);
    EXPECT_EQ(none, nullptr);

    // A zeroed record has an empty destroy slot and no GL names, so it can be freed without a
    // context. The caller's pointer must come back null.
    auto *renderer = (VEK_GLES2_Renderer *)calloc(1, sizeof(VEK_GLES2_Renderer));
    VEK_GLES2_Renderer_freeP(&renderer);
    EXPECT_EQ(renderer, nullptr);

    EXPECT_FALSE(VEK_GLES2_Renderer_isValid(nullptr));
    EXPECT_FALSE(VEK_GLES2_Renderer_isFormat(nullptr, 0));
    EXPECT_FALSE(VEK_GLES2_Renderer_use(nullptr));
    EXPECT_FALSE(VEK_GLES2_Renderer_renderOverlay(nullptr, nullptr));
    // These calls have no result to check; the test passes if they return.
    VEK_GLES2_Renderer_reset(nullptr);
    VEK_GLES2_Renderer_free(nullptr);
    VEK_GLES2_loadOrtho(nullptr, -1, 1, -1, 1, -1, 1);
}

// The destroy slot is a plain function pointer that can't carry state, so the count lives in a
// global.
int g_destroyed = 0;
void count_destroy(VEK_GLES2_Renderer *) { ++g_destroyed; }

TEST(RendererRecord, FreeCallsTheDestroySlotFirst)
{
    auto *renderer = (VEK_GLES2_Renderer *)calloc(1, sizeof(VEK_GLES2_Renderer));
    renderer->func_destroy = count_destroy;
    // Reset here so that a repeated run in the same process starts from zero again.
    g_destroyed = 0;
    VEK_GLES2_Renderer_free(renderer);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RendererDeath, ProgrammingErrorsEndTheProcess)
{
    // This style starts the test binary afresh for each death check instead of going on in a
    // forked child, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument is a pattern searched for in the dying process's error output, so the
    // message has to name the missing argument or slot.
    EXPECT_DEATH(VEK_GLES2_Renderer_create_base(nullptr), "fragment_shader_source");
    // A record that is not null but has empty slots gets past the null check and must stop at the
    // missing func_use.
    VEK_GLES2_Renderer no_slots{};
    EXPECT_DEATH(VEK_GLES2_Renderer_use(&no_slots), "func_use");
    EXPECT_DEATH(VEK_GLES2_Renderer_setGravity(nullptr, 0, 1, 1), "renderer");
}

class RendererGl : public GlFixture {};

TEST_F(RendererGl, CreateBaseLinksAndFindsTheSharedNames)
{
    // The base builds the program and looks up the names common to the kinds; the slots and
    // textures stay empty until a kind fills them.
    RendererPtr renderer(VEK_GLES2_Renderer_create_base(VEK_GLES2_getFragmentShader_rgb()));
    ASSERT_TRUE(renderer) << log_.dump();
    EXPECT_TRUE(VEK_GLES2_Renderer_isValid(renderer.get()));
    EXPECT_TRUE(glIsProgram(renderer->program));
    EXPECT_TRUE(glIsShader(renderer->vertex_shader));
    EXPECT_TRUE(glIsShader(renderer->fragment_shader));
    // Locations are stored unsigned, so "not found" has to be cast back before it can be compared
    // with -1.
    EXPECT_NE((GLint)renderer->av4_position, -1);
    EXPECT_NE((GLint)renderer->av2_texcoord, -1);
    EXPECT_NE((GLint)renderer->um4_mvp, -1);
    EXPECT_EQ(renderer->func_use, nullptr);
    EXPECT_EQ(renderer->func_uploadTexture, nullptr);
    EXPECT_EQ(renderer->plane_textures[0], 0u);
    EXPECT_EQ(renderer->gravity, 0);
    // Without an upload slot nothing is drawn.
    EXPECT_FALSE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), nullptr));
    EXPECT_EQ(log_.texts().size(), 0u) << log_.dump();
}

// A build that fails must not leave shaders and a program behind: the display
// path retries the build for every picture.
TEST_F(RendererGl, FailedBuildsLogTheCauseAndLeaveNoGlObjects)
{
    // Both shaders compile here, so the failure comes at the link, when two shaders and a program
    // already exist and need deleting.
    EXPECT_EQ(VEK_GLES2_Renderer_create_base(kUnlinkableFragmentShader), nullptr);
    EXPECT_EQ(log_.count("[GLES2][Program] error "), 1) << log_.dump();
    EXPECT_FALSE(any_gl_object_alive());

    log_.clear();
    // This one fails earlier, while compiling, and so covers the other cleanup path.
    EXPECT_EQ(VEK_GLES2_Renderer_create_base("void main() { syntax error }"), nullptr);
    EXPECT_EQ(log_.count("[GLES2][Shader] error "), 1) << log_.dump();
    EXPECT_FALSE(any_gl_object_alive());
}

TEST_F(RendererGl, CreateLogsTheGlStringsThenRefusesAnUnknownFormat)
{
    // A null picture is turned away before the GL strings are logged.
    EXPECT_EQ(VEK_GLES2_Renderer_create(nullptr), nullptr);
    EXPECT_EQ(log_.texts().size(), 0u);

    auto picture = make_packed(SDL_OVERLAY__AMC, 4, 4, 16);
    EXPECT_EQ(VEK_GLES2_Renderer_create(picture->get()), nullptr);
    const auto texts = log_.texts();
    // Four lines of GL strings and then the refusal.
    ASSERT_EQ(texts.size(), 5u) << log_.dump();
    const char *names[4] = {"Version", "Vendor", "Renderer", "Extensions"};
    // rfind from position 0 is a prefix test; the rest of each line depends on the driver.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(texts[i].rfind(std::string("[GLES2] ") + names[i] + " = ", 0), 0u) << texts[i];
    EXPECT_EQ(texts[0], std::string("[GLES2] Version = ") + (const char *)glGetString(GL_VERSION) + "\n");
    // The number is the format code in decimal: 1129136479 is 0x434D415F, whose bytes, lowest
    // first, spell _AMC.
    EXPECT_EQ(texts[4], "[GLES2] unknown format _AMC(1129136479)\n");
}

TEST_F(RendererGl, CreateChoosesTheKindByFormat)
{
    struct Case {
        Uint32 format;
        const char *create_line;
        int samplers;
    };
    const Case cases[] = {
        {SDL_OVERLAY_RV16, "create render rgb565\n", 1},       {SDL_OVERLAY_RV24, "create render rgb888\n", 1},
        {SDL_OVERLAY_RV32, "create render rgbx8888\n", 1},     {SDL_OVERLAY_YV12, "create render yuv420p\n", 3},
        {SDL_OVERLAY_I420, "create render yuv420p\n", 3},      {SDL_OVERLAY_I4AL, "create render yuv444p10le\n", 3},
        {SDL_OVERLAY_NV12, "create render nv12\n", 2},         {SDL_OVERLAY_NV21, "create render nv21\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.create_line);
        log_.clear();
        // One plane is enough even for the planar formats, because the renderer is only created
        // here and nothing is uploaded.
        auto picture = make_packed(c.format, 4, 4, 16);
        RendererPtr renderer(VEK_GLES2_Renderer_create(picture->get()));
        ASSERT_TRUE(renderer) << log_.dump();
        EXPECT_EQ(log_.count_exact(c.create_line), 1) << log_.dump();
        EXPECT_EQ(renderer->format, (int)c.format);
        EXPECT_TRUE(VEK_GLES2_Renderer_isFormat(renderer.get(), (int)c.format));
        EXPECT_NE(renderer->func_use, nullptr);
        EXPECT_NE(renderer->func_getBufferWidth, nullptr);
        EXPECT_NE(renderer->func_uploadTexture, nullptr);
        EXPECT_EQ(renderer->func_destroy, nullptr);
        for (int i = 0; i < 3; ++i) {
            if (i < c.samplers) {
                EXPECT_NE((GLint)renderer->us2_sampler[i], -1) << "sampler " << i;
            } else {
                // Unused entries keep the zero of a fresh record. Zero is also a valid location,
                // so it must not be read as "no sampler".
                EXPECT_EQ(renderer->us2_sampler[i], 0u) << "sampler " << i;
            }
        }
        // More than one sampler means a YUV kind, which needs the colour matrix; the packed RGB
        // kinds use one sampler and leave the field at zero.
        if (c.samplers > 1) {
            EXPECT_NE((GLint)renderer->um3_color_conversion, -1);
        } else {
            EXPECT_EQ(renderer->um3_color_conversion, 0u);
        }
    }
}

TEST_F(RendererGl, Yv12AndI420RenderersAreDistinct)
{
    auto i420 = make_i420(4, 4, 4, 16, 128, 128);
    auto yv12 = make_yv12_of(*i420);
    // Both formats share the yuv420p kind, yet the record keeps the exact format, since the two
    // differ in the order of their chroma planes.
    RendererPtr for_yv12(VEK_GLES2_Renderer_create(yv12->get()));
    ASSERT_TRUE(for_yv12);
    EXPECT_TRUE(VEK_GLES2_Renderer_isFormat(for_yv12.get(), SDL_OVERLAY_YV12));
    EXPECT_FALSE(VEK_GLES2_Renderer_isFormat(for_yv12.get(), SDL_OVERLAY_I420));
}

TEST_F(RendererGl, UseMakesTexturesOnceAndResetDeletesEverything)
{
    auto picture = make_i420(4, 4, 4, 16, 128, 128);
    RendererPtr renderer(VEK_GLES2_Renderer_create(picture->get()));
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->plane_textures[0], 0u) << "no textures before use";

    ASSERT_TRUE(VEK_GLES2_Renderer_use(renderer.get()));
    EXPECT_EQ(log_.count_exact("use render yuv420p\n"), 1);
    GLuint first[3];
    for (int i = 0; i < 3; ++i) {
        first[i] = renderer->plane_textures[i];
        // glIsTexture is true only for a name that has been bound, so this shows that use() both
        // generated and bound it.
        EXPECT_TRUE(glIsTexture(first[i])) << "texture " << i;
    }
    GLint active = 0;
    // The planes are set up on units 0, 1 and 2 in turn. Code that binds a texture afterwards
    // without choosing a unit would replace the third plane's.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2) << "the last unit stays active";

    ASSERT_TRUE(VEK_GLES2_Renderer_use(renderer.get()));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(renderer->plane_textures[i], first[i]) << "textures are made once";
    GLint generated = 0;
    // Counts live textures rather than the record's fields: a second use() that made new ones and
    // lost the old would show 6 here.
    for (GLuint name = 1; name < 64; ++name)
        generated += glIsTexture(name) ? 1 : 0;
    EXPECT_EQ(generated, 3);

    // The names are copied first because reset zeroes the fields, and the checks below ask GL
    // about the old names.
    const GLuint program = renderer->program;
    const GLuint shaders[2] = {renderer->vertex_shader, renderer->fragment_shader};
    glUseProgram(0);  // a program in use outlives its deletion
    VEK_GLES2_Renderer_reset(renderer.get());
    EXPECT_FALSE(VEK_GLES2_Renderer_isValid(renderer.get()));
    // After a reset the record no longer matches even its own format.
    EXPECT_FALSE(VEK_GLES2_Renderer_isFormat(renderer.get(), SDL_OVERLAY_I420));
    EXPECT_EQ(renderer->program, 0u);
    EXPECT_EQ(renderer->vertex_shader, 0u);
    EXPECT_EQ(renderer->fragment_shader, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(renderer->plane_textures[i], 0u);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(shaders[0]));
    EXPECT_FALSE(glIsShader(shaders[1]));
    EXPECT_FALSE(any_gl_object_alive());
    EXPECT_NE(renderer->func_uploadTexture, nullptr) << "slots stay";
}

TEST_F(RendererGl, WrongFormatUploadsAreRefusedWithTheirLines)
{
    struct Case {
        Uint32 renderer_format;
        Uint32 picture_format;
        const char *line;
    };
    // Each line prints the picture's format code in hexadecimal: RV24 is 34325652, whose bytes
    // from the lowest are 52 'R', 56 'V', 32 '2' and 34 '4'.
    const Case cases[] = {
        {SDL_OVERLAY_RV16, SDL_OVERLAY_RV24, "[rgb565] unexpected format 34325652\n"},
        {SDL_OVERLAY_RV24, SDL_OVERLAY_RV32, "[rgb888] unexpected format 32335652\n"},
        {SDL_OVERLAY_RV32, SDL_OVERLAY_RV16, "[rgbx8888] unexpected format 36315652\n"},
        {SDL_OVERLAY_I420, SDL_OVERLAY_I4AL, "[yuv420p] unexpected format 4c413449\n"},
        {SDL_OVERLAY_I4AL, SDL_OVERLAY_I420, "[yuv444p10le] unexpected format 30323449\n"},
        {SDL_OVERLAY_NV12, SDL_OVERLAY_NV21, "[nv12] unexpected format 3132564e\n"},
        {SDL_OVERLAY_NV21, SDL_OVERLAY_I420, "[nv21] unexpected format 30323449\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        auto right = bright_picture(c.renderer_format);
        RendererPtr renderer = renderer_for(*right);
        ASSERT_TRUE(renderer);
        // A bright picture goes first, so that black after the refused draw proves a clear and not
        // a surface that was never touched.
        ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), right->get()));
        const Rgba drawn = gl_->pixel(4, 4);
        EXPECT_GT(drawn.r + drawn.g + drawn.b, 0) << "the right picture was drawn";

        // It has one plane only, whatever its format, so the format check must come before any
        // access to planes 1 and 2.
        auto wrong = make_packed(c.picture_format, 8, 8, 64);
        log_.clear();
        // Called through the slot first, to count the line of a single refusal; the draw below may
        // log it again.
        EXPECT_FALSE(renderer->func_uploadTexture(renderer.get(), wrong->get()));
        EXPECT_EQ(log_.count_exact(c.line), 1) << log_.dump();

        // Through the draw: cleared, nothing drawn.
        EXPECT_FALSE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), wrong->get()));
        const Rgba after = gl_->pixel(4, 4);
        EXPECT_EQ(after.r + after.g + after.b, 0) << "cleared to black";
        EXPECT_EQ(after.a, 255);
    }
}

TEST_F(RendererGl, BufferWidthComesFromTheFirstPitch)
{
    struct Case {
        Uint32 format;
        int pitch;
        int want;
    };
    // The width is the first pitch divided by the bytes per sample, rounded down: 3842 / 3 gives
    // 1280 and drops 2 bytes. The picture's own width of 4 plays no part.
    const Case cases[] = {
        {SDL_OVERLAY_RV16, 2560, 1280}, {SDL_OVERLAY_RV24, 3842, 1280}, {SDL_OVERLAY_RV32, 5120, 1280},
        {SDL_OVERLAY_I420, 1280, 1280}, {SDL_OVERLAY_YV12, 1282, 1282}, {SDL_OVERLAY_I4AL, 2560, 1280},
    };
    for (const Case &c : cases) {
        auto picture = make_packed(c.format, 4, 1, c.pitch);
        RendererPtr renderer(VEK_GLES2_Renderer_create(picture->get()));
        ASSERT_TRUE(renderer);
        EXPECT_EQ(renderer->func_getBufferWidth(renderer.get(), picture->get()), c.want) << c.pitch;
        EXPECT_EQ(renderer->func_getBufferWidth(renderer.get(), nullptr), 0);
        // Without plane tables: no width and nothing to upload.
        picture->overlay().pitches = nullptr;
        EXPECT_EQ(renderer->func_getBufferWidth(renderer.get(), picture->get()), 0);
        EXPECT_FALSE(renderer->func_uploadTexture(renderer.get(), picture->get()));
    }
}

struct GravityCase {
    const char *what;
    int gravity;
    int layer_w, layer_h;
    int w, h, sar_num, sar_den;
    // Expected half extents of the quad, where 1 reaches the edge of the surface. Fitting 1280 x
    // 720 into 1080 x 1920 scales by 1080/1280 = 0.84375, so the height is 607.5 and y is
    // 607.5/1920 = 0.31640625. Filling scales by 1920/720 instead, and x becomes 3413.33/1080 =
    // 3.16, with the excess clipped.
    float x, y;
    const char *line;  // logged at the recomputation, or null
};

// Makes gtest print a case by its label instead of its raw bytes. gtest finds it by argument
// lookup, so it must stay in the namespace of GravityCase.
void PrintTo(const GravityCase &c, std::ostream *os) { *os << c.what; }

class GravityGl : public GlFixture, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(GravityGl, FitsTheQuad)
{
    const GravityCase &c = GetParam();
    auto picture = make_packed(SDL_OVERLAY_RV16, c.w, c.h, c.w * 2);
    // The sample aspect stretches the width before fitting: 720 samples at 16:15 count as 768, and
    // 768/1024 gives x 0.75. A zero or negative ratio counts as 1:1.
    picture->overlay().sar_num = c.sar_num;
    picture->overlay().sar_den = c.sar_den;
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    // Set before the first draw, so that the new gravity and the new frame size are handled in one
    // recomputation.
    VEK_GLES2_Renderer_setGravity(renderer.get(), c.gravity, c.layer_w, c.layer_h);
    log_.clear();

    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    expect_quad(*renderer, c.x, c.y);
    EXPECT_EQ(log_.count_exact(kCropLine), 1);
    if (c.line) {
        EXPECT_EQ(log_.count_exact(c.line), 1) << log_.dump();
    } else {
        // Without an expected line the crop line must be the only one logged.
        EXPECT_EQ(log_.texts().size(), 1u) << log_.dump();
    }

    // Unchanged: no recomputation, and setting the stored values again changes nothing.
    VEK_GLES2_Renderer_setGravity(renderer.get(), c.gravity, c.layer_w, c.layer_h);
    log_.clear();
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    EXPECT_EQ(log_.texts().size(), 0u) << log_.dump();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Examples, GravityGl, ::testing::Values(
    GravityCase{"fit portrait layer", 1, 1080, 1920, 1280, 720, 1, 1, 1.0f, 0.31640625f, nullptr},
    GravityCase{"fill portrait layer", 2, 1080, 1920, 1280, 720, 1, 1, 3.1604941f, 1.0f, nullptr},
    GravityCase{"fit 16:15 samples", 1, 1024, 576, 720, 576, 16, 15, 0.75f, 1.0f, nullptr},
    GravityCase{"zero sar is square", 1, 1080, 1920, 1280, 720, 0, 1, 1.0f, 0.31640625f, nullptr},
    GravityCase{"negative sar is square", 1, 1080, 1920, 1280, 720, -4, 3, 1.0f, 0.31640625f, nullptr},
    GravityCase{"stretch", 0, 1080, 1920, 1280, 720, 1, 1, 1.0f, 1.0f, nullptr},
    GravityCase{"fit without a layer", 1, 0, 0, 1280, 720, 1, 1, 1.0f, 1.0f, kInvalidSizeLine},
    GravityCase{"fill with a negative layer", 2, -5, 576, 720, 576, 1, 1, 1.0f, 1.0f, kInvalidSizeLine},
    GravityCase{"unknown gravity", 3, 1024, 576, 720, 576, 1, 1, 1.0f, 1.0f, "[GLES2] unknown gravity 3\n"}),
    [](const ::testing::TestParamInfo<GravityCase> &info) {
        // gtest accepts only letters, digits and underscores in these names, so "fit 16:15
        // samples" becomes "fit_16_15_samples". Two labels must not end up the same after this.
        std::string name = info.param.what;
        for (char &ch : name)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return name;
    });
// clang-format on

TEST_F(RendererGl, AFrameOfZeroSizeFallsBackWithItsLine)
{
    // The frame is 0 wide, but its 16-byte rows still give a buffer 4 pixels wide. Only the aspect
    // is undefined, so the draw succeeds with the full quad.
    auto picture = make_packed(SDL_OVERLAY_RV32, 0, 4, 16);
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    VEK_GLES2_Renderer_setGravity(renderer.get(), VEK_GLES2_GRAVITY_FIT, 64, 64);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    expect_quad(*renderer, 1.0f, 1.0f);
    EXPECT_EQ(log_.count_exact(kInvalidSizeLine), 1) << log_.dump();
}

TEST_F(RendererGl, FirstDrawUsesTheFullQuadAndCropsOnce)
{
    // 2560 bytes are 1280 pixels of 2 bytes each, of which 1270 are visible.
    auto picture = make_packed(SDL_OVERLAY_RV16, 1270, 4, 2560);
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    log_.clear();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    expect_quad(*renderer, 1.0f, 1.0f);
    // 1270/1280 is exactly 0.9921875 in binary, so an exact comparison is right here.
    EXPECT_EQ(right_s(*renderer), 0.9921875f);
    EXPECT_EQ(renderer->texcoords[0], 0.0f);
    // t is 1 at the bottom left and 0 at the top left, because the first row in memory is the top
    // of the picture while GL's y axis points up.
    EXPECT_EQ(renderer->texcoords[1], 1.0f);
    EXPECT_EQ(renderer->texcoords[5], 0.0f);
    EXPECT_EQ(renderer->buffer_width, 1280);
    EXPECT_EQ(renderer->visible_width, 1270);
    EXPECT_EQ(renderer->last_buffer_width, 1280);
    // Three draws of the same picture and one crop line: the later frames reuse the stored
    // geometry.
    EXPECT_EQ(log_.count_exact(kCropLine), 1) << log_.dump();
    EXPECT_EQ(log_.texts().size(), 1u) << log_.dump();
}

TEST_F(RendererGl, EachGeometryChangeRecomputesOnce)
{
    auto picture = make_packed(SDL_OVERLAY_RV32, 16, 8, 64);
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    // Drops the line of the first draw, which always recomputes.
    log_.clear();

    // Numerator and denominator change in separate draws, so a comparison that left out either
    // field would miss a recomputation. The 2/0 in between counts as square.
    picture->overlay().sar_num = 2;  // only the aspect's numerator
    picture->overlay().sar_den = 0;
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    picture->overlay().sar_den = 1;  // only the denominator
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    VEK_GLES2_Renderer_setGravity(renderer.get(), VEK_GLES2_GRAVITY_FIT, 64, 64);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    expect_quad(*renderer, 1.0f, 0.25f);  // 32 x 8 shown in 64 x 64
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    // One each for the numerator, the denominator and the gravity; the fourth draw changes nothing
    // and adds none.
    EXPECT_EQ(log_.count_exact(kCropLine), 3) << log_.dump();
    EXPECT_EQ(renderer->frame_sar_num, 2);
    EXPECT_EQ(renderer->frame_sar_den, 1);
}

TEST_F(RendererGl, RedrawWithoutAPictureDrawsTheLastOneAndRecomputes)
{
    open(16, 16);
    auto picture = make_packed(SDL_OVERLAY_RV32, 16, 16, 64);
    // Only red and green are written. Blue stays zero from the allocation, which keeps the picture
    // distinct from the blue clear colour set below.
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) {
            picture->row(0, r)[4 * x] = 200;
            picture->row(0, r)[4 * x + 1] = 40;
        }
    RendererPtr renderer = renderer_for(*picture);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture->get()));
    glClearColor(0, 0, 1, 1);  // a redraw that skipped the draw would show blue
    log_.clear();

    // Null means no upload: the draw samples the textures that the previous call filled.
    ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), nullptr));
    EXPECT_TRUE(near_rgb(gl_->pixel(8, 8), {200, 40, 0}, 1));
    // A redraw recomputes even though no size or aspect has changed.
    EXPECT_EQ(log_.count_exact(kCropLine), 1) << log_.dump();
    EXPECT_EQ(renderer->frame_width, 16);
}

// With no buffer width there is nothing to cut: the crop must be none rather
// than a division by zero.
TEST_F(RendererGl, NoBufferWidthMeansNoCrop)
{
    struct Case {
        const char *what;
        int w, pitch;
        bool with_picture;
    };
    // Two ways to a buffer width of zero: no picture has been drawn yet, so the field was never
    // set, or the pitch of 3 bytes divided by 4 per pixel rounds down to 0.
    const Case cases[] = {
        {"redraw before any picture", 4, 16, false},
        {"pitch below one pixel", 1, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = make_packed(SDL_OVERLAY_RV32, c.w, 4, c.pitch);
        RendererPtr renderer = renderer_for(*picture);
        ASSERT_TRUE(renderer);
        // Both draws must still succeed, with the right edge left at 1, meaning the full texture
        // width.
        ASSERT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), c.with_picture ? picture->get() : nullptr));
        EXPECT_EQ(renderer->buffer_width, 0);
        EXPECT_EQ(right_s(*renderer), 1.0f);
    }
}

}  // namespace
