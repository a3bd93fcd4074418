// SPDX-License-Identifier: Apache-2.0
#include "xvfb.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "veksdl/veksdl_timer.h"

namespace vekplay {

namespace {

constexpr int kStartTimeoutMillis = 15000;

// In the child: the server writes its display number to fd when it is ready.
[[noreturn]] void exec_server(int fd, int width, int height)
{
    // A group of its own, so that a terminal's Ctrl-C reaches the player
    // alone; the player ends the server, or its death does.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }
    char fd_text[16];
    char screen[48];
    snprintf(fd_text, sizeof(fd_text), "%d", fd);
    snprintf(screen, sizeof(screen), "%dx%dx24", width, height);
    // -noreset: the server would reset when its last client goes (a test's
    // probe, say) and refuse connections meanwhile.
    const char *argv[] = {"Xvfb", "-displayfd", fd_text, "-noreset", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    execvp(argv[0], const_cast<char *const *>(argv));
    _exit(127);
}

}  // namespace

// Reads the display number the server announces; -1 when it does not come.
int Xvfb::read_display_number(int fd)
{
    std::string text;
    const uint64_t deadline = SDL_GetTickHR() + kStartTimeoutMillis;
    while (text.find('\n') == std::string::npos) {
        const uint64_t now = SDL_GetTickHR();
        if (now >= deadline || !still_ours())
            return -1;
        struct pollfd ready = {fd, POLLIN, 0};
        const int polled = poll(&ready, 1, (int)(deadline - now));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return -1;
        char chunk[32];
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0)
            return -1;
        text.append(chunk, (size_t)n);
    }
    return atoi(text.c_str());
}

bool Xvfb::start(int width, int height, std::string *error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start Xvfb: ") + strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start Xvfb: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The write end must survive the exec.
        const int fd = dup(fds[1]);
        exec_server(fd < 0 ? fds[1] : fd, width, height);
    }
    pid_ = pid;
    // Also here, so the group is the server's before the parent goes on.
    setpgid(pid, pid);
    close(fds[1]);
    const int number = read_display_number(fds[0]);
    close(fds[0]);
    if (number < 0) {
        stop();
        *error = "cannot start Xvfb (is the xvfb package installed?)";
        return false;
    }
    display_ = ":" + std::to_string(number);
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

// A child not yet waited for keeps its process id, even after it exited:
// while this answers true, the id is the server's and nobody else's.
bool Xvfb::still_ours()
{
    if (pid_ <= 0)
        return false;
    pid_t done;
    while ((done = waitpid(pid_, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0)
        return true;
    // Exited and now reaped, or reaped elsewhere: the id may be anyone's.
    pid_ = -1;
    return false;
}

void Xvfb::stop()
{
    if (!still_ours())
        return;
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace vekplay
