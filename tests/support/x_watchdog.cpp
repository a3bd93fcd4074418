// SPDX-License-Identifier: Apache-2.0
// A watchdog for the test binaries that draw through X11 (linked in, it
// starts itself). When the X server goes away while a test draws, the drawing
// thread hangs inside the GL driver's swap, on a connection of the driver's
// own that no Xlib error handler of ours can reach, and the test would wait
// for ever. This thread checks once a second that the server on $DISPLAY
// still accepts connections; once it does not, it names the running test and
// ends the process with a failure, so the run fails with a message instead of
// hanging.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "support/x_watchdog.h"

namespace {

constexpr auto kCheckInterval = std::chrono::seconds(1);

// The local socket of a display ":N" or ":N.S"; empty for any other form
// (a remote display is not watched).
std::string display_socket(const char *display)
{
    if (!display || display[0] != ':')
        return {};
    const std::string number(display + 1, display + 1 + strspn(display + 1, "0123456789"));
    return number.empty() ? std::string() : "/tmp/.X11-unix/X" + number;
}

// False only when nobody listens on the socket any more (or it is gone);
// a busy server, or a check that cannot be made, counts as there.
bool server_there(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const bool refused = connect(fd, (const sockaddr *)&address, sizeof(address)) != 0 &&
                         (errno == ECONNREFUSED || errno == ENOENT);
    close(fd);
    return !refused;
}

class XWatchdog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        running_ = std::string(info.test_suite_name()) + "." + info.name();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        running_ = "(between tests)";
    }

    // Watches while the process lives; the thread is detached and ends with
    // it. Only a server that was there and then is not ends the run: without
    // one the tests say so themselves.
    void start(const char *display)
    {
        const std::string path = display_socket(display);
        if (path.empty())
            return;
        std::thread([this, path, shown = std::string(display)] {
            bool seen = false;
            for (;;) {
                std::this_thread::sleep_for(kCheckInterval);
                const bool there = server_there(path);
                seen = seen || there;
                if (there || !seen)
                    continue;
                std::string test;
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    test = running_;
                }
                fprintf(stderr,
                        "\n[x-watchdog] the X server on DISPLAY=%s went away during %s.\n"
                        "[x-watchdog] A thread that draws then hangs in the GL driver's swap; ending the run.\n",
                        shown.c_str(), test.c_str());
                fflush(stderr);
                _exit(1);
            }
        }).detach();
    }

private:
    std::mutex mutex_;
    std::string running_ = "(before the first test)";
};

// Registered before main: gtest owns the listener from here on.
const bool g_installed = [] {
    auto *watchdog = new XWatchdog;
    ::testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    watchdog->start(getenv("DISPLAY"));
    return true;
}();

}  // namespace

bool x_watchdog_linked()
{
    return g_installed;
}
