// SPDX-License-Identifier: Apache-2.0
/* Host native window: X11 windows on $DISPLAY stand in for the device's
 * NativeWindow. SET_FORMAT records the format per window (an X11 window keeps
 * the visual it was made with), and the DAMAGE extension counts what EGL
 * presents on each window, so a reader can wait for a swap that another X
 * client (the EGL driver's own connection) carried out.
 *
 * Each window is redirected through the Composite extension when the server
 * has it, so it keeps its content in a pixmap of its own. Hidden windows sit
 * off screen, where no window of any process exposes them: a window that is
 * covered and then uncovered on screen is reported as damaged without any
 * present, which would spoil the count.
 *
 * One Xlib connection serves every window; all use of it, and of the window
 * table, is serialised by one mutex.
 *
 * When the X server goes away while a thread draws, that thread hangs in the
 * GL driver's swap: the driver waits on an X connection of its own, which
 * neither this layer nor an Xlib IO error handler here can reach. That is the
 * platform's behaviour, not the library's. The tests' watchdog
 * (tests/support/x_watchdog.cpp) ends such a run with a message, and a player
 * on this layer should install Xlib's IO error handler on its own connection. */
#include "native_window/external_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <dlfcn.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "native_window_host/control.h"

namespace {

constexpr int kPollSliceMillis = 5;
/* Left edge of the row of hidden windows: far off screen, yet in the 16-bit
 * range of window positions for any layout that fits a screen. */
constexpr int kHiddenLeft = -16384;

struct HostWindow {
    Window id = 0;
    Damage damage = 0;
    int width = 0;
    int height = 0;
    unsigned updates = 0;
    unsigned set_format_calls = 0;
    bool format_set = false;
    int32_t last_format = 0;
    int32_t fail_code = 0;
    bool close_requested = false;
};

struct Host {
    std::mutex mutex;
    Display *display = nullptr;
    int damage_event_base = 0;
    Atom wm_protocols = None;
    Atom wm_delete_window = None;
    bool composite = false;
    /* Where the next window goes: windows are laid side by side in rows, so
     * that windows alive at the same time do not cover each other until the
     * screen is full; then placement starts again at the top left. */
    int next_x = 0;
    int next_y = 0;
    int row_height = 0;
    std::map<Window, HostWindow> windows;
};

Host &host()
{
    static Host instance;
    return instance;
}

/* Set by the error handler; reset before each call whose failure matters.
 * Atomic because the handler is process-wide for every Xlib user. */
std::atomic<int> g_x_error{0};

int record_x_error(Display *, XErrorEvent *event)
{
    g_x_error = event->error_code ? event->error_code : -1;
    return 0;
}

Window window_id(OHNativeWindow *window)
{
    return (Window)(uintptr_t)window;
}

/* Why the calling thread's last window was not made. */
thread_local std::string t_failure;

bool open_display_l(Host &h)
{
    if (h.display)
        return true;
    errno = 0;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        const int error = errno;
        const char *name = getenv("DISPLAY");
        t_failure = std::string("XOpenDisplay failed (DISPLAY=") + (name ? name : "") + ", errno " +
                    std::to_string(error) + " " + (error ? strerror(error) : "none") + ")";
        return false;
    }
    int error_base = 0;
    if (!XDamageQueryExtension(display, &h.damage_event_base, &error_base)) {
        XCloseDisplay(display);
        t_failure = "the X server has no DAMAGE extension";
        return false;
    }
    int composite_event_base = 0;
    int composite_error_base = 0;
    h.composite = XCompositeQueryExtension(display, &composite_event_base, &composite_error_base);
    XSetErrorHandler(record_x_error);
    h.wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    h.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    h.display = display;
    return true;
}

HostWindow *find_l(Host &h, OHNativeWindow *window)
{
    auto it = h.windows.find(window_id(window));
    return it == h.windows.end() ? nullptr : &it->second;
}

/* Counts finished presents: one damage report per drawing request, the last
 * rectangle of a request has more == False. */
void process_events_l(Host &h)
{
    while (XPending(h.display)) {
        XEvent event;
        XNextEvent(h.display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == h.wm_protocols &&
            (Atom)event.xclient.data.l[0] == h.wm_delete_window) {
            auto it = h.windows.find(event.xclient.window);
            if (it != h.windows.end())
                it->second.close_requested = true;
            continue;
        }
        if (event.type != h.damage_event_base + XDamageNotify)
            continue;
        const auto *damage = reinterpret_cast<const XDamageNotifyEvent *>(&event);
        auto it = h.windows.find(damage->drawable);
        if (it != h.windows.end() && !damage->more)
            ++it->second.updates;
    }
}

/* The window with what the server has reported so far counted in: what a
 * caller asks of it (close requested, presents) may have arrived since. */
HostWindow *find_current_l(Host &h, OHNativeWindow *window)
{
    HostWindow *w = find_l(h, window);
    if (w)
        process_events_l(h);
    return w;
}

void next_position_l(Host &h, int width, int height, int *x, int *y)
{
    const int screen = DefaultScreen(h.display);
    const int screen_width = DisplayWidth(h.display, screen);
    const int screen_height = DisplayHeight(h.display, screen);
    if (h.next_x > 0 && h.next_x + width > screen_width) {
        h.next_x = 0;
        h.next_y += h.row_height;
        h.row_height = 0;
    }
    if (h.next_y > 0 && h.next_y + height > screen_height) {
        h.next_x = 0;
        h.next_y = 0;
        h.row_height = 0;
    }
    *x = h.next_x;
    *y = h.next_y;
    h.next_x += width;
    if (height > h.row_height)
        h.row_height = height;
}

long now_millis()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* Component of a pixel under a visual mask, scaled to 8 bits. */
uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long max = mask >> shift;
    return (uint8_t)(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

/* Mesa's software EGL presents a frame with xcb_put_image on a connection of
 * its own and may leave the request in that connection's buffer until its
 * next request (llvmpipe's path flushes, softpipe's does not), so a wait for
 * the drawn frame would never see it. A device's present reaches the window
 * at the swap: every put-image in the process is passed on at once. */
extern "C" xcb_void_cookie_t xcb_put_image(xcb_connection_t *c, uint8_t format, xcb_drawable_t drawable,
                                           xcb_gcontext_t gc, uint16_t width, uint16_t height, int16_t dst_x,
                                           int16_t dst_y, uint8_t left_pad, uint8_t depth, uint32_t data_len,
                                           const uint8_t *data)
{
    using PutImage = decltype(&xcb_put_image);
    static const PutImage next = reinterpret_cast<PutImage>(dlsym(RTLD_NEXT, "xcb_put_image"));
    const xcb_void_cookie_t cookie =
        next(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len, data);
    xcb_flush(c);
    return cookie;
}

extern "C" {

int32_t OH_NativeWindow_NativeWindowHandleOpt(OHNativeWindow *window, int code, ...)
{
    if (code != SET_FORMAT)
        return NATIVE_WINDOW_HOST_ERROR_UNSUPPORTED;
    va_list args;
    va_start(args, code);
    const int32_t format = va_arg(args, int32_t);
    va_end(args);

    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_l(h, window);
    if (!w)
        return NATIVE_WINDOW_HOST_ERROR_INVALID_ARGUMENTS;
    ++w->set_format_calls;
    if (w->fail_code)
        return w->fail_code;
    w->format_set = true;
    w->last_format = format;
    return 0;
}

OHNativeWindow *NativeWindowHost_CreateWindow(int width, int height, int visible)
{
    t_failure.clear();
    if (width <= 0 || height <= 0) {
        t_failure = "no window of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return nullptr;
    }
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    if (!open_display_l(h))
        return nullptr;

    int x = 0;
    int y = 0;
    next_position_l(h, width, height, &x, &y);
    /* Off screen a window shows nothing without a pixmap of its own. */
    if (!visible && h.composite)
        x += kHiddenLeft;
    /* No background: the server paints nothing, so every damage report on the
     * window comes from a present. Override-redirect keeps a window manager
     * from moving or decorating it. */
    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = None;
    attributes.override_redirect = True;
    g_x_error = 0;
    const Window id = XCreateWindow(h.display, DefaultRootWindow(h.display), x, y, (unsigned)width,
                                    (unsigned)height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWBackPixmap | CWOverrideRedirect, &attributes);
    if (h.composite)
        XCompositeRedirectWindow(h.display, id, CompositeRedirectAutomatic);
    const Damage damage = XDamageCreate(h.display, id, XDamageReportRawRectangles);
    XMapRaised(h.display, id);
    XSync(h.display, False);
    if (g_x_error) {
        t_failure = "the X server refused the window (X error " + std::to_string(g_x_error.load()) + ")";
        XDestroyWindow(h.display, id);
        XSync(h.display, False);
        return nullptr;
    }

    /* A redirected window's content is first copied from the screen, which
     * the server reports as damage: drop what came so far, before the window
     * is known, so that only presents count. */
    process_events_l(h);

    HostWindow &w = h.windows[id];
    w.id = id;
    w.damage = damage;
    w.width = width;
    w.height = height;
    return reinterpret_cast<OHNativeWindow *>((uintptr_t)id);
}

int NativeWindowHost_Manage(OHNativeWindow *window, const char *title)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_l(h, window);
    if (!w)
        return -1;
    /* A window manager takes over only a window mapped anew. */
    XUnmapWindow(h.display, w->id);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = False;
    XChangeWindowAttributes(h.display, w->id, CWOverrideRedirect, &attributes);
    XStoreName(h.display, w->id, title ? title : "");
    XSetWMProtocols(h.display, w->id, &h.wm_delete_window, 1);
    XWMHints hints = {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(h.display, w->id, &hints);
    XMapRaised(h.display, w->id);
    XSync(h.display, False);
    /* Mapped anew, the window's content is copied in again: that is no present. */
    const unsigned presents = w->updates;
    process_events_l(h);
    w->updates = presents;
    return 0;
}

int NativeWindowHost_CloseRequested(OHNativeWindow *window)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_current_l(h, window);
    return w && w->close_requested ? 1 : 0;
}

const char *NativeWindowHost_CreateFailure(void)
{
    return t_failure.c_str();
}

void NativeWindowHost_DestroyWindow(OHNativeWindow *window)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_l(h, window);
    if (!w)
        return;
    XDamageDestroy(h.display, w->damage);
    XDestroyWindow(h.display, w->id);
    XSync(h.display, False);
    h.windows.erase(w->id);
}

unsigned NativeWindowHost_UpdateCount(OHNativeWindow *window)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_current_l(h, window);
    return w ? w->updates : 0;
}

int NativeWindowHost_WaitForUpdates(OHNativeWindow *window, unsigned count, int timeout_ms)
{
    Host &h = host();
    const long deadline = now_millis() + timeout_ms;
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> guard(h.mutex);
            HostWindow *w = find_current_l(h, window);
            if (!w)
                return -1;
            if (w->updates >= count)
                return 0;
            XFlush(h.display);
            fd = ConnectionNumber(h.display);
        }
        const long left = deadline - now_millis();
        if (left <= 0)
            return -1;
        /* Short slices: another thread may read the connection meanwhile. */
        pollfd readable = {fd, POLLIN, 0};
        poll(&readable, 1, left < kPollSliceMillis ? (int)left : kPollSliceMillis);
    }
}

int NativeWindowHost_ReadPixels(OHNativeWindow *window, uint8_t *rgba, size_t size)
{
    if (!rgba)
        return -1;
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_l(h, window);
    if (!w || size < (size_t)w->width * (size_t)w->height * 4)
        return -1;
    g_x_error = 0;
    XImage *image = XGetImage(h.display, w->id, 0, 0, (unsigned)w->width, (unsigned)w->height, AllPlanes, ZPixmap);
    if (!image || g_x_error) {
        if (image)
            XDestroyImage(image);
        return -1;
    }
    for (int y = 0; y < w->height; ++y) {
        for (int x = 0; x < w->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t *out = rgba + ((size_t)y * (size_t)w->width + (size_t)x) * 4;
            out[0] = channel(pixel, image->red_mask);
            out[1] = channel(pixel, image->green_mask);
            out[2] = channel(pixel, image->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return 0;
}

void NativeWindowHost_FailSetFormat(OHNativeWindow *window, int32_t code)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    if (HostWindow *w = find_l(h, window))
        w->fail_code = code;
}

int NativeWindowHost_GetLastFormat(OHNativeWindow *window, int32_t *format)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_l(h, window);
    if (!w || !w->format_set)
        return -1;
    if (format)
        *format = w->last_format;
    return 0;
}

unsigned NativeWindowHost_SetFormatCount(OHNativeWindow *window)
{
    Host &h = host();
    std::lock_guard<std::mutex> guard(h.mutex);
    HostWindow *w = find_l(h, window);
    return w ? w->set_format_calls : 0;
}

}  // extern "C"
