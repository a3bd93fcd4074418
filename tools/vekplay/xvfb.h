/* SPDX-License-Identifier: Apache-2.0 */
// A private X server for headless runs: Xvfb picks a free display itself
// (-displayfd), so parallel runs never race for a number. Stopped, and
// reaped, with this object; it also dies with our process. Only a server
// that is still our unreaped child is ever signalled.
#pragma once

#include <sys/types.h>

#include <string>

namespace vekplay {

class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    // Starts a server with one screen of width x height and exports its
    // name in DISPLAY.
    bool start(int width, int height, std::string *error);
    void stop();
    const std::string &display() const { return display_; }
    // The server's process id while it runs; -1 otherwise.
    pid_t pid() const { return pid_; }

private:
    int read_display_number(int fd);
    bool still_ours();

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace vekplay
