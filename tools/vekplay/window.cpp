// SPDX-License-Identifier: Apache-2.0
// The host window: made by the host native-window layer (an X11 window whose
// handle is its window id), with a second X11 connection of our own that
// listens for keys on it and for its destruction, and a third on a thread
// that keeps asking the server whether it is still there: should it go away
// while the display loop waits inside the GL driver's swap, which never
// returns then, Xlib still learns of it and ends the process.
#include "window.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "sync.h"
#include "veksdl/veksdl_timer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "native_window_host/control.h"

namespace vekplay {

namespace {

constexpr int kUpdateWaitMillis = 500;
constexpr uint32_t kWatchTickMillis = 50;
constexpr int kWatchTicksPerCheck = 4;
constexpr uint64_t kMapWaitMillis = 2000;
constexpr uint32_t kMapPollMillis = 5;

// The keys of the players people know (ffplay, mpv).
bool key_for(KeySym sym, Key *key)
{
    static const struct {
        KeySym sym;
        Key key;
    } kKeys[] = {
        {XK_space, Key::Pause},         {XK_p, Key::Pause},
        {XK_s, Key::StepFrame},         {XK_Left, Key::SeekBack},
        {XK_Right, Key::SeekForward},   {XK_Down, Key::SeekBackLong},
        {XK_Up, Key::SeekForwardLong},  {XK_9, Key::VolumeDown},
        {XK_KP_Divide, Key::VolumeDown}, {XK_0, Key::VolumeUp},
        {XK_KP_Multiply, Key::VolumeUp}, {XK_m, Key::Mute},
        {XK_f, Key::FullScreen},        {XK_q, Key::Quit},
        {XK_Q, Key::Quit},              {XK_Escape, Key::Quit},
    };
    for (const auto &entry : kKeys) {
        if (entry.sym == sym) {
            *key = entry.key;
            return true;
        }
    }
    return false;
}

// Xlib calls this when a connection to the server breaks, on whichever
// thread noticed, and ends the process once it returns. Nothing of ours can
// be torn down cleanly then (the window and the GL objects live on that
// server): say why, and end at once.
int on_display_lost(Display *)
{
    static const char kMessage[] = "vekplay: the X server went away\n";
    fflush(stdout);
    if (write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1) < 0) {
    }
    _exit(1);
}

}  // namespace

struct Window::Impl {
    OHNativeWindow *window = nullptr;
    Display *events = nullptr;
    bool managed = false;  // by the desktop's window manager
    bool close_seen = false;
    Display *watched = nullptr;  // the watch thread's own
    Thread watch;
    std::atomic<bool> stop_watch{false};
    int width = 0;
    int height = 0;
    bool full_screen = false;
    std::atomic<unsigned> presented{0};  // by the display loop, read by the snapshot thread

    void hand_to_window_manager(::Window id, const std::string &title);

    ~Impl()
    {
        stop_watch = true;
        watch.join();
        if (watched)
            XCloseDisplay(watched);
        if (events)
            XCloseDisplay(events);
        NativeWindowHost_DestroyWindow(window);
    }

    // A round trip now and then: on a lost server it ends in on_display_lost.
    static int watch_server(void *self)
    {
        Impl *impl = static_cast<Impl *>(self);
        for (int tick = 0; !impl->stop_watch; ++tick) {
            if (tick % kWatchTicksPerCheck == 0)
                XSync(impl->watched, False);
            SDL_Delay(kWatchTickMillis);
        }
        return 0;
    }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() = default;

std::unique_ptr<Window> Window::open(int width, int height, bool visible, const std::string &title,
                                     std::string *error)
{
    XSetIOErrorHandler(on_display_lost);
    std::unique_ptr<Impl> impl(new Impl);
    impl->width = width;
    impl->height = height;
    impl->window = NativeWindowHost_CreateWindow(width, height, visible ? 1 : 0);
    if (!impl->window) {
        *error = "cannot open a window on the display (DISPLAY=" +
                 std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") + "): " + NativeWindowHost_CreateFailure();
        return nullptr;
    }
    impl->events = XOpenDisplay(nullptr);
    impl->watched = XOpenDisplay(nullptr);
    if (!impl->events || !impl->watched) {
        *error = "cannot connect to the display for keys";
        return nullptr;
    }
    if (!impl->watch.start(Impl::watch_server, impl.get(), "vekplay_xwatch")) {
        *error = "cannot start the thread that watches the display";
        return nullptr;
    }
    const ::Window id = (::Window)NativeWindowHost_EGLWindow(impl->window);
    XStoreName(impl->events, id, title.c_str());
    XSelectInput(impl->events, id, KeyPressMask | StructureNotifyMask);
    // The map that handing over makes goes on the host layer's connection:
    // this one must be listening by then, or its MapNotify never comes.
    XSync(impl->events, False);
    if (visible)
        impl->hand_to_window_manager(id, title);
    XFlush(impl->events);
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

// The host layer's windows bypass any window manager. One on a desktop is
// an ordinary window instead: framed with its title, moved, and closed
// (which ends the play) as the window manager does it.
void Window::Impl::hand_to_window_manager(::Window id, const std::string &title)
{
    managed = NativeWindowHost_Manage(window, title.c_str()) == 0;
    // Without a window manager nobody gives the window the keyboard: once it
    // shows, it takes it.
    XEvent event;
    const uint64_t deadline = SDL_GetTickHR() + kMapWaitMillis;
    while (managed && SDL_GetTickHR() < deadline) {
        if (XCheckTypedWindowEvent(events, id, MapNotify, &event)) {
            XSetInputFocus(events, id, RevertToParent, CurrentTime);
            break;
        }
        SDL_Delay(kMapPollMillis);
    }
}

EGLNativeWindowType Window::native_window() const
{
    return (EGLNativeWindowType)NativeWindowHost_EGLWindow(impl_->window);
}

std::vector<Key> Window::poll_keys()
{
    std::vector<Key> keys;
    // The window manager's close reaches the connection that made the window.
    if (impl_->managed && NativeWindowHost_CloseRequested(impl_->window) && !impl_->close_seen) {
        impl_->close_seen = true;
        keys.push_back(Key::Quit);
    }
    while (XPending(impl_->events)) {
        XEvent event;
        XNextEvent(impl_->events, &event);
        Key key;
        if (event.type == KeyPress && key_for(XLookupKeysym(&event.xkey, 0), &key))
            keys.push_back(key);
        else if (event.type == DestroyNotify)
            keys.push_back(Key::Quit);
    }
    return keys;
}

// Full screen is asked of the window manager (its _NET_WM_STATE), and for
// a display without one, or a headless window, the window is moved over
// the whole screen, above the others.
bool Window::toggle_full_screen()
{
    const ::Window id = (::Window)NativeWindowHost_EGLWindow(impl_->window);
    Display *display = impl_->events;
    impl_->full_screen = !impl_->full_screen;
    if (impl_->managed) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = impl_->full_screen ? 1 : 0;  // add or remove
        event.xclient.data.l[1] = (long)XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    if (impl_->full_screen) {
        const int screen = DefaultScreen(display);
        XMoveResizeWindow(display, id, 0, 0, (unsigned)DisplayWidth(display, screen),
                          (unsigned)DisplayHeight(display, screen));
        XRaiseWindow(display, id);
    } else {
        XResizeWindow(display, id, (unsigned)impl_->width, (unsigned)impl_->height);
    }
    XFlush(display);
    return impl_->full_screen;
}

void Window::presented()
{
    ++impl_->presented;
}

bool Window::read_rgb(std::vector<uint8_t> *rgb, int *width, int *height)
{
    // The swap reaches the window through the driver's own connection.
    NativeWindowHost_WaitForUpdates(impl_->window, impl_->presented, kUpdateWaitMillis);
    const size_t pixels = (size_t)impl_->width * (size_t)impl_->height;
    std::vector<uint8_t> rgba(pixels * 4);
    if (NativeWindowHost_ReadPixels(impl_->window, rgba.data(), rgba.size()) != 0)
        return false;
    rgb->resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        (*rgb)[i * 3 + 0] = rgba[i * 4 + 0];
        (*rgb)[i * 3 + 1] = rgba[i * 4 + 1];
        (*rgb)[i * 3 + 2] = rgba[i * 4 + 2];
    }
    *width = impl_->width;
    *height = impl_->height;
    return true;
}

}  // namespace vekplay
