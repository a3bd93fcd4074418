/* SPDX-License-Identifier: Apache-2.0 */
// A real OpenGL ES 2 context for tests.
//
// GlContext makes an EGL pbuffer surface of the given size, creates an ES 2
// context and makes both current on the constructing thread; the viewport
// covers the whole surface. The destructor releases the context from the
// thread and destroys surface and context. One context per test is cheap.
//
// The EGL display is opened once per process and stays initialised: Mesa's
// surfaceless platform when the client offers it (no X server involved),
// otherwise the default display. Reconnecting to an X server for every test
// fails now and then (xcb_connect), and code under test that opens and
// terminates the default display itself then meets a display of its own.
//
//   GlContext gl(64, 32);
//   ASSERT_TRUE(gl.ok()) << gl.error();
//   ... draw ...
//   Rgba top_left = gl.pixel(0, 0);
//
// Pixels are addressed as a picture is: row 0 is the top row of the surface
// (glReadPixels itself counts rows from the bottom).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
};

class GlContext {
public:
    explicit GlContext(int width = 64, int height = 64);
    ~GlContext();
    GlContext(const GlContext &) = delete;
    GlContext &operator=(const GlContext &) = delete;

    // True when the context is current on this thread.
    bool ok() const { return ok_; }
    // Which EGL step failed, when !ok().
    const std::string &error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The whole surface, rows from the top, 4 bytes per pixel.
    std::vector<Rgba> read_all() const;
    // One pixel, x from the left, y from the top.
    Rgba pixel(int x, int y) const;

    // Makes no context current on this thread (and makes ours current again).
    void release();
    void make_current();

private:
    void fail(const char *step);

    int width_;
    int height_;
    bool ok_ = false;
    std::string error_;
    void *display_ = nullptr;
    void *surface_ = nullptr;
    void *context_ = nullptr;
};
