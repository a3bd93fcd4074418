/* SPDX-License-Identifier: Apache-2.0 */
// Whether the tests that draw through X11 have a display to draw on.
//
// A DISPLAY that is set but names no server (":" when Xvfb had not yet
// written its number, or a server that was stopped) would otherwise show up
// only as a window or an EGL display that did not open.
#pragma once

#include <string>

// Empty when an X client connects to $DISPLAY; otherwise the reason, as
// "no X display (DISPLAY=:7)" or "no X display (DISPLAY unset)". Asked once
// per process.
const std::string &x_display_problem();
