// SPDX-License-Identifier: Apache-2.0
// vekplay: plays a media file, or a generated test pattern and tone, through
// libveksdl's audio and video outputs, on the host's window and sound.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "host_x11.h"
#include "options.h"
#include "player.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

void on_signal(int sig)
{
    vekplay::Player::request_quit(sig);
}

void install_signal_handlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv)
{
    vekplay::Options options;
    std::string error;
    if (!vekplay::parse_options(argc, argv, &options, &error)) {
        fprintf(stderr, "vekplay: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help || options.version) {
        fputs(options.help ? vekplay::usage_text().c_str() : vekplay::version_text().c_str(), stdout);
        return 0;
    }
    // One clear message of our own on failure: FFmpeg speaks only when asked.
    av_log_set_level(options.library_log ? AV_LOG_WARNING : AV_LOG_QUIET);
    if (options.library_log)
        __atomic_store_n(&OHOS_LOG_ON, true, __ATOMIC_SEQ_CST);
    install_signal_handlers();
    vekplay::HostX11 host;
    vekplay::Player player(options, &host);
    return player.run();
}
