// SPDX-License-Identifier: Apache-2.0
// The host-only control API: clock mode, device settings, introspection.
#include <atomic>

#include "host.h"

using namespace slhost;

namespace {

// Read and written from different threads without a lock: control calls store these two values
// while creation and playback code loads them through the accessors below.
std::atomic<bool> g_manual_clock{false};
std::atomic<SLmillibel> g_max_volume_level{SLHOST_DEFAULT_MAX_VOLUME_LEVEL};

struct FinishRequest {
    SLuint32 n;
    SLuint32 finished;
};

// Runs inside with_current_player with the registry locked. The request sits on the stack of
// SLHost_FinishBuffers, which waits for this to return.
void finish_on(Object *player, void *arg)
{
    auto *request = static_cast<FinishRequest *>(arg);
    request->finished = player_finish_buffers(player, request->n);
}

void info_of(Object *player, void *arg)
{
    player_info(player, static_cast<SLHostPlayerInfo *>(arg));
}

}  // namespace

namespace slhost {

bool manual_clock()
{
    return g_manual_clock.load(std::memory_order_relaxed);
}

SLmillibel device_max_volume_level()
{
    return g_max_volume_level.load(std::memory_order_relaxed);
}

}  // namespace slhost

extern "C" {

SL_API void SLHost_SetManualClock(SLboolean on)
{
    g_manual_clock.store(on != SL_BOOLEAN_FALSE);
    // Woken only after the store: a waiting audio thread that woke earlier could read the old mode
    // and go back to waiting.
    wake_players();
}

SL_API SLuint32 SLHost_FinishBuffers(SLuint32 n)
{
    if (!manual_clock())
        return 0;
    // finished starts at 0, which is the answer when there is no current player and finish_on
    // never runs.
    FinishRequest request{n, 0};
    with_current_player(finish_on, &request);
    return request.finished;
}

SL_API void SLHost_SetMaxVolumeLevel(SLmillibel max)
{
    g_max_volume_level.store(max);
}

SL_API SLresult SLHost_GetPlayerInfo(SLHostPlayerInfo *info)
{
    if (!info)
        return SL_RESULT_PARAMETER_INVALID;
    return with_current_player(info_of, info) ? SL_RESULT_SUCCESS : SL_RESULT_PRECONDITIONS_VIOLATED;
}

SL_API void SLHost_GetLiveObjects(SLHostLiveObjects *live)
{
    if (live)
        count_objects(live);
}

SL_API void SLHost_Reset(void)
{
    // Counts as a choice of sink, so SLHOST_SINK is not consulted after a reset.
    SLHost_SetNullSink();
    SLHost_SetManualClock(SL_BOOLEAN_FALSE);
    SLHost_SetMaxVolumeLevel(SLHOST_DEFAULT_MAX_VOLUME_LEVEL);
    reset_faults();
}

}  // extern "C"
