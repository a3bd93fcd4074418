// SPDX-License-Identifier: Apache-2.0
#include "support/x_display.h"

#include <X11/Xlib.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

namespace {

// A busy server refuses a connection now and then; only one that refuses
// every try counts as not there.
constexpr int kConnectTries = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(200);

bool server_answers()
{
    for (int i = 0; i < kConnectTries; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(kRetryPause);
        if (Display *display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return true;
        }
    }
    return false;
}

std::string find_problem()
{
    const char *name = getenv("DISPLAY");
    if (!name)
        return "no X display (DISPLAY unset)";
    if (!server_answers())
        return std::string("no X display (DISPLAY=") + name + ")";
    return {};
}

}  // namespace

const std::string &x_display_problem()
{
    static const std::string problem = find_problem();
    return problem;
}
