// SPDX-License-Identifier: Apache-2.0
// vekplay end to end where its threads work hardest: the headless demo, and
// pause, seek (which flushes every queue and the audio output), volume and
// quit from the keys on a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/run_util.h"
#include "xvfb.h"

using namespace vektest;

TEST_F(VekplayTest, HeadlessDemoShowsThePatternAndPlaysTheTone)
{
    const RunResult r = play({"--headless", "--duration", "3", "--snapshot-interval", "1"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    auto summary = parse_summary(r.out);
    ASSERT_FALSE(summary.empty()) << r.out;
    // 3 s at 30 frames per second; a loaded machine may drop a few.
    const double decoded = first_number(summary["frames decoded"]);
    const double shown = first_number(summary["frames shown"]);
    const double dropped = first_number(summary["frames dropped"]);
    EXPECT_GE(decoded, 85);
    EXPECT_GT(shown, 0) << r.out;
    if (speed_bounds_apply()) {
        EXPECT_GE(shown, decoded * 0.5) << r.out;
        EXPECT_LE(dropped, decoded * 0.2) << r.out;
        EXPECT_LE(number_after(summary["A/V offset"], "mean"), 0.040) << r.out;
    }
    EXPECT_NE(r.out.find("shown "), std::string::npos) << "progress lines once a second";
    EXPECT_EQ(summary["sound"], "WAV file " + out_ + "/vekplay.wav");

    const double played = first_number(summary["played"]);
    EXPECT_NEAR(played, 3.0, 0.2);
    expect_tone(out_ + "/vekplay.wav", 440.0, played);

    const std::vector<std::string> files = list_dir(out_);
    std::vector<std::string> snapshots;
    for (const std::string &name : files)
        if (name.rfind("snapshot-", 0) == 0)
            snapshots.push_back(name);
    ASSERT_GE(snapshots.size(), 2u) << r.out;
    Image image;
    std::string error;
    ASSERT_TRUE(read_png(out_ + "/" + snapshots.back(), &image, &error)) << error;
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_GT(colour_count(image), 20) << "not blank";
    // The pattern's bars: red, green, yellow, blue, magenta and cyan.
    const struct {
        const char *name;
        uint8_t r, g, b;
    } bars[] = {{"red", 255, 0, 0}, {"green", 0, 204, 0}, {"yellow", 255, 240, 0},
                {"blue", 0, 0, 255}, {"magenta", 255, 51, 255}, {"cyan", 0, 230, 255}};
    for (const auto &bar : bars)
        EXPECT_GT(colour_share(image, bar.r, bar.g, bar.b, 60), 0.04) << bar.name;
}

namespace {

// The player's window on the display: the one named "vekplay".
::Window find_player_window(Display *display)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "vekplay")
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void press(Display *display, ::Window window, KeySym sym)
{
    XKeyEvent key = {};
    key.type = KeyPress;
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, sym);
    XEvent event;
    event.xkey = key;
    XSendEvent(display, window, False, KeyPressMask, &event);
    XFlush(display);
}

}  // namespace

TEST_F(VekplayTest, KeysPauseResumeChangeTheVolumeSeekAndQuit)
{
    vekplay::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(1024, 768, &error)) << error;
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);

    const std::string path = media("long_keys_5s.mp4");
    ASSERT_FALSE(path.empty());
    Process player;
    ASSERT_TRUE(player.start({VEKPLAY_PATH, "--out", out_, "--audio", "wav", path},
                             {"DISPLAY=" + xvfb.display()}));
    ASSERT_TRUE(player.wait_for_output(" shown ", 30000)) << player.out() << player.err();
    ::Window window = find_player_window(display);
    ASSERT_NE(window, 0u);

    size_t mark = player.out().size();
    press(display, window, XK_space);
    EXPECT_TRUE(player.wait_for_output("paused\n", 10000, mark)) << player.out();
    mark = player.out().size();
    press(display, window, XK_space);
    EXPECT_TRUE(player.wait_for_output("playing\n", 10000, mark)) << player.out();
    press(display, window, XK_9);
    EXPECT_TRUE(player.wait_for_output("volume 0.9\n", 10000, mark)) << player.out();
    press(display, window, XK_0);
    EXPECT_TRUE(player.wait_for_output("volume 1.0\n", 10000, mark)) << player.out();
    // Keyframes every 5 s: forward lands on the one at or after the target,
    // back on the one at or before it.
    mark = player.out().size();
    press(display, window, XK_Right);
    EXPECT_TRUE(player.wait_for_output("landed at ", 10000, mark)) << player.out();
    const double forward_target = number_after(player.out().substr(mark), "seek to ");
    const double forward_landing = number_after(player.out().substr(mark), "landed at ");
    EXPECT_GE(forward_target, 10.0) << player.out();
    EXPECT_GE(forward_landing, forward_target) << player.out();
    EXPECT_LE(forward_landing, forward_target + 5.0) << player.out();
    // A progress line from after the seek: playback goes on.
    mark = player.out().size();
    EXPECT_TRUE(player.wait_for_output(" / 20.0 s", 10000, mark)) << player.out();
    mark = player.out().size();
    press(display, window, XK_Left);
    EXPECT_TRUE(player.wait_for_output("landed at ", 10000, mark)) << player.out();
    const double back_target = number_after(player.out().substr(mark), "seek to ");
    const double back_landing = number_after(player.out().substr(mark), "landed at ");
    EXPECT_LE(back_landing, back_target) << player.out();
    EXPECT_GE(back_landing, back_target - 5.0) << player.out();

    // p pauses as space does; s steps one frame on at a time while paused.
    mark = player.out().size();
    press(display, window, XK_p);
    ASSERT_TRUE(player.wait_for_output("paused\n", 10000, mark)) << player.out();
    mark = player.out().size();
    press(display, window, XK_s);
    ASSERT_TRUE(player.wait_for_output("frame at ", 10000, mark)) << player.out() << player.err();
    const double first_step = number_after(player.out().substr(mark), "frame at ");
    mark = player.out().size();
    press(display, window, XK_s);
    ASSERT_TRUE(player.wait_for_output("frame at ", 10000, mark)) << player.out();
    EXPECT_NEAR(number_after(player.out().substr(mark), "frame at ") - first_step, 0.04, 0.001) << "one frame at 25 fps";
    mark = player.out().size();
    press(display, window, XK_p);
    EXPECT_TRUE(player.wait_for_output("playing\n", 10000, mark)) << player.out();
    // m mutes without losing the volume, which its keys still change.
    press(display, window, XK_m);
    EXPECT_TRUE(player.wait_for_output("muted\n", 10000, mark)) << player.out();
    press(display, window, XK_9);
    EXPECT_TRUE(player.wait_for_output("volume 0.9 (muted)\n", 10000, mark)) << player.out();
    press(display, window, XK_m);
    EXPECT_TRUE(player.wait_for_output("unmuted\n", 10000, mark)) << player.out();
    // f: the window covers the screen, then has its own size back.
    XWindowAttributes before;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &before));
    press(display, window, XK_f);
    EXPECT_TRUE(player.wait_for_output("full screen\n", 10000, mark)) << player.out();
    XSync(display, False);
    XWindowAttributes full;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &full));
    EXPECT_EQ(full.width, 1024);
    EXPECT_EQ(full.height, 768);
    press(display, window, XK_f);
    EXPECT_TRUE(player.wait_for_output("windowed\n", 10000, mark)) << player.out();
    XSync(display, False);
    XWindowAttributes back;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &back));
    EXPECT_EQ(back.width, before.width);
    EXPECT_EQ(back.height, before.height);
    // Down: a minute back, which the start stops.
    mark = player.out().size();
    press(display, window, XK_Down);
    EXPECT_TRUE(player.wait_for_output("landed at ", 10000, mark)) << player.out();
    EXPECT_NE(player.out().find("seek to 0.0 s\n", mark), std::string::npos) << player.out();
    press(display, window, XK_q);
    const int status = player.wait(30000);
    XCloseDisplay(display);

    EXPECT_EQ(status, 0) << player.err() << player.out();
    auto summary = parse_summary(player.out());
    EXPECT_EQ(summary["ended"], "quit") << player.out();
    EXPECT_GE(first_number(summary["position"]), 5.0) << player.out();
    if (speed_bounds_apply()) {
        EXPECT_LT(first_number(summary["frames dropped"]), 30) << player.out();
    }
}

// Up: a minute on, which the end stops, and the end ends the playing. With
// no keyframe at or after the end the seek lands on the last one and plays
// from there (x264 and AAC at 30 fps and 48 kHz leave none there).
TEST_F(VekplayTest, UpSeeksAMinuteOnToTheEnd)
{
    const struct {
        const char *file;
        const char *target;
        const char *landed;  // null: anywhere
        double last_picture;
    } cases[] = {
        {"long_keys_5s.mp4", "seek to 20.0 s\n", nullptr, 0.0},
        {"keys_5s_30fps_48k.mp4", "seek to 12.0 s\n", "landed at 10.00 s\n", 11.9},
    };
    vekplay::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(640, 480, &error)) << error;
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    for (const auto &c : cases) {
        const std::string path = media(c.file);
        ASSERT_FALSE(path.empty()) << c.file;
        Process player;
        ASSERT_TRUE(
            player.start({VEKPLAY_PATH, "--out", out_, "--audio", "wav", path}, {"DISPLAY=" + xvfb.display()}));
        ASSERT_TRUE(player.wait_for_output(" shown ", 30000)) << player.out() << player.err();
        press(display, find_player_window(display), XK_Up);
        const int status = player.wait(30000);
        EXPECT_EQ(status, 0) << player.err() << player.out();
        EXPECT_EQ(player.err(), "") << c.file;
        EXPECT_NE(player.out().find(c.target), std::string::npos) << player.out();
        if (c.landed) {
            EXPECT_NE(player.out().find(c.landed), std::string::npos) << player.out();
        }
        auto summary = parse_summary(player.out());
        EXPECT_EQ(summary["ended"], "end of media") << player.out();
        EXPECT_GE(first_number(summary["position"]), c.last_picture) << player.out();
    }
    XCloseDisplay(display);
}

// With auto on a display and no sound device, the user learns that ALSA
// was tried, and why it failed, before the sound goes to the WAV.
TEST_F(VekplayTest, SaysWhyTheSoundWentToAWavFile)
{
    vekplay::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(640, 480, &error)) << error;
    // ALSA reads ~/.asoundrc: a default device on a card nobody has.
    FILE *rc = fopen((out_ + "/.asoundrc").c_str(), "w");
    ASSERT_NE(rc, nullptr);
    fputs("pcm.!default { type hw card 57 }\nctl.!default { type hw card 57 }\n", rc);
    fclose(rc);
    const std::string path = media("h264_aac.mp4");
    ASSERT_FALSE(path.empty());
    const RunResult r =
        play({"--quiet", "--duration", "1", "--audio", "auto", path}, {"DISPLAY=" + xvfb.display(), "HOME=" + out_});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string wav = out_ + "/vekplay.wav";
    const size_t said = r.out.find("the ALSA device default does not open (");
    ASSERT_NE(said, std::string::npos) << r.out;
    const std::string line = r.out.substr(said, r.out.find('\n', said) - said);
    EXPECT_NE(line.find("), so the sound goes to " + wav), std::string::npos) << line;
    EXPECT_GT(line.find(')'), line.find('(') + 1) << "a reason in the brackets: " << line;
    EXPECT_LT(said, r.out.find("summary:")) << r.out;
    EXPECT_EQ(parse_summary(r.out)["sound"], "WAV file " + wav) << r.out;
}

// The X server goes away under a playing window: one message and an exit,
// not a wait on a dead connection.
TEST_F(VekplayTest, EndsWithAMessageWhenTheXServerGoesAway)
{
    vekplay::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(640, 480, &error)) << error;
    const std::string path = media("long_keys_5s.mp4");
    ASSERT_FALSE(path.empty());
    Process player;
    ASSERT_TRUE(player.start({VEKPLAY_PATH, "--out", out_, "--audio", "wav", path}, {"DISPLAY=" + xvfb.display()}));
    ASSERT_TRUE(player.wait_for_output(" shown ", 30000)) << player.out() << player.err();
    xvfb.stop();
    EXPECT_EQ(player.wait(30000), 1) << player.err() << player.out();
    EXPECT_NE(player.err().find("vekplay: the X server went away\n"), std::string::npos) << player.err();
}

// On a desktop the window is the window manager's: an ordinary window with
// the close it offers, which ends the play as q does.
TEST_F(VekplayTest, ClosingTheWindowEndsThePlay)
{
    vekplay::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(640, 480, &error)) << error;
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    Process player;
    ASSERT_TRUE(player.start({VEKPLAY_PATH, "--out", out_, "--audio", "wav", media("long_keys_5s.mp4")},
                             {"DISPLAY=" + xvfb.display()}));
    ASSERT_TRUE(player.wait_for_output(" shown ", 30000)) << player.out() << player.err();
    const ::Window window = find_player_window(display);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_FALSE(attributes.override_redirect) << "a window the window manager leaves alone";
    // With no window manager here, the window takes the keyboard itself.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, window) << "the keyboard's window";
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom *protocols = nullptr;
    int count = 0;
    bool offered = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        offered = std::find(protocols, protocols + count, delete_window) != protocols + count;
        XFree(protocols);
    }
    EXPECT_TRUE(offered) << "WM_DELETE_WINDOW among its protocols";
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)delete_window;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    EXPECT_EQ(player.wait(30000), 0) << player.err() << player.out();
    XCloseDisplay(display);
    EXPECT_EQ(parse_summary(player.out())["ended"], "quit") << player.out();
}

// Every kill() of this process passes here, the one in the player's Xvfb
// stop included, so a case can see whom it was meant for.
namespace {
std::vector<pid_t> g_killed;
}

extern "C" int kill(pid_t pid, int sig)
{
    g_killed.push_back(pid);
    return (int)syscall(SYS_kill, pid, sig);
}

namespace {

bool signalled(pid_t pid)
{
    return std::find(g_killed.begin(), g_killed.end(), pid) != g_killed.end();
}

}  // namespace

TEST(Xvfb, SignalsOnlyAServerThatIsStillItsChild)
{
    // Stopped while it runs: signalled, and reaped.
    vekplay::Xvfb running;
    std::string error;
    ASSERT_TRUE(running.start(320, 240, &error)) << error;
    pid_t pid = running.pid();
    running.stop();
    EXPECT_TRUE(signalled(pid));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped";

    // Ended and reaped elsewhere: its id may be anyone's by now.
    vekplay::Xvfb reaped;
    ASSERT_TRUE(reaped.start(320, 240, &error)) << error;
    pid = reaped.pid();
    syscall(SYS_kill, pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    reaped.stop();
    EXPECT_FALSE(signalled(pid));

    // A server that ends before it is ready is reaped while starting.
    const std::string bin = make_temp_dir("fake-xvfb");
    ASSERT_FALSE(bin.empty());
    const std::string fake = bin + "/Xvfb";
    FILE *script = fopen(fake.c_str(), "w");
    ASSERT_NE(script, nullptr);
    fputs("#!/bin/sh\nexit 3\n", script);
    fclose(script);
    chmod(fake.c_str(), 0755);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    vekplay::Xvfb failing;
    EXPECT_FALSE(failing.start(320, 240, &error));
    setenv("PATH", path.c_str(), 1);
    remove(fake.c_str());
    rmdir(bin.c_str());
    EXPECT_NE(error.find("cannot start Xvfb"), std::string::npos) << error;
    EXPECT_EQ(failing.pid(), -1);
    g_killed.clear();
    failing.stop();
    EXPECT_TRUE(g_killed.empty()) << "signalled " << g_killed.front();
}
