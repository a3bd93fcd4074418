// SPDX-License-Identifier: Apache-2.0
// The object interface shared by engine, output mix and player, the
// interface ids, and the registry of live objects.
#include <string.h>

#include <algorithm>

#include "host.h"

using namespace slhost;

namespace {

// Our own identifiers; callers compare them by content, as on the device.
const SLInterfaceID_ kIidNull = {0xec7178ec, 0xe5e1, 0x4432, 0xa3f4, {0x46, 0x57, 0xe6, 0x79, 0x52, 0x10}};
// These five ids differ only in their last byte, 0x01 to 0x05, so any comparison has to cover the
// whole struct.
const SLInterfaceID_ kIidObject = {0x51ab2c10, 0x7d41, 0x4c9a, 0x9b1e, {0x0a, 0x12, 0x33, 0x54, 0x65, 0x01}};
const SLInterfaceID_ kIidEngine = {0x51ab2c10, 0x7d41, 0x4c9a, 0x9b1e, {0x0a, 0x12, 0x33, 0x54, 0x65, 0x02}};
const SLInterfaceID_ kIidPlay = {0x51ab2c10, 0x7d41, 0x4c9a, 0x9b1e, {0x0a, 0x12, 0x33, 0x54, 0x65, 0x03}};
const SLInterfaceID_ kIidVolume = {0x51ab2c10, 0x7d41, 0x4c9a, 0x9b1e, {0x0a, 0x12, 0x33, 0x54, 0x65, 0x04}};
const SLInterfaceID_ kIidOhBufferQueue = {0x51ab2c10, 0x7d41, 0x4c9a, 0x9b1e,
                                          {0x0a, 0x12, 0x33, 0x54, 0x65, 0x05}};

// Guards g_live. Several functions below take an object's own mutex while holding this one, so
// code that already holds an object's mutex must not take the registry lock.
std::mutex g_registry_mu;
std::vector<Object *> g_live;  // in creation order

SLresult object_realize(SLObjectItf self, SLboolean async)
{
    // The hook and the fault check come before the handle is looked at, so a call with a bad
    // handle is counted too.
    if (SLresult r = enter(SLHOST_CALL_REALIZE); r != SL_RESULT_SUCCESS)
        return r;
    Object *object = owner_of<Object>(self);
    if (!object)
        return SL_RESULT_PARAMETER_INVALID;
    // Realization is always synchronous here; no object callback exists to report it.
    if (async)
        return SL_RESULT_FEATURE_UNSUPPORTED;
    return object->realize();
}

SLresult object_resume(SLObjectItf self, SLboolean)
{
    Object *object = owner_of<Object>(self);
    if (!object)
        return SL_RESULT_PARAMETER_INVALID;
    // Nothing here ever suspends an object, so resuming a realized one has no work to do and
    // succeeds.
    return object->realized() ? SL_RESULT_SUCCESS : SL_RESULT_PRECONDITIONS_VIOLATED;
}

SLresult object_get_state(SLObjectItf self, SLuint32 *pState)
{
    Object *object = owner_of<Object>(self);
    if (!object || !pState)
        return SL_RESULT_PARAMETER_INVALID;
    *pState = object->realized() ? SL_OBJECT_STATE_REALIZED : SL_OBJECT_STATE_UNREALIZED;
    return SL_RESULT_SUCCESS;
}

SLresult object_get_interface(SLObjectItf self, const SLInterfaceID iid, void *pInterface)
{
    if (SLresult r = enter(SLHOST_CALL_GET_INTERFACE); r != SL_RESULT_SUCCESS)
        return r;
    Object *object = owner_of<Object>(self);
    if (!object)
        return SL_RESULT_PARAMETER_INVALID;
    return object->get_interface(iid, pInterface);
}

SLresult object_register_callback(SLObjectItf self, slObjectCallback, void *)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// Realization finishes inside the call that asks for it, so there is never a pending operation to
// abort.
void object_abort_async(SLObjectItf) {}

void object_destroy(SLObjectItf self)
{
    destroy_object(self);
}

SLresult object_set_priority(SLObjectItf self, SLint32, SLboolean)
{
    // The priority is accepted and dropped; object_get_priority reports 0 and preemptable whatever
    // was set.
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

SLresult object_get_priority(SLObjectItf self, SLint32 *pPriority, SLboolean *pPreemptable)
{
    if (!self || !pPriority || !pPreemptable)
        return SL_RESULT_PARAMETER_INVALID;
    *pPriority = 0;
    *pPreemptable = SL_BOOLEAN_TRUE;
    return SL_RESULT_SUCCESS;
}

SLresult object_set_loss_of_control(SLObjectItf self, SLint16, SLInterfaceID *, SLboolean)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// Filled by position, so the order must match the members of SLObjectItf_.
const SLObjectItf_ kObjectTable = {
    object_realize,       object_resume,       object_get_state,    object_get_interface,
    object_register_callback, object_abort_async, object_destroy, object_set_priority,
    object_get_priority,  object_set_loss_of_control,
};

}  // namespace

extern "C" {
const SLInterfaceID SL_IID_NULL = &kIidNull;
const SLInterfaceID SL_IID_OBJECT = &kIidObject;
const SLInterfaceID SL_IID_ENGINE = &kIidEngine;
const SLInterfaceID SL_IID_PLAY = &kIidPlay;
const SLInterfaceID SL_IID_VOLUME = &kIidVolume;
const SLInterfaceID SL_IID_OH_BUFFERQUEUE = &kIidOhBufferQueue;
}

namespace slhost {

Object::Object(Kind kind) : handle_{&kObjectTable, this}, kind_(kind) {}

bool Object::realized() const
{
    std::lock_guard<std::mutex> guard(mu_);
    return realized_;
}

// on_realize() runs with mu_ held, so an override must not call realized(), which would lock the
// same mutex again. Of two racing calls the second waits and is refused if the first succeeded.
// After a failure realized_ stays false and the call may be repeated.
SLresult Object::realize()
{
    std::lock_guard<std::mutex> guard(mu_);
    if (realized_)
        return SL_RESULT_PRECONDITIONS_VIOLATED;
    const SLresult result = on_realize();
    if (result == SL_RESULT_SUCCESS)
        realized_ = true;
    return result;
}

SLresult Object::get_interface(SLInterfaceID iid, void *pInterface)
{
    if (!iid || !pInterface)
        return SL_RESULT_PARAMETER_INVALID;
    // For a player this gate matters beyond the protocol: enqueue indexes ring_, which has no
    // entries until on_realize has sized it.
    if (!realized())
        return SL_RESULT_PRECONDITIONS_VIOLATED;
    const void *handle = same_iid(iid, SL_IID_OBJECT) ? static_cast<const void *>(itf()) : interface_for(iid);
    if (!handle)
        return SL_RESULT_FEATURE_UNSUPPORTED;
    *static_cast<const void **>(pInterface) = handle;
    return SL_RESULT_SUCCESS;
}

bool same_iid(SLInterfaceID a, SLInterfaceID b)
{
    // Equal pointers are the quick case, equal content the general one. A null id matches nothing,
    // not even another null.
    return a && b && (a == b || memcmp(a, b, sizeof(*a)) == 0);
}

// An unsupported id is an error only when it is marked required, and a null required array marks
// none. With two ids of which only the first is supported, flags {true, false} succeed and {true,
// true} give SL_RESULT_FEATURE_UNSUPPORTED. A null id that is reached is refused even when
// optional.
SLresult check_requested(SLuint32 n, const SLInterfaceID *ids, const SLboolean *required,
                         bool (*supported)(SLInterfaceID))
{
    if (n > 0 && !ids)
        return SL_RESULT_PARAMETER_INVALID;
    for (SLuint32 i = 0; i < n; ++i) {
        if (!ids[i])
            return SL_RESULT_PARAMETER_INVALID;
        const bool needed = required && required[i];
        if (needed && !supported(ids[i]))
            return SL_RESULT_FEATURE_UNSUPPORTED;
    }
    return SL_RESULT_SUCCESS;
}

void register_object(Object *object)
{
    std::lock_guard<std::mutex> guard(g_registry_mu);
    // Appending keeps the order that with_current_player relies on to find the newest player.
    g_live.push_back(object);
}

void unregister_object(Object *object)
{
    std::lock_guard<std::mutex> guard(g_registry_mu);
    g_live.erase(std::remove(g_live.begin(), g_live.end(), object), g_live.end());
}

// The handle is only compared with those of live objects and never dereferenced, so a stale or
// foreign pointer gives false instead of a bad read.
bool is_live_realized(SLObjectItf handle, Kind kind)
{
    if (!handle)
        return false;
    std::lock_guard<std::mutex> guard(g_registry_mu);
    for (Object *object : g_live)
        if (object->itf() == handle)
            return object->kind() == kind && object->realized();
    return false;
}

// The caller stops using the handle before this; a player joins its audio
// thread in its destructor, outside the registry lock.
void destroy_object(SLObjectItf self)
{
    Object *object = owner_of<Object>(self);
    if (!object)
        return;
    // Leaving the registry first means no walk over g_live can meet an object that is being
    // destroyed. The lock is released again before the delete, because the destructor may wait for
    // a client callback that itself needs the registry.
    unregister_object(object);
    delete object;
}

// fn runs under the registry lock, which keeps destroy_object from deleting the player meanwhile.
// fn must therefore not create, destroy or count objects, as the mutex is not recursive.
bool with_current_player(void (*fn)(Object *, void *), void *arg)
{
    std::lock_guard<std::mutex> guard(g_registry_mu);
    // Walks from the newest to the oldest. With players A and B realized and a later C not yet
    // realized, B is chosen.
    for (auto it = g_live.rbegin(); it != g_live.rend(); ++it) {
        if ((*it)->kind() == Kind::Player && (*it)->realized()) {
            fn(*it, arg);
            return true;
        }
    }
    return false;
}

void count_objects(SLHostLiveObjects *live)
{
    *live = SLHostLiveObjects{};
    {
        std::lock_guard<std::mutex> guard(g_registry_mu);
        for (Object *object : g_live) {
            switch (object->kind()) {
            case Kind::Engine:
                ++live->engines;
                break;
            case Kind::OutputMix:
                ++live->outputMixes;
                break;
            case Kind::Player:
                ++live->players;
                break;
            }
        }
    }
    // Read from a separate counter after the lock is released, so it need not equal the number of
    // players: one that is not realized has no thread.
    live->audioThreads = live_audio_threads();
}

void wake_players()
{
    std::lock_guard<std::mutex> guard(g_registry_mu);
    // Each player's audio thread then tests its loop conditions again, among them which clock is
    // in use.
    for (Object *object : g_live)
        object->wake();
}

}  // namespace slhost
