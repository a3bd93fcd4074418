/* SPDX-License-Identifier: Apache-2.0 */
// Internals of the host OpenSL ES stand-in, shared by its source files.
//
// Every SL handle points at a Handle: the interface table followed by the
// C++ object that answers it, so a trampoline gets back to its object with
// one cast. Objects live in one registry (the live counts, the "current
// player" of the control API, and the check that an output mix handed to
// CreateAudioPlayer is real).
#pragma once

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_OpenHarmony.h>
#include <slhost/control.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace slhost {

template <typename Table>
struct Handle {
    const Table *table;
    void *owner;
};

// The object behind a handle, or null for a null handle.
template <typename T, typename Table>
T *owner_of(const Table *const *self)
{
    return self ? static_cast<T *>(reinterpret_cast<const Handle<Table> *>(self)->owner) : nullptr;
}

enum class Kind { Engine, OutputMix, Player };

class Object {
public:
    explicit Object(Kind kind);
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    Kind kind() const { return kind_; }
    SLObjectItf itf() { return &handle_.table; }
    bool realized() const;

    SLresult realize();
    SLresult get_interface(SLInterfaceID iid, void *pInterface);
    // Lets a waiting audio thread see a change of the clock mode.
    virtual void wake() {}

protected:
    virtual SLresult on_realize() { return SL_RESULT_SUCCESS; }
    // The handle answering iid once realized, or null when unsupported.
    virtual const void *interface_for(SLInterfaceID iid) = 0;

private:
    Handle<SLObjectItf_> handle_;
    Kind kind_;
    mutable std::mutex mu_;
    bool realized_ = false;
};

bool same_iid(SLInterfaceID a, SLInterfaceID b);
// Validates an interface request list: PARAMETER_INVALID for null ids,
// FEATURE_UNSUPPORTED for a required id that `supported` rejects.
SLresult check_requested(SLuint32 n, const SLInterfaceID *ids, const SLboolean *required,
                         bool (*supported)(SLInterfaceID));

// ---- registry
void register_object(Object *object);
void unregister_object(Object *object);
bool is_live_realized(SLObjectItf handle, Kind kind);
void destroy_object(SLObjectItf self);

// ---- faults and hooks: every call of the tables passes here first.
SLresult enter(SLHostCall call, SLuint32 value = 0);
void reset_faults();

// ---- sinks
struct SinkChoice {
    const SLHostSinkOps *ops = nullptr;
    void *config = nullptr;
    std::shared_ptr<std::string> path;  // keeps a WAV path alive for the players using it
};
SinkChoice current_sink();
const SLHostSinkOps *null_sink_ops();
const SLHostSinkOps *wav_sink_ops();
void choose_sink(SinkChoice choice);

// ---- device settings and the clock
bool manual_clock();
SLmillibel device_max_volume_level();

// ---- players, for the control API
Object *make_player(const SLDataFormat_PCM &format, SLuint32 num_buffers);
// Runs fn on the current player with the registry locked, so the player
// cannot be destroyed meanwhile; false without a current player.
bool with_current_player(void (*fn)(Object *player, void *arg), void *arg);
SLuint32 player_finish_buffers(Object *player, SLuint32 n);
void player_info(Object *player, SLHostPlayerInfo *info);
void wake_players();
void count_objects(SLHostLiveObjects *live);
SLuint32 live_audio_threads();

}  // namespace slhost
