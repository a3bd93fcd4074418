// SPDX-License-Identifier: Apache-2.0
#include "gles2/gles2_test_util.h"

#include "support/x_watchdog.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

// Builds pictures in plain memory and drives a renderer over them. The make functions work out the
// pitch and row count of each plane, the constructor allocates zeroed storage and points the
// overlay's tables into the object, and the content then goes in through row(), which uses the
// current pitch. On the drawing side open() has to come first, because renderer_for and draw_once
// work in the context it creates. draw_once reads the surface back while its renderer is still
// alive.
TestPicture::TestPicture(Uint32 format, int w, int h, std::vector<std::array<int, 2>> planes)
{
    overlay_.w = w;
    overlay_.h = h;
    overlay_.format = format;
    overlay_.planes = (int)planes.size();
    overlay_.pitches = pitches_;
    overlay_.pixels = pixels_;
    // At most eight planes fit the fixed tables, and each pitch must fit in 16 bits, since row()
    // steps by the narrowed value while the storage is sized from the full one.
    for (size_t i = 0; i < planes.size(); ++i) {
        storage_.emplace_back((size_t)planes[i][0] * planes[i][1], 0);
        rows_.push_back(planes[i][1]);
        pitches_[i] = (Uint16)planes[i][0];
        // The pointer stays good when storage_ grows: moving the inner vectors keeps their heap
        // buffers where they are.
        pixels_[i] = storage_.back().data();
    }
}

void TestPicture::fill(int plane, Uint8 value)
{
    std::fill(storage_[plane].begin(), storage_[plane].end(), value);
}

void TestPicture::fill_tail(int plane, int byte_start, Uint8 value)
{
    // byte_start may equal the pitch, which writes nothing, but must not exceed it: the negative
    // difference would turn into a huge size.
    for (int r = 0; r < rows_[plane]; ++r)
        memset(row(plane, r) + byte_start, value, pitches_[plane] - byte_start);
}

void TestPicture::set_pitch(int plane, int pitch)
{
    const int old_pitch = pitches_[plane];
    std::vector<Uint8> resized((size_t)pitch * rows_[plane], 0);
    // row() still uses the old pitch and pointer here, so the tables may change only after this
    // loop. Going from 2560 to 2592 bytes keeps 2560 per row and adds 32 zeros.
    for (int r = 0; r < rows_[plane]; ++r)
        memcpy(&resized[(size_t)r * pitch], row(plane, r), (size_t)std::min(old_pitch, pitch));
    storage_[plane].swap(resized);
    pitches_[plane] = (Uint16)pitch;
    // The old buffer dies when this method returns, so pointers taken from row() earlier must not
    // be used afterwards.
    pixels_[plane] = storage_[plane].data();
}

std::unique_ptr<TestPicture> make_i420(int w, int h, int pitch, Uint8 y, Uint8 u, Uint8 v)
{
    // Chroma sizes round down: pitch 8 and height 4 give chroma rows of 4 bytes, 2 of them.
    auto picture = std::make_unique<TestPicture>(
        SDL_OVERLAY_I420, w, h, std::vector<std::array<int, 2>>{{pitch, h}, {pitch / 2, h / 2}, {pitch / 2, h / 2}});
    picture->fill(0, y);
    picture->fill(1, u);
    picture->fill(2, v);
    return picture;
}

std::unique_ptr<TestPicture> make_yv12_of(TestPicture &i420)
{
    SDL_VoutOverlay &src = i420.overlay();
    const int h = src.h;
    auto picture = std::make_unique<TestPicture>(
        SDL_OVERLAY_YV12, src.w, h,
        std::vector<std::array<int, 2>>{{src.pitches[0], h}, {src.pitches[2], h / 2}, {src.pitches[1], h / 2}});
    // Plane 1 of the copy comes from plane 2 of the source and the reverse; the pitches above are
    // exchanged the same way, so each copied row fits.
    const int from[3] = {0, 2, 1};
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? h : h / 2;
        for (int r = 0; r < rows; ++r)
            memcpy(picture->row(plane, r), i420.row(from[plane], r), picture->overlay().pitches[plane]);
    }
    return picture;
}

std::unique_ptr<TestPicture> make_semiplanar_of(TestPicture &i420, Uint32 format, int chroma_pitch)
{
    SDL_VoutOverlay &src = i420.overlay();
    const int h = src.h;
    // Pairs are counted over the whole chroma pitch, so the source's padding is interleaved too.
    const int pairs = src.pitches[1];
    if (chroma_pitch == 0)
        chroma_pitch = 2 * pairs;
    auto picture = std::make_unique<TestPicture>(
        format, src.w, h, std::vector<std::array<int, 2>>{{src.pitches[0], h}, {chroma_pitch, h / 2}});
    for (int r = 0; r < h; ++r)
        memcpy(picture->row(0, r), i420.row(0, r), src.pitches[0]);
    const bool v_first = format == SDL_OVERLAY_NV21;
    // A pair is written only if both its bytes fit: a chroma pitch of 6 takes three pairs. Bytes
    // beyond the last pair stay zero.
    for (int r = 0; r < h / 2; ++r)
        for (int x = 0; x < pairs && 2 * x + 1 < chroma_pitch; ++x) {
            picture->row(1, r)[2 * x] = i420.row(v_first ? 2 : 1, r)[x];
            picture->row(1, r)[2 * x + 1] = i420.row(v_first ? 1 : 2, r)[x];
        }
    return picture;
}

std::unique_ptr<TestPicture> make_i4al(int w, int h, int pitch, int y10, int u10, int v10)
{
    auto picture = std::make_unique<TestPicture>(
        SDL_OVERLAY_I4AL, w, h, std::vector<std::array<int, 2>>{{pitch, h}, {pitch, h}, {pitch, h}});
    const int values[3] = {y10, u10, v10};
    for (int plane = 0; plane < 3; ++plane)
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < pitch / 2; ++x) {
                // Low byte first: 500 is 0x1F4, stored as 0xF4, 0x01. The padding words get the
                // same value.
                picture->row(plane, r)[2 * x] = (Uint8)(values[plane] & 0xff);
                picture->row(plane, r)[2 * x + 1] = (Uint8)(values[plane] >> 8);
            }
    return picture;
}

std::unique_ptr<TestPicture> make_packed(Uint32 format, int w, int h, int pitch)
{
    return std::make_unique<TestPicture>(format, w, h, std::vector<std::array<int, 2>>{{pitch, h}});
}

void RendererDeleter::operator()(VEK_GLES2_Renderer *renderer) const
{
    // Reset deletes the GL objects and needs the record, so it precedes free; the context must
    // still exist at this point.
    VEK_GLES2_Renderer_reset(renderer);
    VEK_GLES2_Renderer_free(renderer);
}

void GlFixture::open(int width, int height)
{
    (void)x_watchdog_linked();
    // Without this the assignment below would construct the new context before destroying the old
    // one.
    gl_.reset();
    gl_ = std::make_unique<GlContext>(width, height);
    ASSERT_TRUE(gl_->ok()) << gl_->error();
    VEK_GLES2_Renderer_setupGLES();
}

RendererPtr GlFixture::renderer_for(TestPicture &picture)
{
    RendererPtr renderer(VEK_GLES2_Renderer_create(picture.get()));
    EXPECT_TRUE(renderer) << log_.dump();
    if (renderer) {
        EXPECT_TRUE(VEK_GLES2_Renderer_use(renderer.get()));
    }
    return renderer;
}

std::vector<Rgba> GlFixture::draw_once(TestPicture &picture)
{
    // The renderer is destroyed on return, so the pixels are read before that. An empty vector
    // means that none could be created.
    RendererPtr renderer = renderer_for(picture);
    if (!renderer)
        return {};
    EXPECT_TRUE(VEK_GLES2_Renderer_renderOverlay(renderer.get(), picture.get()));
    return gl_->read_all();
}

::testing::AssertionResult near_rgb(const Rgba &got, const std::array<int, 3> &want, int tolerance)
{
    // Alpha takes no part; tests that care about it check it themselves.
    const int diff[3] = {abs(got.r - want[0]), abs(got.g - want[1]), abs(got.b - want[2])};
    if (diff[0] <= tolerance && diff[1] <= tolerance && diff[2] <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << (int)got.r << ", " << (int)got.g << ", " << (int)got.b
                                         << "), want (" << want[0] << ", " << want[1] << ", " << want[2]
                                         << ") within " << tolerance;
}
