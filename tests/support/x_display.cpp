#include "support/x_display.h"

#include <X11/Xlib.h>

#include <stdlib.h>

namespace {

std::string find_problem()
{
    const char *name = getenv("DISPLAY");
    if (!name)
        return "no X display (DISPLAY unset)";
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return std::string("no X display (DISPLAY=") + name + ")";
    XCloseDisplay(display);
    return {};
}

}  // namespace

const std::string &x_display_problem()
{
    static const std::string problem = find_problem();
    return problem;
}
