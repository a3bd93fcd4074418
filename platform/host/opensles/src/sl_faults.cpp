// SPDX-License-Identifier: Apache-2.0
// Fault injection and the call hook: each call of the tables counts itself
// here and may be told to fail.
#include <atomic>

#include "host.h"

using namespace slhost;

namespace {

// Calls [from, until) of a kind fail with result; from 0 means unarmed and
// until 0 means "for ever".
struct FaultSlot {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> from{0};
    std::atomic<uint64_t> until{0};
    std::atomic<SLresult> result{SL_RESULT_SUCCESS};
};

FaultSlot g_slots[SLHOST_CALL_COUNT];

std::mutex g_hook_mu;
SLHostCallHook g_hook = nullptr;
void *g_hook_user = nullptr;

void run_hook(SLHostCall call, SLuint32 value)
{
    SLHostCallHook hook;
    void *user;
    {
        std::lock_guard<std::mutex> guard(g_hook_mu);
        hook = g_hook;
        user = g_hook_user;
    }
    if (hook)
        hook(call, value, user);
}

}  // namespace

namespace slhost {

SLresult enter(SLHostCall call, SLuint32 value)
{
    run_hook(call, value);
    FaultSlot &slot = g_slots[call];
    const uint64_t index = slot.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t from = slot.from.load(std::memory_order_relaxed);
    const uint64_t until = slot.until.load(std::memory_order_relaxed);
    if (from != 0 && index >= from && (until == 0 || index < until))
        return slot.result.load(std::memory_order_relaxed);
    return SL_RESULT_SUCCESS;
}

void reset_faults()
{
    for (FaultSlot &slot : g_slots)
        slot.from.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(g_hook_mu);
    g_hook = nullptr;
    g_hook_user = nullptr;
}

}  // namespace slhost

extern "C" {

SL_API void SLHost_FailCall(SLHostCall call, SLuint32 nth, SLuint32 times, SLresult result)
{
    if (call < 0 || call >= SLHOST_CALL_COUNT)
        return;
    FaultSlot &slot = g_slots[call];
    const uint64_t from = slot.calls.load(std::memory_order_relaxed) + (nth ? nth : 1);
    slot.result.store(result, std::memory_order_relaxed);
    slot.until.store(times ? from + times : 0, std::memory_order_relaxed);
    slot.from.store(from, std::memory_order_relaxed);
}

SL_API void SLHost_SetCallHook(SLHostCallHook hook, void *user)
{
    std::lock_guard<std::mutex> guard(g_hook_mu);
    g_hook = hook;
    g_hook_user = user;
}

}  // extern "C"
