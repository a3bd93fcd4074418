// vekplay end to end where its threads work hardest: the headless demo, and
// pause, seek (which flushes every queue and the audio output), volume and
// quit from the keys on a display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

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

    const std::string path = media("long.mp4");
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
    press(display, window, XK_Down);
    EXPECT_TRUE(player.wait_for_output("volume 0.9\n", 10000, mark)) << player.out();
    press(display, window, XK_Up);
    EXPECT_TRUE(player.wait_for_output("volume 1.0\n", 10000, mark)) << player.out();
    press(display, window, XK_Right);
    EXPECT_TRUE(player.wait_for_output("seek to 1", 10000, mark)) << player.out();
    // A progress line from after the seek: playback goes on at 10 s and more.
    mark = player.out().size();
    EXPECT_TRUE(player.wait_for_output(" / 20.0 s", 10000, mark)) << player.out();
    press(display, window, XK_q);
    const int status = player.wait(30000);
    XCloseDisplay(display);

    EXPECT_EQ(status, 0) << player.err() << player.out();
    auto summary = parse_summary(player.out());
    EXPECT_EQ(summary["ended"], "quit") << player.out();
    EXPECT_GE(first_number(summary["position"]), 10.0) << player.out();
    if (speed_bounds_apply()) {
        EXPECT_LT(first_number(summary["frames dropped"]), 30) << player.out();
    }
}
