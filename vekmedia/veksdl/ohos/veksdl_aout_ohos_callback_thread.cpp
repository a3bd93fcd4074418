// SPDX-License-Identifier: Apache-2.0
/* The player-callback thread mark shared by both OpenHarmony audio outputs.
 * One pointer per thread: the threads that run a callback are the outputs'
 * own (feeder, write-data), and the mark costs a store on entry and exit. */
#include "veksdl/ohos/veksdl_aout_ohos_callback_thread_internal.h"

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

namespace {

thread_local const void *t_callback_output = nullptr;

}  // namespace

AoutCallbackThread::AoutCallbackThread(const void *output) : previous_(t_callback_output)
{
    t_callback_output = output;
}

AoutCallbackThread::~AoutCallbackThread()
{
    t_callback_output = previous_;
}

bool aout_ohos_refuse_on_callback_thread(const void *output, const char *name)
{
    if (!output || t_callback_output != output)
        return false;
    ALOGE("audio->%s: refused, called on the output's own callback thread", name);
    return true;
}
