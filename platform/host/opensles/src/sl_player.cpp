// SPDX-License-Identifier: Apache-2.0
// The audio player: play, volume and OpenHarmony buffer-queue interfaces,
// and the audio thread that plays the queue.
//
// Threads: the interfaces are called from any thread; each player has one
// audio thread of its own that finishes the head buffer when its time has
// come (real clock) or when the control API asks (manual clock), hands the
// PCM, after the gain, to the sink, and calls the registered callback with
// no lock held. mu_ guards everything the two sides share.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "host.h"

using namespace slhost;

namespace {

using Clock = std::chrono::steady_clock;

// A player woken this late re-anchors its clock instead of catching up in
// a burst, as a device does after an underrun.
constexpr auto kMaxLateness = std::chrono::milliseconds(200);

// Counts threads inside Player::run(), so a player that was realized a moment ago may not show up
// yet.
std::atomic<SLuint32> g_audio_threads{0};

// Borrowed memory: the player never copies it on enqueue and never frees it.
struct QueuedBuffer {
    const uint8_t *data;
    SLuint32 size;
};

// Methods ending in _l expect mu_ to be held by the caller. This mu_ is separate from the one in
// Object, which guards only the realized flag there, so realize() can hold that one while the new
// audio thread takes this one.
class Player final : public Object {
public:
    Player(const SLDataFormat_PCM &pcm, SLuint32 num_buffers);
    ~Player() override;

    SLresult set_play_state(SLuint32 state);
    SLresult get_play_state(SLuint32 *state);
    SLresult get_position(SLmillisecond *msec);

    SLresult set_volume_level(SLmillibel level);
    SLresult get_volume_level(SLmillibel *level);
    SLresult get_max_volume_level(SLmillibel *level) const;
    SLresult set_mute(SLboolean mute);
    SLresult get_mute(SLboolean *mute);

    SLresult enqueue(const void *buffer, SLuint32 size);
    SLresult clear();
    SLresult get_state(SLOHBufferQueueState *state);
    SLresult register_callback(SlOHBufferQueueCallback callback, void *context);

    SLuint32 finish_buffers(SLuint32 n);
    void info(SLHostPlayerInfo *info);
    void wake() override;

protected:
    SLresult on_realize() override;
    const void *interface_for(SLInterfaceID iid) override;

private:
    SLOHBufferQueueItf queue_itf() { return &queue_.table; }
    void run();
    // This method and the next two receive the held lock because they give it up for a while, to
    // sleep or to call out. They return with it held again, but the state, the queue and the
    // timing may have changed in between.
    void play_in_real_time(std::unique_lock<std::mutex> &lock);
    void serve_manual_request(std::unique_lock<std::mutex> &lock);
    void finish_head(std::unique_lock<std::mutex> &lock);
    void apply_gain_l(uint8_t *dst, const uint8_t *src, SLuint32 size) const;
    Clock::duration duration_of(uint64_t bytes) const;
    void leave_playing_l(SLuint32 new_state);

    // The interface pointers handed to clients point into these three members, so they are valid
    // only as long as the player lives.
    Handle<SLPlayItf_> play_;
    Handle<SLVolumeItf_> volume_;
    Handle<SLOHBufferQueueItf_> queue_;
    const SLHostPcmFormat format_;
    const SLuint32 frame_bytes_;
    const SLuint32 capacity_;
    const SLmillibel max_level_;
    // Chosen once at construction, so open, write and close all go to the same sink even if the
    // current choice changes later.
    const SinkChoice sink_;
    void *sink_handle_ = nullptr;  // opened at realize, closed after the thread ended

    std::mutex mu_;
    std::condition_variable wake_cv_;  // the audio thread sleeps here
    std::condition_variable done_cv_;  // a manual finish request waits here
    std::thread thread_;

    std::vector<QueuedBuffer> ring_;  // capacity_ entries once realized
    // head_ is the slot of the oldest queued buffer, and the next free slot is (head_ + count_) %
    // capacity_.
    SLuint32 head_ = 0;
    SLuint32 count_ = 0;
    // Counts buffers that left the queue either way, so it equals finished_ + cleared_, wrapped to
    // 32 bits.
    SLuint32 play_index_ = 0;
    SLuint32 state_ = SL_PLAYSTATE_STOPPED;
    SLmillibel level_;
    bool muted_ = false;
    SlOHBufferQueueCallback callback_ = nullptr;
    void *callback_context_ = nullptr;
    // Whenever mu_ is free, enqueued_ == finished_ + cleared_ + count_.
    uint64_t enqueued_ = 0;
    uint64_t finished_ = 0;
    uint64_t cleared_ = 0;
    uint64_t bytes_finished_ = 0;
    // Grows only after a successful sink write, so it can lag behind bytes_finished_ or stay below
    // it for good.
    uint64_t bytes_written_ = 0;
    uint64_t callbacks_made_ = 0;

    // Real clock: the head buffer ends at anchor_ + duration_of(anchored_bytes_
    // + its size), an absolute deadline, so rounding never accumulates.
    bool timing_ = false;
    Clock::time_point anchor_;
    uint64_t anchored_bytes_ = 0;
    Clock::duration progress_{};  // of the head buffer, kept across a pause

    // Handshake between finish_buffers and the audio thread, with room for one request at a time.
    // Zero in manual_request_ means that none is waiting.
    SLuint32 manual_request_ = 0;
    SLuint32 manual_finished_ = 0;
    bool manual_done_ = false;
    bool quit_ = false;

    // Only the audio thread touches it, which is why the sink can read it without the lock. It
    // grows to the largest buffer seen and never shrinks.
    std::vector<uint8_t> scratch_;  // the audio thread's copy after the gain
};

// ---- interface trampolines

template <typename Table>
Player *player_of(const Table *const *self)
{
    // One template serves the three tables, since each handle was built with the Player itself as
    // its owner.
    return owner_of<Player>(self);
}

SLresult play_set_play_state(SLPlayItf self, SLuint32 state)
{
    if (SLresult r = enter(SLHOST_CALL_SET_PLAY_STATE, state); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->set_play_state(state) : SL_RESULT_PARAMETER_INVALID;
}

SLresult play_get_play_state(SLPlayItf self, SLuint32 *pState)
{
    if (SLresult r = enter(SLHOST_CALL_GET_PLAY_STATE); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->get_play_state(pState) : SL_RESULT_PARAMETER_INVALID;
}

SLresult play_get_duration(SLPlayItf self, SLmillisecond *pMsec)
{
    // The length of a stream fed through a queue is not known in advance, so the call succeeds
    // with SL_TIME_UNKNOWN.
    if (!self || !pMsec)
        return SL_RESULT_PARAMETER_INVALID;
    *pMsec = SL_TIME_UNKNOWN;
    return SL_RESULT_SUCCESS;
}

SLresult play_get_position(SLPlayItf self, SLmillisecond *pMsec)
{
    // This call does not go through enter(), so it is neither counted nor shown to the hook. The
    // mute calls below are the same.
    Player *player = player_of(self);
    return player ? player->get_position(pMsec) : SL_RESULT_PARAMETER_INVALID;
}

SLresult play_register_callback(SLPlayItf self, slPlayCallback, void *)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// Stands in three slots of kPlayTable, as play_get_value does: the setters and getters for
// features the host lacks.
SLresult play_set_value(SLPlayItf self, SLuint32)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult play_get_value(SLPlayItf self, SLuint32 *pValue)
{
    return self && pValue ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult play_clear_marker(SLPlayItf self)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// Filled by position, so the order must follow the members of SLPlayItf_; a swap of two slots with
// the same signature would compile unnoticed.
const SLPlayItf_ kPlayTable = {
    play_set_play_state, play_get_play_state, play_get_duration, play_get_position,
    play_register_callback, play_set_value, play_get_value, play_set_value,
    play_clear_marker, play_get_value, play_set_value, play_get_value,
};

SLresult volume_set_level(SLVolumeItf self, SLmillibel level)
{
    // Widened with its sign, so a level of -600 reaches the hook as 4294966696, which turns back
    // into -600 when cast to SLint32.
    if (SLresult r = enter(SLHOST_CALL_SET_VOLUME_LEVEL, (SLuint32)(SLint32)level); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->set_volume_level(level) : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_get_level(SLVolumeItf self, SLmillibel *pLevel)
{
    if (SLresult r = enter(SLHOST_CALL_GET_VOLUME_LEVEL); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->get_volume_level(pLevel) : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_get_max_level(SLVolumeItf self, SLmillibel *pMaxLevel)
{
    if (SLresult r = enter(SLHOST_CALL_GET_MAX_VOLUME_LEVEL); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->get_max_volume_level(pMaxLevel) : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_set_mute(SLVolumeItf self, SLboolean mute)
{
    Player *player = player_of(self);
    return player ? player->set_mute(mute) : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_get_mute(SLVolumeItf self, SLboolean *pMute)
{
    Player *player = player_of(self);
    return player ? player->get_mute(pMute) : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_set_flag(SLVolumeItf self, SLboolean)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_get_flag(SLVolumeItf self, SLboolean *pValue)
{
    return self && pValue ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_set_position(SLVolumeItf self, SLpermille)
{
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volume_get_position(SLVolumeItf self, SLpermille *pPosition)
{
    return self && pPosition ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

const SLVolumeItf_ kVolumeTable = {
    volume_set_level, volume_get_level,  volume_get_max_level, volume_set_mute,     volume_get_mute,
    volume_set_flag,  volume_get_flag,   volume_set_position,  volume_get_position,
};

SLresult queue_enqueue(SLOHBufferQueueItf self, const void *pBuffer, SLuint32 size)
{
    if (SLresult r = enter(SLHOST_CALL_ENQUEUE, size); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->enqueue(pBuffer, size) : SL_RESULT_PARAMETER_INVALID;
}

SLresult queue_clear(SLOHBufferQueueItf self)
{
    if (SLresult r = enter(SLHOST_CALL_CLEAR); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->clear() : SL_RESULT_PARAMETER_INVALID;
}

SLresult queue_get_state(SLOHBufferQueueItf self, SLOHBufferQueueState *pState)
{
    if (SLresult r = enter(SLHOST_CALL_GET_STATE); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->get_state(pState) : SL_RESULT_PARAMETER_INVALID;
}

// The device lends buffers of its own; the host has none, and says so as
// the device does for a feature it lacks.
SLresult queue_get_buffer(SLOHBufferQueueItf self, SLuint8 **pBuffer, SLuint32 *pSize)
{
    if (!self || !pBuffer || !pSize)
        return SL_RESULT_PARAMETER_INVALID;
    *pBuffer = nullptr;
    *pSize = 0;
    return SL_RESULT_FEATURE_UNSUPPORTED;
}

SLresult queue_register_callback(SLOHBufferQueueItf self, SlOHBufferQueueCallback callback, void *pContext)
{
    if (SLresult r = enter(SLHOST_CALL_REGISTER_CALLBACK); r != SL_RESULT_SUCCESS)
        return r;
    Player *player = player_of(self);
    return player ? player->register_callback(callback, pContext) : SL_RESULT_PARAMETER_INVALID;
}

const SLOHBufferQueueItf_ kQueueTable = {queue_enqueue, queue_clear, queue_get_state, queue_get_buffer,
                                         queue_register_callback};

// ---- the player

Player::Player(const SLDataFormat_PCM &pcm, SLuint32 num_buffers)
    : Object(Kind::Player),
      play_{&kPlayTable, this},
      volume_{&kVolumeTable, this},
      queue_{&kQueueTable, this},
      format_{pcm.samplesPerSec / 1000, pcm.numChannels, pcm.bitsPerSample},
      frame_bytes_(pcm.numChannels * pcm.bitsPerSample / 8),
      capacity_(num_buffers),
      max_level_(device_max_volume_level()),
      sink_(current_sink()),
      level_(max_level_)
{
}

Player::~Player()
{
    // A player that was never realized, or whose sink failed to open, has no thread to stop.
    if (thread_.joinable()) {
        {
            // Set under mu_, so the audio thread cannot test quit_, miss the change and then sleep
            // through the notification.
            std::lock_guard<std::mutex> guard(mu_);
            quit_ = true;
        }
        wake_cv_.notify_all();
        // Releases a caller still waiting in finish_buffers, which then returns 0.
        done_cv_.notify_all();
        // Waits for a sink write or callback in progress; buffers still queued are dropped without
        // a callback. The player must not be destroyed from its own callback, as the thread would
        // be joining itself.
        thread_.join();
    }
    // Closed only after the join, because the audio thread uses the handle without holding the
    // lock.
    if (sink_handle_)
        sink_.ops->close(sink_handle_);
}

// The thread starts last because it uses both the ring and the sink. If the sink does not open, no
// thread exists and the object stays unrealized.
SLresult Player::on_realize()
{
    ring_.assign(capacity_, QueuedBuffer{nullptr, 0});
    sink_handle_ = sink_.ops->open(sink_.config, &format_);
    if (!sink_handle_)
        return SL_RESULT_IO_ERROR;
    thread_ = std::thread([this] { run(); });
    return SL_RESULT_SUCCESS;
}

const void *Player::interface_for(SLInterfaceID iid)
{
    if (same_iid(iid, SL_IID_PLAY))
        return &play_.table;
    if (same_iid(iid, SL_IID_VOLUME))
        return &volume_.table;
    if (same_iid(iid, SL_IID_OH_BUFFERQUEUE))
        return &queue_.table;
    return nullptr;
}

// Whole seconds and the rest apart, so that no product overflows 64 bits
// however long the player has played.
Clock::duration Player::duration_of(uint64_t bytes) const
{
    // At 44100 Hz with two 16-bit channels the rate is 176400 bytes per second. 441000 bytes then
    // give 2 whole seconds and a rest of 88200 bytes, which is 500000000 ns, so 2.5 s in all. The
    // rate must not be zero.
    const uint64_t byte_rate = (uint64_t)format_.sampleRate * frame_bytes_;
    const uint64_t rest_ns = bytes % byte_rate * 1000000000u / byte_rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(bytes / byte_rate) +
                                                       std::chrono::nanoseconds(rest_ns));
}

// A pause keeps how far the head buffer had played; a stop forgets it.
void Player::leave_playing_l(SLuint32 new_state)
{
    // When a resume is followed by a pause before the audio thread has run, timing_ is still false
    // and progress_ keeps the value of the earlier pause.
    if (!timing_)
        return;
    timing_ = false;
    progress_ = {};
    if (new_state != SL_PLAYSTATE_PAUSED || count_ == 0)
        return;
    // The anchor plus the time of the buffers finished since then is the moment the head buffer
    // began. If the anchor is 30 ms old and 20 ms of audio has finished, the head has played for
    // 10 ms. The clamp keeps the result between zero and the length of the head.
    const auto played = Clock::now() - (anchor_ + duration_of(anchored_bytes_));
    progress_ = std::clamp(played, Clock::duration::zero(), duration_of(ring_[head_].size));
}

SLresult Player::set_play_state(SLuint32 state)
{
    if (state != SL_PLAYSTATE_STOPPED && state != SL_PLAYSTATE_PAUSED && state != SL_PLAYSTATE_PLAYING)
        return SL_RESULT_PARAMETER_INVALID;
    {
        std::lock_guard<std::mutex> guard(mu_);
        if (state_ == state)
            return SL_RESULT_SUCCESS;
        if (state_ == SL_PLAYSTATE_PLAYING)
            leave_playing_l(state);
        // Needed for the step from paused to stopped, which does not pass through leave_playing_l.
        // The queue itself survives a stop, so the next play begins the head buffer from its
        // start.
        if (state == SL_PLAYSTATE_STOPPED)
            progress_ = {};
        state_ = state;
    }
    // Gets the audio thread out of its timed sleep, so that a pause or stop takes effect before
    // the head buffer's deadline.
    wake_cv_.notify_all();
    return SL_RESULT_SUCCESS;
}

SLresult Player::get_play_state(SLuint32 *state)
{
    if (!state)
        return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> guard(mu_);
    *state = state_;
    return SL_RESULT_SUCCESS;
}

SLresult Player::get_position(SLmillisecond *msec)
{
    if (!msec)
        return SL_RESULT_PARAMETER_INVALID;
    // Only finished buffers count, so the position moves in steps of whole buffers. Neither a stop
    // nor a clear sets it back.
    std::lock_guard<std::mutex> guard(mu_);
    *msec = (SLmillisecond)std::chrono::duration_cast<std::chrono::milliseconds>(duration_of(bytes_finished_)).count();
    return SL_RESULT_SUCCESS;
}

SLresult Player::set_volume_level(SLmillibel level)
{
    // Only the upper end is checked; lower levels, negative ones included, are stored as given and
    // limited when the gain is computed. A change also affects buffers already queued, as the gain
    // is applied when a buffer finishes.
    if (level > max_level_)
        return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> guard(mu_);
    level_ = level;
    return SL_RESULT_SUCCESS;
}

SLresult Player::get_volume_level(SLmillibel *level)
{
    if (!level)
        return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> guard(mu_);
    *level = level_;
    return SL_RESULT_SUCCESS;
}

SLresult Player::get_max_volume_level(SLmillibel *level) const
{
    if (!level)
        return SL_RESULT_PARAMETER_INVALID;
    *level = max_level_;
    // No lock is needed, since max_level_ is const.
    return SL_RESULT_SUCCESS;
}

SLresult Player::set_mute(SLboolean mute)
{
    std::lock_guard<std::mutex> guard(mu_);
    muted_ = mute != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult Player::get_mute(SLboolean *mute)
{
    if (!mute)
        return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> guard(mu_);
    *mute = muted_ ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

// The queue keeps the caller's pointer: the memory is read when the buffer
// has played, so the caller leaves it alone until the callback for it.
SLresult Player::enqueue(const void *buffer, SLuint32 size)
{
    if (!buffer || size == 0)
        return SL_RESULT_PARAMETER_INVALID;
    bool was_empty;
    {
        std::lock_guard<std::mutex> guard(mu_);
        // A full queue refuses the buffer and changes nothing; the caller can try again after a
        // callback has freed a slot.
        if (count_ >= capacity_)
            return SL_RESULT_BUFFER_INSUFFICIENT;
        // With a capacity of 4, head_ at 3 and 2 buffers queued, the new one goes to slot 5 % 4 =
        // 1.
        ring_[(head_ + count_) % capacity_] = QueuedBuffer{static_cast<const uint8_t *>(buffer), size};
        // Only the step from empty to one buffer can give the audio thread something new to do.
        // With more queued, it already waits for the head's deadline or for a change that an
        // enqueue does not bring.
        was_empty = ++count_ == 1;
        ++enqueued_;
    }
    if (was_empty)
        wake_cv_.notify_all();
    return SL_RESULT_SUCCESS;
}

// Drops every queued buffer; no callback is made for them.
SLresult Player::clear()
{
    {
        // A buffer that finish_head has already taken out is not part of count_, so its callback
        // may still arrive after clear() has returned.
        std::lock_guard<std::mutex> guard(mu_);
        cleared_ += count_;
        play_index_ += count_;
        head_ = (head_ + count_) % capacity_;
        count_ = 0;
        timing_ = false;
        progress_ = {};
    }
    // The audio thread may be asleep until the deadline of a buffer that is now gone.
    wake_cv_.notify_all();
    return SL_RESULT_SUCCESS;
}

SLresult Player::get_state(SLOHBufferQueueState *state)
{
    if (!state)
        return SL_RESULT_PARAMETER_INVALID;
    // May be called from the queue callback, which runs without mu_. The buffer being reported has
    // by then left the count and advanced the index.
    std::lock_guard<std::mutex> guard(mu_);
    state->count = count_;
    state->index = play_index_;
    return SL_RESULT_SUCCESS;
}

SLresult Player::register_callback(SlOHBufferQueueCallback callback, void *context)
{
    // Function and context change together under the lock, so the audio thread never mixes an old
    // one with a new one. A callback it has already picked up can still run once after this
    // returns.
    std::lock_guard<std::mutex> guard(mu_);
    callback_ = callback;
    callback_context_ = context;
    return SL_RESULT_SUCCESS;
}

// What the caller changed, such as the clock mode, is not guarded by mu_. Taking the lock for a
// moment ensures that the audio thread is either asleep or yet to test its conditions, so the
// notification cannot fall between its test and its sleep.
void Player::wake()
{
    { std::lock_guard<std::mutex> guard(mu_); }
    wake_cv_.notify_all();
}

SLuint32 Player::finish_buffers(SLuint32 n)
{
    // Zero is the mark for no request, so the audio thread would never answer it.
    if (n == 0)
        return 0;
    std::unique_lock<std::mutex> lock(mu_);
    manual_request_ = n;
    manual_done_ = false;
    wake_cv_.notify_all();
    // Blocks until the audio thread has answered, so it must not be called from the player's own
    // callback, which runs on that thread.
    done_cv_.wait(lock, [this] { return manual_done_ || quit_; });
    // May be less than n when the queue ran empty or the player was not playing.
    return manual_done_ ? manual_finished_ : 0;
}

void Player::info(SLHostPlayerInfo *info)
{
    std::lock_guard<std::mutex> guard(mu_);
    info->playState = state_;
    info->queueCount = count_;
    info->playIndex = play_index_;
    info->numBuffers = capacity_;
    info->buffersEnqueued = enqueued_;
    info->buffersFinished = finished_;
    info->buffersCleared = cleared_;
    info->bytesWritten = bytes_written_;
    info->callbacksMade = callbacks_made_;
    info->volumeLevel = level_;
    info->maxVolumeLevel = max_level_;
    info->muted = muted_ ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    info->format = format_;
}

// ---- the audio thread

void Player::run()
{
    g_audio_threads.fetch_add(1);
    // Held for the whole loop except during the sleeps and while finish_head calls out.
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
        // Tested first, so a request is served with either clock and is answered even when the
        // player is not playing.
        if (manual_request_ > 0) {
            serve_manual_request(lock);
        } else if (manual_clock() || state_ != SL_PLAYSTATE_PLAYING || count_ == 0) {
            // Underrun or manual clock: the next buffer starts afresh. A pause
            // has already stopped the timing and kept its progress.
            if (timing_) {
                timing_ = false;
                progress_ = {};
            }
            // No predicate is needed: after any wake, even a spurious one, the loop tests
            // everything again.
            wake_cv_.wait(lock);
        } else {
            play_in_real_time(lock);
        }
    }
    lock.unlock();
    // Lowered before the thread ends, so once the destructor has joined it the count no longer
    // includes this player.
    g_audio_threads.fetch_sub(1);
}

// Called with a playing state and at least one queued buffer. Each call either sleeps once or
// finishes one buffer, then lets run() look at the state again.
void Player::play_in_real_time(std::unique_lock<std::mutex> &lock)
{
    const auto now = Clock::now();
    if (!timing_) {
        // Moves the start back by what had played before a pause. A 100 ms buffer paused after 30
        // ms gets an anchor 30 ms in the past and so ends 70 ms from now.
        anchor_ = now - progress_;
        anchored_bytes_ = 0;
        progress_ = {};
        timing_ = true;
    }
    const auto deadline = anchor_ + duration_of(anchored_bytes_ + ring_[head_].size);
    if (now < deadline) {
        // Returns even if the deadline has come, because a pause, clear or quit may have happened
        // during the sleep and head_ may name another buffer.
        wake_cv_.wait_until(lock, deadline);
        return;
    }
    // Measured before finish_head, so the time spent in the sink and the callback does not count
    // as lateness of this buffer.
    const bool late = now - deadline > kMaxLateness;
    finish_head(lock);
    // With the old anchor, a stall of one second would make ten queued buffers of 100 ms end at
    // once. Smaller delays keep the anchor and are made up by the next deadlines. timing_ is
    // tested again because a pause or clear may have ended the timing while the lock was free.
    if (late && timing_) {
        anchor_ = Clock::now();
        anchored_bytes_ = 0;
    }
}

void Player::serve_manual_request(std::unique_lock<std::mutex> &lock)
{
    SLuint32 done = 0;
    // Every condition is tested again each round, since the callback inside finish_head may stop
    // the player or enqueue more, and buffers it adds count towards the request. A request for 3
    // with one buffer queued and none added ends with 1.
    while (done < manual_request_ && !quit_ && state_ == SL_PLAYSTATE_PLAYING && count_ > 0) {
        finish_head(lock);
        ++done;
    }
    manual_finished_ = done;
    // Without this reset run() would serve the same request again.
    manual_request_ = 0;
    manual_done_ = true;
    done_cv_.notify_all();
}

// Reads the head buffer through the gain while it is still queued (its
// owner may reuse it once it has left the queue), then, without the lock,
// writes it to the sink and calls back.
void Player::finish_head(std::unique_lock<std::mutex> &lock)
{
    // Copied because the slot may be reused by an enqueue as soon as the lock is released below.
    const QueuedBuffer head = ring_[head_];
    if (scratch_.size() < head.size)
        scratch_.resize(head.size);
    // Reading with mu_ held means that once clear() has returned, none of the buffers it dropped
    // is being read.
    apply_gain_l(scratch_.data(), head.data, head.size);
    head_ = (head_ + 1) % capacity_;
    --count_;
    ++play_index_;
    ++finished_;
    // Changes in the same locked step as head_, because leave_playing_l uses the two together to
    // find where the new head began.
    anchored_bytes_ += head.size;
    bytes_finished_ += head.size;
    const SlOHBufferQueueCallback callback = callback_;
    void *const context = callback_context_;

    // The callback usually enqueues the next buffer, which takes mu_ and would deadlock if it were
    // still held here. The slot is already free at this point, so that enqueue finds room even if
    // the queue was full.
    lock.unlock();
    // The sink reports success as 0. After a failed write the buffer still counts as finished and
    // its callback is still made, so the client keeps feeding the queue.
    const bool written = sink_.ops->write(sink_handle_, scratch_.data(), head.size) == 0;
    if (callback)
        callback(queue_itf(), context, head.size);
    lock.lock();

    if (written)
        bytes_written_ += head.size;
    if (callback)
        ++callbacks_made_;
}

// The level is a linear gain level/max_level_, applied to 16-bit samples in
// integer arithmetic so that full volume is bit exact.
void Player::apply_gain_l(uint8_t *dst, const uint8_t *src, SLuint32 size) const
{
    int32_t num;
    int32_t den;
    // Mute wins over the level but leaves level_ alone, so unmuting brings the earlier volume
    // back.
    if (muted_) {
        num = 0;
        den = 1;
    } else if (max_level_ > 0) {
        // Levels below zero become 0, which is silence.
        num = std::clamp<int32_t>(level_, 0, max_level_);
        den = max_level_;
    } else {
        // Without a positive maximum there is no ratio to form, so the maximum itself means full
        // volume and anything lower means silence.
        num = level_ >= max_level_ ? 1 : 0;
        den = 1;
    }
    if (num == den) {
        memcpy(dst, src, size);
        return;
    }
    const SLuint32 samples = size / 2;
    for (SLuint32 i = 0; i < samples; ++i) {
        int16_t sample;
        // Copied bytewise, because the client's pointer need not be aligned for 16-bit access.
        memcpy(&sample, src + 2 * i, 2);
        // The product fits in 32 bits, as both factors come from 16-bit values, and the division
        // rounds toward zero. With level_ 50 of 100 a sample of -3 becomes -150 / 100 = -1.
        sample = (int16_t)((int32_t)sample * num / den);
        memcpy(dst + 2 * i, &sample, 2);
    }
    // An odd size leaves half a sample at the end, which cannot be scaled and is copied as it is.
    if (size % 2)
        dst[size - 1] = src[size - 1];
}

}  // namespace

namespace slhost {

// The caller owns the new player, which is neither realized nor entered in the registry here.
Object *make_player(const SLDataFormat_PCM &format, SLuint32 num_buffers)
{
    return new Player(format, num_buffers);
}

SLuint32 player_finish_buffers(Object *player, SLuint32 n)
{
    // The cast is unchecked, so the object must be of Kind::Player, as the one with_current_player
    // passes on is.
    return static_cast<Player *>(player)->finish_buffers(n);
}

void player_info(Object *player, SLHostPlayerInfo *info)
{
    static_cast<Player *>(player)->info(info);
}

SLuint32 live_audio_threads()
{
    return g_audio_threads.load();
}

}  // namespace slhost
