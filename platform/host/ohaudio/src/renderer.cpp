// SPDX-License-Identifier: Apache-2.0
// The stand-in OHAudio library: stream builders, renderers that play in
// real time (or on a manual clock) into a sink, and the host controls.
//
// Threads: the interface may be called from any thread. Each renderer has
// one thread of its own that asks the write-data callback for PCM and
// presents it; it calls the application with no lock held. Injected events
// are delivered on the injecting thread, also with no lock held; the
// renderer's core is shared-owned, so a release during a delivery leaves
// the delivery a live object.
//
// Entry points newer than OHAUDIO_HOST_API_LEVEL are left out, so a build
// for an older level exports what a device of that level has.
#include <ohaudio/native_audiorenderer.h>
#include <ohaudio/native_audiostreambuilder.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host.h"

#ifndef OHAUDIO_HOST_API_LEVEL
// Without a level from the build, 1000 lies above every level tested in the #if lines below (11,
// 12, 20 and 23), so all entry points are compiled in.
#define OHAUDIO_HOST_API_LEVEL 1000
#endif

// C linkage keeps the exported names unmangled, and default visibility keeps them exported even
// when the build hides symbols.
#define OH_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ohhost;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNormalPeriodMillis = 20;
constexpr int kFastPeriodMillis = 5;
constexpr uint32_t kDefaultLatencyMillis = 40;
// A renderer woken this late re-anchors its clock instead of catching up.
constexpr auto kMaxLateness = std::chrono::milliseconds(200);
// What the renderer's buffer holds before the callback writes it, so a
// callback that leaves it alone is heard.
constexpr uint8_t kUnwrittenByte = 0x55;

// ---- settings, faults and hooks

std::atomic<bool> g_manual{false};
// Read once per renderer, in the Core constructor: a later change leaves the latency of existing
// renderers alone.
std::atomic<uint32_t> g_latency_ms{kDefaultLatencyMillis};
std::atomic<int> g_fast_mode{OHAUDIO_HOST_FAST_GRANTED};

// Count and armed range of one interface call. Calls are numbered from 1, so 0 is free to mean
// unarmed in from and open-ended in until; a call fails when its number lies in from up to, but
// not including, until.
struct FaultSlot {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> from{0};  // 0: unarmed
    std::atomic<uint64_t> until{0};  // 0: for ever
    std::atomic<int> result{AUDIOSTREAM_SUCCESS};
};
// Indexed directly by OHAudioHostCall, so a value from outside must be range-checked first, as
// OHAudioHost_FailCall and OHAudioHost_CallCount do.
FaultSlot g_faults[OHAUDIO_HOST_CALL_COUNT];

// Guards g_hook and g_hook_user as a pair, so that a hook is not called with the user pointer of
// another.
std::mutex g_hook_mu;
OHAudioHostCallHook g_hook = nullptr;
void *g_hook_user = nullptr;

std::atomic<uint32_t> g_builders{0};
// Counts threads inside Core::run, not renderers: a new thread adds itself once it runs, and takes
// itself off just before it ends.
std::atomic<uint32_t> g_threads{0};

// Every call passes here first: the hook, the count, an armed fault.
OH_AudioStream_Result enter(OHAudioHostCall call)
{
    OHAudioHostCallHook hook;
    void *user;
    {
        // The pair is copied under the lock and called after it is dropped, so a hook may itself
        // call OHAudioHost_SetCallHook, which takes the same mutex.
        std::lock_guard<std::mutex> guard(g_hook_mu);
        hook = g_hook;
        user = g_hook_user;
    }
    if (hook)
        hook(call, user);
    FaultSlot &slot = g_faults[call];
    // The call gets its number after the hook has run. A hook that arms a fault with nth 1 for
    // this same call therefore hits the call in progress, unless another thread takes that number
    // first.
    const uint64_t index = slot.calls.fetch_add(1) + 1;
    // from is loaded before until and result, the reverse of the order in which
    // OHAudioHost_FailCall stores them; a newly armed from is thus seen together with its own
    // until and result.
    const uint64_t from = slot.from.load();
    const uint64_t until = slot.until.load();
    if (from != 0 && index >= from && (until == 0 || index < until))
        return (OH_AudioStream_Result)slot.result.load();
    return AUDIOSTREAM_SUCCESS;
}

// Returns from the enclosing function when a fault strikes, so it fits only functions that return
// OH_AudioStream_Result. It stands first in them, before the arguments are checked, so that calls
// with bad arguments are counted too.
#define ENTER(call)                                          \
    do {                                                     \
        const OH_AudioStream_Result entered_ = enter(call);  \
        if (entered_ != AUDIOSTREAM_SUCCESS)                 \
            return entered_;                                 \
    } while (0)

// ---- what a builder collects

struct Callbacks {
    // The record is kept whole, next to the separate callbacks, because its stream-event callback
    // has no route of its own: OHAudioHost_InjectDeviceChange looks at it directly.
    OH_AudioRenderer_Callbacks record{};
    void *record_user = nullptr;
    OH_AudioRenderer_OnWriteDataCallback write = nullptr;
    void *write_user = nullptr;
    OH_AudioRenderer_OnInterruptCallback interrupt = nullptr;
    void *interrupt_user = nullptr;
    OH_AudioRenderer_OnErrorCallback error = nullptr;
    void *error_user = nullptr;
    OH_AudioRenderer_OutputDeviceChangeCallback device = nullptr;
    void *device_user = nullptr;
    // The most recent setter of each kind decides.
    OHAudioHostRoute write_route = OHAUDIO_HOST_ROUTE_NONE;
    // A route other than NONE promises that the matching pointer is not null. The setters keep
    // this by choosing NONE for a null callback, and the delivery code calls through the pointer
    // on the strength of it.
    OHAudioHostRoute interrupt_route = OHAUDIO_HOST_ROUTE_NONE;
    OHAudioHostRoute error_route = OHAUDIO_HOST_ROUTE_NONE;
};

// Everything a builder has been told. Core takes a copy, so later changes to the builder, or its
// destruction, do not touch a renderer already generated.
struct Config {
    OH_AudioStream_Type type = AUDIOSTREAM_TYPE_RENDERER;
    int32_t rate = 48000;
    int32_t channels = 2;
    OH_AudioStream_SampleFormat format = AUDIOSTREAM_SAMPLE_S16LE;
    OH_AudioStream_EncodingType encoding = AUDIOSTREAM_ENCODING_TYPE_RAW;
    OH_AudioStream_Usage usage = AUDIOSTREAM_USAGE_UNKNOWN;
    OH_AudioStream_LatencyMode latency_mode = AUDIOSTREAM_LATENCY_MODE_NORMAL;
    int32_t frame_size = 0;  // 0: the mode's period
    Callbacks callbacks;
};

// Packed size of one sample, with 0 for a format not listed. valid_config turns that 0 away, which
// keeps Core::frame_bytes above zero where it is used as a divisor.
int32_t bytes_per_sample(OH_AudioStream_SampleFormat format)
{
    switch (format) {
    case AUDIOSTREAM_SAMPLE_U8:
        return 1;
    case AUDIOSTREAM_SAMPLE_S16LE:
        return 2;
    case AUDIOSTREAM_SAMPLE_S24LE:
        return 3;
    case AUDIOSTREAM_SAMPLE_S32LE:
    case AUDIOSTREAM_SAMPLE_F32LE:
        return 4;
    }
    return 0;
}

// ---- the renderer

class Core {
public:
    // The thread is not started here: the callbacks need the application's handle, and the handle
    // is built around the finished Core. start_thread completes the object.
    Core(const Config &config, OH_AudioStream_LatencyMode mode, std::unique_ptr<Sink> sink);
    ~Core();
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    void start_thread(OH_AudioRenderer *handle);
    void stop_thread();
    // Lets OH_AudioRenderer_Release refuse a call made from the write-data callback, where
    // stop_thread would have the thread join itself.
    bool on_own_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
    OH_AudioRenderer *handle() const { return handle_; }
    // An event delivery counts itself in; false once the renderer is
    // released. stop_thread waits for the deliveries under way, so no
    // callback of the application runs once Release has returned.
    bool begin_delivery();
    void end_delivery();

    OH_AudioStream_Result start();
    OH_AudioStream_Result pause();
    OH_AudioStream_Result stop();
    OH_AudioStream_Result flush();
    OH_AudioStream_State state();
    OH_AudioStream_Result timestamp(int64_t *position, int64_t *time_ns);
    int64_t frames_written();
#if OHAUDIO_HOST_API_LEVEL >= 12
    void set_volume(float volume);
    float volume();
#endif
    uint32_t tick(uint32_t n);
    // The system's own reaction to a forced interruption.
    void interrupt_by_system(OH_AudioInterrupt_Hint hint);
    void info(OHAudioHostRendererInfo *info);

    // The constants down to stream_id are read from any thread without mu_. Their order matters:
    // members are initialised in declaration order, and latency_frames is computed from period.
    const Config config;
    const OH_AudioStream_LatencyMode latency_mode;
    const int32_t period;          // frames per callback
    const int32_t latency_frames;  // kept pending while running
    const int32_t frame_bytes;
    const uint32_t stream_id;

private:
    // These run on the renderer's thread. The ones taking the lock are entered and left with mu_
    // held, but fill, present and the waits release it in between, so state_, quit_ and the ring
    // must be looked at again afterwards.
    void run();
    void serve_ticks(std::unique_lock<std::mutex> &lock);
    void play_in_real_time(std::unique_lock<std::mutex> &lock);
    void fill(std::unique_lock<std::mutex> &lock);
    bool ask_for_data(std::unique_lock<std::mutex> &lock);
    void present(std::unique_lock<std::mutex> &lock);
    // push_l, pop_l and apply_volume_l are called with mu_ held and do not release it.
    void push_l(const uint8_t *data, size_t bytes);
    void pop_l(uint8_t *out, size_t bytes);
    void apply_volume_l(uint8_t *pcm, size_t bytes) const;
    Clock::duration period_time() const;

    OH_AudioRenderer *handle_ = nullptr;
    std::unique_ptr<Sink> sink_;
    std::thread thread_;
    std::mutex mu_;
    // wake_cv_ wakes the renderer's thread after a change of state, a tick request or a quit.
    // done_cv_ wakes those who wait for the renderer: callers of tick, and stop_thread while
    // deliveries are under way.
    std::condition_variable wake_cv_;
    std::condition_variable done_cv_;

    // mu_ guards the fields from here down. The exceptions are the contents of request_ and
    // scratch_: once constructed, only the renderer's thread touches them, which lets the callback
    // and the sink use them with the lock released.
    OH_AudioStream_State state_ = AUDIOSTREAM_STATE_PREPARED;
    bool quit_ = false;
    std::vector<uint8_t> ring_;  // pending PCM, latency + two periods
    // Byte offset of the oldest pending byte in ring_; size_ is the number of bytes pending. New
    // data goes to (head_ + size_) modulo the ring's size, so an empty and a full ring are told
    // apart by size_.
    size_t head_ = 0;
    size_t size_ = 0;
    std::vector<uint8_t> request_;  // handed to the write-data callback
    std::vector<uint8_t> scratch_;  // a presented period after the volume
    // written_ counts frames accepted from the callback and survives a flush; position_ counts
    // frames presented and goes back to 0 with one. After a flush their difference is no longer
    // what is pending.
    int64_t written_ = 0;
    int64_t position_ = 0;
    uint64_t callbacks_ = 0;
    uint64_t flushes_ = 0;
    float volume_ = 1.0f;
    bool has_presented_ = false;
    Clock::time_point last_present_;
    // False makes the real-time loop take a new anchor_ on its next pass. periods_ counts the
    // periods presented since that anchor.
    bool timing_ = false;
    Clock::time_point anchor_;
    uint64_t periods_ = 0;
    // Handshake of tick with the thread: the caller sets tick_request_ and clears ticks_served_;
    // serve_ticks stores the number run in ticks_done_, zeroes the request and sets ticks_served_.
    uint32_t tick_request_ = 0;
    uint32_t ticks_done_ = 0;
    bool ticks_served_ = false;
    // released_ only shuts out new deliveries, while quit_ ends the thread. They are separate
    // because stop_thread waits for running deliveries between setting the one and the other.
    bool released_ = false;
    int deliveries_ = 0;
};

std::atomic<uint32_t> g_stream_ids{0};

// With the defaults, 48000 Hz gives a period of 48000 * 20 / 1000 = 960 frames and 48000 * 40 /
// 1000 = 1920 frames of latency; fast mode gives 240 frames. The latency is never less than one
// period, so a setting of 0 ms still keeps one period pending. Stream ids start at 1.
Core::Core(const Config &c, OH_AudioStream_LatencyMode mode, std::unique_ptr<Sink> sink)
    : config(c),
      latency_mode(mode),
      period(c.frame_size > 0 ? c.frame_size
                              : c.rate * (mode == AUDIOSTREAM_LATENCY_MODE_FAST ? kFastPeriodMillis
                                                                                 : kNormalPeriodMillis) / 1000),
      latency_frames(std::max<int32_t>(period, (int32_t)((int64_t)c.rate * g_latency_ms.load() / 1000))),
      frame_bytes(c.channels * bytes_per_sample(c.format)),
      stream_id(g_stream_ids.fetch_add(1) + 1),
      sink_(std::move(sink))
{
    // fill asks for a period only while less than the latency is pending, so at most latency plus
    // one period is ever stored and the ring always has room. For 48000 Hz S16LE stereo this is
    // (1920 + 2 * 960) * 4 = 15360 bytes.
    ring_.resize((size_t)(latency_frames + 2 * period) * frame_bytes);
    request_.resize((size_t)period * frame_bytes);
    scratch_.resize((size_t)period * frame_bytes);
}

// After OH_AudioRenderer_Release the thread is already joined and stop_thread returns early. This
// matters when an injecting thread held the last reference and the destructor runs there.
Core::~Core() { stop_thread(); }

void Core::start_thread(OH_AudioRenderer *handle)
{
    // Set before the thread exists, so the thread can read it without the lock. The thread then
    // sleeps in run, as the state is still PREPARED.
    handle_ = handle;
    thread_ = std::thread([this] { run(); });
}

bool Core::begin_delivery()
{
    // The test of released_ and the count are one step under mu_: stop_thread either sees this
    // delivery and waits for it, or has already set released_ and the delivery is refused.
    std::lock_guard<std::mutex> guard(mu_);
    if (released_)
        return false;
    ++deliveries_;
    return true;
}

void Core::end_delivery()
{
    std::lock_guard<std::mutex> guard(mu_);
    --deliveries_;
    // stop_thread may be waiting for the count to reach 0, and tick callers share the condition
    // variable, hence notify_all; each waiter checks its own predicate.
    done_cv_.notify_all();
}

// Ends the renderer in a fixed order: refuse new deliveries, wait for those under way, tell the
// thread to quit, join it, close the sink. A second call finds no joinable thread and does nothing
// more.
void Core::stop_thread()
{
    {
        std::unique_lock<std::mutex> lock(mu_);
        released_ = true;
        // The wait gives up mu_, which end_delivery needs. The renderer's thread goes on playing
        // meanwhile, as quit_ is not set yet.
        done_cv_.wait(lock, [this] { return deliveries_ == 0; });
    }
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(mu_);
        quit_ = true;
        state_ = AUDIOSTREAM_STATE_RELEASED;
    }
    // The thread may be asleep without work or until a deadline, and a caller of tick may be
    // waiting for periods that will not be run; both have to notice quit_.
    wake_cv_.notify_all();
    done_cv_.notify_all();
    thread_.join();
    // Only after the join, so the sink is not closed while present is writing to it outside the
    // lock.
    sink_.reset();
}

Clock::duration Core::period_time() const
{
    // The product needs 64 bits: 960 frames at 48000 Hz is 960000000000 / 48000 = 20000000 ns. The
    // result follows the whole number of frames, not the nominal period: fast mode at 44100 Hz has
    // 220 frames, which last 4988662 ns rather than 5 ms.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds((int64_t)period * 1000000000 /
                                                                                 config.rate));
}

OH_AudioStream_Result Core::start()
{
    {
        std::lock_guard<std::mutex> guard(mu_);
        // Starting a renderer that already runs is refused, as is one that is released.
        if (state_ != AUDIOSTREAM_STATE_PREPARED && state_ != AUDIOSTREAM_STATE_PAUSED &&
            state_ != AUDIOSTREAM_STATE_STOPPED)
            return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
        state_ = AUDIOSTREAM_STATE_RUNNING;
        // Time spent paused or stopped must not count as lateness, so the clock is anchored anew.
        // PCM still pending from before is kept and is heard first.
        timing_ = false;
    }
    wake_cv_.notify_all();
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result Core::pause()
{
    std::lock_guard<std::mutex> guard(mu_);
    if (state_ != AUDIOSTREAM_STATE_RUNNING)
        return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
    // Pending frames and the position stay as they are. The thread needs no wake-up: it sees the
    // state on its next pass through run, and start resets the timing.
    state_ = AUDIOSTREAM_STATE_PAUSED;
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result Core::stop()
{
    std::lock_guard<std::mutex> guard(mu_);
    if (state_ != AUDIOSTREAM_STATE_RUNNING && state_ != AUDIOSTREAM_STATE_PAUSED)
        return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
    // Pending PCM is kept here too; only flush drops it. A stopped renderer can be started again.
    state_ = AUDIOSTREAM_STATE_STOPPED;
    return AUDIOSTREAM_SUCCESS;
}

// Drops what is pending; the position starts again from 0.
OH_AudioStream_Result Core::flush()
{
    {
        std::lock_guard<std::mutex> guard(mu_);
        // A renderer that was never started is still PREPARED and cannot be flushed.
        if (state_ != AUDIOSTREAM_STATE_RUNNING && state_ != AUDIOSTREAM_STATE_PAUSED &&
            state_ != AUDIOSTREAM_STATE_STOPPED)
            return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
        // Only what is in the ring goes. written_ and callbacks_ keep counting from generation.
        // With has_presented_ cleared, timestamp pairs position 0 with the present moment until
        // the next period is presented.
        head_ = 0;
        size_ = 0;
        position_ = 0;
        has_presented_ = false;
        // A running renderer starts over as after start: new anchor, fill up to the latency, and
        // the first period presented one period later.
        timing_ = false;
        ++flushes_;
    }
    wake_cv_.notify_all();
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_State Core::state()
{
    std::lock_guard<std::mutex> guard(mu_);
    return state_;
}

// Real clock: the position of the last period presented and its time. The
// manual clock stands still between ticks, so the position holds now.
OH_AudioStream_Result Core::timestamp(int64_t *position, int64_t *time_ns)
{
    std::lock_guard<std::mutex> guard(mu_);
    if (state_ != AUDIOSTREAM_STATE_RUNNING && state_ != AUDIOSTREAM_STATE_PAUSED &&
        state_ != AUDIOSTREAM_STATE_STOPPED)
        return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
    *position = position_;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
    // The age of the last presented period is measured on Clock and taken off the CLOCK_MONOTONIC
    // reading, so the caller's time base is used throughout: a period presented 7 ms ago is
    // reported with the time now minus 7 ms.
    if (!g_manual.load() && has_presented_)
        ns -= std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - last_present_).count();
    *time_ns = ns;
    return AUDIOSTREAM_SUCCESS;
}

int64_t Core::frames_written()
{
    std::lock_guard<std::mutex> guard(mu_);
    return written_;
}

#if OHAUDIO_HOST_API_LEVEL >= 12
void Core::set_volume(float volume)
{
    std::lock_guard<std::mutex> guard(mu_);
    volume_ = volume;
}

float Core::volume()
{
    std::lock_guard<std::mutex> guard(mu_);
    return volume_;
}
#endif

// Hands n periods to the renderer's thread and sleeps until it reports back, so callbacks and sink
// writes still happen on that thread. The result is smaller than n when the renderer leaves the
// running state on the way.
uint32_t Core::tick(uint32_t n)
{
    if (n == 0 || !g_manual.load())
        return 0;
    std::unique_lock<std::mutex> lock(mu_);
    if (state_ != AUDIOSTREAM_STATE_RUNNING)
        return 0;
    tick_request_ = n;
    ticks_served_ = false;
    wake_cv_.notify_all();
    // The wait releases mu_, which the thread needs to serve the request. quit_ is part of the
    // condition so that a release wakes the caller; without a served request the answer is then 0.
    done_cv_.wait(lock, [this] { return ticks_served_ || quit_; });
    return ticks_served_ ? ticks_done_ : 0;
}

// Changes the state only where pause or stop would be allowed, and silently leaves it alone
// otherwise: a PAUSE hint does nothing to a stopped renderer. Other hints do not change the state,
// so a renderer is not started from here.
void Core::interrupt_by_system(OH_AudioInterrupt_Hint hint)
{
    std::lock_guard<std::mutex> guard(mu_);
    if (hint == AUDIOSTREAM_INTERRUPT_HINT_PAUSE && state_ == AUDIOSTREAM_STATE_RUNNING)
        state_ = AUDIOSTREAM_STATE_PAUSED;
    else if (hint == AUDIOSTREAM_INTERRUPT_HINT_STOP &&
             (state_ == AUDIOSTREAM_STATE_RUNNING || state_ == AUDIOSTREAM_STATE_PAUSED))
        state_ = AUDIOSTREAM_STATE_STOPPED;
}

void Core::info(OHAudioHostRendererInfo *info)
{
    // All values are taken under one lock, so position, pending and written frames belong to the
    // same moment.
    std::lock_guard<std::mutex> guard(mu_);
    info->state = state_;
    info->samplingRate = config.rate;
    info->channelCount = config.channels;
    info->sampleFormat = config.format;
    info->usage = config.usage;
    info->latencyMode = latency_mode;
    info->framesPerCallback = period;
    info->framesWritten = written_;
    info->position = position_;
    info->pendingFrames = (int64_t)(size_ / (size_t)frame_bytes);
    info->callbacksMade = callbacks_;
    info->flushes = flushes_;
    info->volume = volume_;
    info->writeRoute = config.callbacks.write_route;
    info->interruptRoute = config.callbacks.interrupt_route;
    info->errorRoute = config.callbacks.error_route;
    info->deviceChangeCallback = config.callbacks.device != nullptr;
}

// Body of the renderer's thread. Each pass does one piece of work or one wait and then looks at
// quit_, the tick request, the clock and the state afresh, so spurious and early wake-ups do no
// harm.
void Core::run()
{
    g_threads.fetch_add(1);
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
        // A tick request goes before the test for the manual clock, which would otherwise put the
        // thread to sleep with the request pending.
        if (tick_request_ > 0)
            serve_ticks(lock);
        else if (g_manual.load() || state_ != AUDIOSTREAM_STATE_RUNNING)
            wake_cv_.wait(lock);
        else
            play_in_real_time(lock);
    }
    lock.unlock();
    g_threads.fetch_sub(1);
}

void Core::serve_ticks(std::unique_lock<std::mutex> &lock)
{
    uint32_t done = 0;
    // State and quit are tested before each period because fill and present release the lock. If
    // the callback pauses the renderer in the third of 5 periods, that period is still presented
    // and tick returns 3.
    while (done < tick_request_ && !quit_ && state_ == AUDIOSTREAM_STATE_RUNNING) {
        fill(lock);
        present(lock);
        ++done;
    }
    // Set even when no period ran, for example after a pause that came before the thread woke: the
    // caller gets 0 instead of waiting on.
    ticks_done_ = done;
    tick_request_ = 0;
    ticks_served_ = true;
    done_cv_.notify_all();
}

// One period presented per period of time, against an absolute deadline.
void Core::play_in_real_time(std::unique_lock<std::mutex> &lock)
{
    // The first pass after start or flush only anchors the clock and fills the ring, so the first
    // period is presented one full period after the anchor, with data ready.
    if (!timing_) {
        timing_ = true;
        anchor_ = Clock::now();
        periods_ = 0;
        fill(lock);
        return;
    }
    // Deadlines are counted from the anchor: with 20 ms periods they fall at 20, 40 and 60 ms,
    // however late a single wake-up was. Adding 20 ms to each wake-up instead would let the delays
    // pile up.
    const auto deadline = anchor_ + period_time() * (periods_ + 1);
    const auto now = Clock::now();
    if (now < deadline) {
        // Returns to run after the wait instead of presenting at once, because a pause, flush,
        // tick or quit may have come in the meantime.
        wake_cv_.wait_until(lock, deadline);
        return;
    }
    present(lock);
    ++periods_;
    // Up to the limit, missed periods are presented back to back: a thread 50 ms late with 20 ms
    // periods finds the next deadlines already past and catches up. Beyond it, the missed time is
    // given up and counting starts from now.
    if (now - deadline > kMaxLateness) {
        anchor_ = Clock::now();
        periods_ = 0;
    }
    fill(lock);
}

// Asks for periods until the device latency is pending; a callback that
// gives nothing ends the round.
void Core::fill(std::unique_lock<std::mutex> &lock)
{
    // Bounds the number of callbacks in one round, since a flush from within the callback can
    // empty the ring again and again. With 1920 frames of latency and 960 per period the bound is
    // 3, while an empty ring needs 2.
    int rounds = latency_frames / period + 1;
    while (rounds-- > 0 && !quit_ && state_ == AUDIOSTREAM_STATE_RUNNING &&
           size_ < (size_t)latency_frames * frame_bytes) {
        if (!ask_for_data(lock))
            return;
    }
}

// One write-data call, with the lock released around it.
bool Core::ask_for_data(std::unique_lock<std::mutex> &lock)
{
    const Callbacks &cb = config.callbacks;
    if (cb.write_route == OHAUDIO_HOST_ROUTE_NONE)
        return false;
    // Refilled before every call, as the buffer still holds the previous period.
    memset(request_.data(), kUnwrittenByte, request_.size());
    const int32_t bytes = (int32_t)request_.size();
    bool valid = true;
    // The application may call back into the renderer from its callback, for instance to pause or
    // to read the position, and those methods take mu_.
    lock.unlock();
    // Only the separate callback can decline a period through its result. The record's callback
    // has its buffer taken whatever it returns.
    if (cb.write_route == OHAUDIO_HOST_ROUTE_SEPARATE)
        valid = cb.write(handle_, cb.write_user, request_.data(), bytes) == AUDIO_DATA_CALLBACK_RESULT_VALID;
    else if (cb.record.OH_AudioRenderer_OnWriteData)
        cb.record.OH_AudioRenderer_OnWriteData(handle_, cb.record_user, request_.data(), bytes);
    lock.lock();
    ++callbacks_;
    // A declined period still counts as a callback made, but adds nothing to the ring or to
    // written_.
    if (!valid || quit_)
        return false;
    // A flush or stop meanwhile does not drop this one: it came after.
    push_l(request_.data(), request_.size());
    written_ += period;
    return true;
}

// Hands one period (or what is pending) to the sink, the lock released
// around the write.
void Core::present(std::unique_lock<std::mutex> &lock)
{
    // When less than a period is pending, only that much is played and the position moves by the
    // same number of frames: 300 pending frames advance it by 300, not by 960, and an empty ring
    // leaves it where it is.
    const size_t bytes = std::min(size_, (size_t)period * frame_bytes);
    pop_l(scratch_.data(), bytes);
    apply_volume_l(scratch_.data(), bytes);
    position_ += (int64_t)(bytes / (size_t)frame_bytes);
    // Recorded even when nothing was pending, so during an underrun the timestamp keeps moving on
    // while the position stands still.
    has_presented_ = true;
    last_present_ = Clock::now();
    if (bytes == 0)
        return;
    // A slow sink must not block the interface calls that need mu_. scratch_ holds a copy already
    // taken out of the ring, so a flush during the write cannot disturb it.
    lock.unlock();
    sink_->write(scratch_.data(), bytes);
    lock.lock();
}

void Core::push_l(const uint8_t *data, size_t bytes)
{
    // Cuts the data to the free space, so unread PCM is never overwritten.
    bytes = std::min(bytes, ring_.size() - size_);
    for (size_t done = 0; done < bytes;) {
        // At most two passes, one up to the end of the ring and one from its start. With a latency
        // of 2400 frames, 960 per period and 4 bytes per frame the ring has 17280 bytes; a push at
        // offset 15360 copies 1920 bytes there and the other 1920 to offset 0.
        const size_t at = (head_ + size_) % ring_.size();
        const size_t n = std::min(bytes - done, ring_.size() - at);
        memcpy(ring_.data() + at, data + done, n);
        size_ += n;
        done += n;
    }
}

void Core::pop_l(uint8_t *out, size_t bytes)
{
    // bytes must not exceed size_, which would wrap below zero; present limits it. As in push_l, a
    // block that crosses the end of the ring is copied in two parts.
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(bytes - done, ring_.size() - head_);
        memcpy(out + done, ring_.data() + head_, n);
        head_ = (head_ + n) % ring_.size();
        size_ -= n;
        done += n;
    }
}

void Core::apply_volume_l(uint8_t *pcm, size_t bytes) const
{
    if (volume_ >= 1.0f || config.format != AUDIOSTREAM_SAMPLE_S16LE)
        return;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        int16_t sample;
        // Copied through memcpy because pcm is a plain byte buffer. The conversion back drops the
        // fraction towards zero: 1001 at volume 0.5 becomes 500, and -1001 becomes -500.
        memcpy(&sample, pcm + i, 2);
        sample = (int16_t)((float)sample * volume_);
        memcpy(pcm + i, &sample, 2);
    }
}

// ---- the registry: live renderers, the newest is "current"

std::mutex g_reg_mu;
// Shares ownership with the application's handle, in order of generation. When the newest renderer
// is released, the one generated before it becomes current again.
std::vector<std::shared_ptr<Core>> g_live;

// Returns a reference of its own, so the Core outlives the registry lock even if the renderer is
// released right after.
std::shared_ptr<Core> current_core()
{
    std::lock_guard<std::mutex> guard(g_reg_mu);
    return g_live.empty() ? nullptr : g_live.back();
}

}  // namespace

struct OH_AudioStreamBuilderStruct {
    Config config;
};

// The application's handle. It is deleted on release, while the Core behind it may live a little
// longer in the hands of an injecting thread.
struct OH_AudioRendererStruct {
    std::shared_ptr<Core> core;
};

namespace {

Core *core_of(OH_AudioRenderer *renderer)
{
    return renderer ? renderer->core.get() : nullptr;
}

// Declares core in the calling function, which is why it is not wrapped in do-while like ENTER and
// can be used once per scope.
#define CORE_OR_FAIL(renderer)        \
    Core *core = core_of(renderer);   \
    if (!core)                        \
        return AUDIOSTREAM_ERROR_INVALID_PARAM

#define RENDERER_BUILDER_OR_FAIL(builder) \
    if (!(builder) || (builder)->config.type != AUDIOSTREAM_TYPE_RENDERER) \
        return AUDIOSTREAM_ERROR_INVALID_PARAM

// A getter's answer: the value through out, or a refusal of a null out.
template <typename T, typename V>
OH_AudioStream_Result give(T *out, V value)
{
    if (!out)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    *out = value;
    return AUDIOSTREAM_SUCCESS;
}

// The limits are checked when the renderer is generated, not in the setters: a rate of 4000 is
// accepted by the builder and refused here. Core's arithmetic relies on these ranges, with no zero
// rate, channel count or sample size.
bool valid_config(const Config &c)
{
    return c.type == AUDIOSTREAM_TYPE_RENDERER && c.rate >= 8000 && c.rate <= 192000 && c.channels >= 1 &&
           c.channels <= 16 && bytes_per_sample(c.format) > 0 && c.encoding == AUDIOSTREAM_ENCODING_TYPE_RAW;
}

}  // namespace

// ---- the builder

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_Create(OH_AudioStreamBuilder **builder,
                                                               OH_AudioStream_Type type)
{
    ENTER(OHAUDIO_HOST_CALL_BUILDER_CREATE);
    // A capturer builder can be made, but the renderer-only setters and
    // OH_AudioStreamBuilder_GenerateRenderer refuse it.
    if (!builder || (type != AUDIOSTREAM_TYPE_RENDERER && type != AUDIOSTREAM_TYPE_CAPTURER))
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    *builder = new OH_AudioStreamBuilderStruct;
    (*builder)->config.type = type;
    g_builders.fetch_add(1);
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_Destroy(OH_AudioStreamBuilder *builder)
{
    ENTER(OHAUDIO_HOST_CALL_BUILDER_DESTROY);
    if (!builder)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    // Renderers generated from the builder are unaffected, since each holds its own copy of the
    // Config.
    delete builder;
    g_builders.fetch_sub(1);
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetSamplingRate(OH_AudioStreamBuilder *builder, int32_t rate)
{
    ENTER(OHAUDIO_HOST_CALL_SET_SAMPLING_RATE);
    if (!builder || rate <= 0)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    builder->config.rate = rate;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetChannelCount(OH_AudioStreamBuilder *builder,
                                                                       int32_t channelCount)
{
    ENTER(OHAUDIO_HOST_CALL_SET_CHANNEL_COUNT);
    if (!builder || channelCount <= 0)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    builder->config.channels = channelCount;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetSampleFormat(OH_AudioStreamBuilder *builder,
                                                                       OH_AudioStream_SampleFormat format)
{
    ENTER(OHAUDIO_HOST_CALL_SET_SAMPLE_FORMAT);
    if (!builder)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    builder->config.format = format;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetEncodingType(OH_AudioStreamBuilder *builder,
                                                                       OH_AudioStream_EncodingType encodingType)
{
    ENTER(OHAUDIO_HOST_CALL_SET_ENCODING_TYPE);
    if (!builder)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    builder->config.encoding = encodingType;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererInfo(OH_AudioStreamBuilder *builder,
                                                                       OH_AudioStream_Usage usage)
{
    ENTER(OHAUDIO_HOST_CALL_SET_RENDERER_INFO);
    RENDERER_BUILDER_OR_FAIL(builder);
    builder->config.usage = usage;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetLatencyMode(OH_AudioStreamBuilder *builder,
                                                                      OH_AudioStream_LatencyMode latencyMode)
{
    ENTER(OHAUDIO_HOST_CALL_SET_LATENCY_MODE);
    if (!builder || (latencyMode != AUDIOSTREAM_LATENCY_MODE_NORMAL && latencyMode != AUDIOSTREAM_LATENCY_MODE_FAST))
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    builder->config.latency_mode = latencyMode;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererCallback(OH_AudioStreamBuilder *builder,
                                                                           OH_AudioRenderer_Callbacks callbacks,
                                                                           void *userData)
{
    ENTER(OHAUDIO_HOST_CALL_SET_RENDERER_CALLBACK);
    RENDERER_BUILDER_OR_FAIL(builder);
    Callbacks &cb = builder->config.callbacks;
    cb.record = callbacks;
    cb.record_user = userData;
    // Sets all three routes, even to NONE: a record given after a separate setter takes over from
    // it, and one without a write callback leaves the renderer without any. The separate pointers
    // stay stored but are no longer used.
    cb.write_route = callbacks.OH_AudioRenderer_OnWriteData ? OHAUDIO_HOST_ROUTE_RECORD : OHAUDIO_HOST_ROUTE_NONE;
    cb.interrupt_route =
        callbacks.OH_AudioRenderer_OnInterruptEvent ? OHAUDIO_HOST_ROUTE_RECORD : OHAUDIO_HOST_ROUTE_NONE;
    cb.error_route = callbacks.OH_AudioRenderer_OnError ? OHAUDIO_HOST_ROUTE_RECORD : OHAUDIO_HOST_ROUTE_NONE;
    return AUDIOSTREAM_SUCCESS;
}

#if OHAUDIO_HOST_API_LEVEL >= 11
OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetFrameSizeInCallback(OH_AudioStreamBuilder *builder,
                                                                              int32_t frameSize)
{
    ENTER(OHAUDIO_HOST_CALL_SET_FRAME_SIZE);
    if (!builder || frameSize <= 0)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    builder->config.frame_size = frameSize;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererOutputDeviceChangeCallback(
    OH_AudioStreamBuilder *builder, OH_AudioRenderer_OutputDeviceChangeCallback callback, void *userData)
{
    ENTER(OHAUDIO_HOST_CALL_SET_DEVICE_CHANGE_CALLBACK);
    RENDERER_BUILDER_OR_FAIL(builder);
    builder->config.callbacks.device = callback;
    builder->config.callbacks.device_user = userData;
    return AUDIOSTREAM_SUCCESS;
}
#endif

#if OHAUDIO_HOST_API_LEVEL >= 12
OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererWriteDataCallback(
    OH_AudioStreamBuilder *builder, OH_AudioRenderer_OnWriteDataCallback callback, void *userData)
{
    ENTER(OHAUDIO_HOST_CALL_SET_WRITE_DATA_CALLBACK);
    RENDERER_BUILDER_OR_FAIL(builder);
    Callbacks &cb = builder->config.callbacks;
    cb.write = callback;
    cb.write_user = userData;
    // Null selects NONE, not a return to the record's callback, even when the record has one.
    cb.write_route = callback ? OHAUDIO_HOST_ROUTE_SEPARATE : OHAUDIO_HOST_ROUTE_NONE;
    return AUDIOSTREAM_SUCCESS;
}
#endif

#if OHAUDIO_HOST_API_LEVEL >= 20
OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererInterruptCallback(
    OH_AudioStreamBuilder *builder, OH_AudioRenderer_OnInterruptCallback callback, void *userData)
{
    ENTER(OHAUDIO_HOST_CALL_SET_INTERRUPT_CALLBACK);
    RENDERER_BUILDER_OR_FAIL(builder);
    Callbacks &cb = builder->config.callbacks;
    cb.interrupt = callback;
    cb.interrupt_user = userData;
    cb.interrupt_route = callback ? OHAUDIO_HOST_ROUTE_SEPARATE : OHAUDIO_HOST_ROUTE_NONE;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererErrorCallback(
    OH_AudioStreamBuilder *builder, OH_AudioRenderer_OnErrorCallback callback, void *userData)
{
    ENTER(OHAUDIO_HOST_CALL_SET_ERROR_CALLBACK);
    RENDERER_BUILDER_OR_FAIL(builder);
    Callbacks &cb = builder->config.callbacks;
    cb.error = callback;
    cb.error_user = userData;
    // As with the write route, the last setter called wins, so this replaces the record's error
    // callback only if the record is not set again afterwards.
    cb.error_route = callback ? OHAUDIO_HOST_ROUTE_SEPARATE : OHAUDIO_HOST_ROUTE_NONE;
    return AUDIOSTREAM_SUCCESS;
}
#endif

OH_EXPORT OH_AudioStream_Result OH_AudioStreamBuilder_GenerateRenderer(OH_AudioStreamBuilder *builder,
                                                                        OH_AudioRenderer **audioRenderer)
{
    ENTER(OHAUDIO_HOST_CALL_GENERATE_RENDERER);
    if (!builder || !audioRenderer || !valid_config(builder->config))
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    OH_AudioStream_LatencyMode mode = builder->config.latency_mode;
    if (mode == AUDIOSTREAM_LATENCY_MODE_FAST) {
        // Loaded once, so both tests see the same policy even if a test changes it meanwhile. A
        // downgraded renderer gets the normal period and reports the normal mode; only its Config
        // still carries the request.
        const int policy = g_fast_mode.load();
        if (policy == OHAUDIO_HOST_FAST_REFUSED)
            return AUDIOSTREAM_ERROR_SYSTEM;
        if (policy == OHAUDIO_HOST_FAST_DOWNGRADED)
            mode = AUDIOSTREAM_LATENCY_MODE_NORMAL;
    }
    const Config &c = builder->config;
    // Opened before anything else is made, so a sink that does not open leaves nothing to undo.
    // S24LE, for example, is passed as 8 * 3 = 24 bits.
    std::unique_ptr<Sink> sink = open_current_sink(PcmFormat{c.rate, c.channels, 8 * bytes_per_sample(c.format)});
    if (!sink)
        return AUDIOSTREAM_ERROR_SYSTEM;
    auto core = std::make_shared<Core>(c, mode, std::move(sink));
    OH_AudioRenderer *renderer = new OH_AudioRendererStruct{core};
    core->start_thread(renderer);
    {
        std::lock_guard<std::mutex> guard(g_reg_mu);
        // From here on the renderer is the current one for ticks and injected events.
        g_live.push_back(core);
    }
    *audioRenderer = renderer;
    return AUDIOSTREAM_SUCCESS;
}

// ---- the renderer

// Ends the renderer's thread first, so no callback runs once this returns.
OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_Release(OH_AudioRenderer *renderer)
{
    ENTER(OHAUDIO_HOST_CALL_RELEASE);
    CORE_OR_FAIL(renderer);
    if (core->on_own_thread())
        return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
    {
        std::lock_guard<std::mutex> guard(g_reg_mu);
        // Taken out of the registry before it is stopped, so that ticks and events from now on go
        // to another renderer or to none.
        g_live.erase(std::remove(g_live.begin(), g_live.end(), renderer->core), g_live.end());
    }
    core->stop_thread();
    // Last, because the callbacks are given this handle: it has to stay valid until the thread and
    // the deliveries have ended. A null renderer was refused above.
    delete renderer;
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_Start(OH_AudioRenderer *renderer)
{
    ENTER(OHAUDIO_HOST_CALL_START);
    CORE_OR_FAIL(renderer);
    return core->start();
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_Pause(OH_AudioRenderer *renderer)
{
    ENTER(OHAUDIO_HOST_CALL_PAUSE);
    CORE_OR_FAIL(renderer);
    return core->pause();
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_Stop(OH_AudioRenderer *renderer)
{
    ENTER(OHAUDIO_HOST_CALL_STOP);
    CORE_OR_FAIL(renderer);
    return core->stop();
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_Flush(OH_AudioRenderer *renderer)
{
    ENTER(OHAUDIO_HOST_CALL_FLUSH);
    CORE_OR_FAIL(renderer);
    return core->flush();
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetCurrentState(OH_AudioRenderer *renderer,
                                                                  OH_AudioStream_State *state)
{
    ENTER(OHAUDIO_HOST_CALL_GET_CURRENT_STATE);
    CORE_OR_FAIL(renderer);
    return give(state, core->state());
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetSamplingRate(OH_AudioRenderer *renderer, int32_t *rate)
{
    ENTER(OHAUDIO_HOST_CALL_GET_SAMPLING_RATE);
    CORE_OR_FAIL(renderer);
    return give(rate, core->config.rate);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetStreamId(OH_AudioRenderer *renderer, uint32_t *streamId)
{
    // This call has no entry in OHAudioHostCall, so it passes neither the hook nor the fault
    // check, and is not counted.
    CORE_OR_FAIL(renderer);
    return give(streamId, core->stream_id);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetChannelCount(OH_AudioRenderer *renderer, int32_t *channelCount)
{
    CORE_OR_FAIL(renderer);
    return give(channelCount, core->config.channels);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetSampleFormat(OH_AudioRenderer *renderer,
                                                                  OH_AudioStream_SampleFormat *sampleFormat)
{
    CORE_OR_FAIL(renderer);
    return give(sampleFormat, core->config.format);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetLatencyMode(OH_AudioRenderer *renderer,
                                                                 OH_AudioStream_LatencyMode *latencyMode)
{
    ENTER(OHAUDIO_HOST_CALL_GET_LATENCY_MODE);
    CORE_OR_FAIL(renderer);
    return give(latencyMode, core->latency_mode);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetRendererInfo(OH_AudioRenderer *renderer,
                                                                  OH_AudioStream_Usage *usage)
{
    CORE_OR_FAIL(renderer);
    return give(usage, core->config.usage);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetEncodingType(OH_AudioRenderer *renderer,
                                                                  OH_AudioStream_EncodingType *encodingType)
{
    CORE_OR_FAIL(renderer);
    return give(encodingType, core->config.encoding);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetFramesWritten(OH_AudioRenderer *renderer, int64_t *frames)
{
    ENTER(OHAUDIO_HOST_CALL_GET_FRAMES_WRITTEN);
    CORE_OR_FAIL(renderer);
    return give(frames, core->frames_written());
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetTimestamp(OH_AudioRenderer *renderer, clockid_t clockId,
                                                               int64_t *framePosition, int64_t *timestamp)
{
    ENTER(OHAUDIO_HOST_CALL_GET_TIMESTAMP);
    CORE_OR_FAIL(renderer);
    // Core::timestamp writes through both pointers and works on the monotonic clock only, so null
    // pointers and other clocks are refused here.
    if (clockId != CLOCK_MONOTONIC || !framePosition || !timestamp)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    return core->timestamp(framePosition, timestamp);
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetFrameSizeInCallback(OH_AudioRenderer *renderer,
                                                                         int32_t *frameSize)
{
    ENTER(OHAUDIO_HOST_CALL_GET_FRAME_SIZE);
    CORE_OR_FAIL(renderer);
    return give(frameSize, core->period);
}

#if OHAUDIO_HOST_API_LEVEL >= 12
OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_SetVolume(OH_AudioRenderer *renderer, float volume)
{
    ENTER(OHAUDIO_HOST_CALL_SET_VOLUME);
    CORE_OR_FAIL(renderer);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    core->set_volume(volume);
    return AUDIOSTREAM_SUCCESS;
}

OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetVolume(OH_AudioRenderer *renderer, float *volume)
{
    CORE_OR_FAIL(renderer);
    return give(volume, core->volume());
}
#endif

#if OHAUDIO_HOST_API_LEVEL >= 23
OH_EXPORT OH_AudioStream_Result OH_AudioRenderer_GetLatency(OH_AudioRenderer *renderer,
                                                             OH_AudioStream_LatencyType type, int32_t *latencyMs)
{
    ENTER(OHAUDIO_HOST_CALL_GET_LATENCY);
    CORE_OR_FAIL(renderer);
    if (!latencyMs)
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    // Turned back from frames into ms: 1920 frames at 48000 Hz give 40. As the latency is at least
    // one period, a setting of 10 ms is reported as 20 in normal mode at that rate.
    const int32_t device_ms = (int32_t)((int64_t)core->latency_frames * 1000 / core->config.rate);
    switch (type) {
    case AUDIOSTREAM_LATENCY_TYPE_ALL:
    case AUDIOSTREAM_LATENCY_TYPE_HARDWARE:
        *latencyMs = device_ms;
        return AUDIOSTREAM_SUCCESS;
    case AUDIOSTREAM_LATENCY_TYPE_SOFTWARE:
        *latencyMs = 0;
        return AUDIOSTREAM_SUCCESS;
    }
    return AUDIOSTREAM_ERROR_INVALID_PARAM;
}
#endif

// ---- host controls

OH_EXPORT void OHAudioHost_SetNullSink(void) { choose_null_sink(); }
OH_EXPORT void OHAudioHost_SetWavSink(const char *path) { choose_wav_sink(path); }
OH_EXPORT void OHAudioHost_SetAlsaSink(const char *device, const char *fallback_wav_path)
{
    choose_alsa_sink(device, fallback_wav_path);
}

OH_EXPORT void OHAudioHost_SetManualClock(bool on) { g_manual.store(on); }

OH_EXPORT uint32_t OHAudioHost_Tick(uint32_t n)
{
    // The shared reference keeps the Core alive while tick waits, even if another thread releases
    // the renderer.
    std::shared_ptr<Core> core = current_core();
    return core ? core->tick(n) : 0;
}

OH_EXPORT void OHAudioHost_SetDeviceLatencyMillis(uint32_t ms) { g_latency_ms.store(ms); }
OH_EXPORT void OHAudioHost_SetFastMode(OHAudioHostFastMode mode) { g_fast_mode.store(mode); }

OH_EXPORT void OHAudioHost_FailCall(OHAudioHostCall call, uint32_t nth, uint32_t times,
                                    OH_AudioStream_Result result)
{
    if (call < 0 || call >= OHAUDIO_HOST_CALL_COUNT)
        return;
    FaultSlot &slot = g_faults[call];
    // After 4 calls so far, nth 1 and times 2 give from 5 and until 7, so calls 5 and 6 fail. nth
    // 0 is treated as 1.
    const uint64_t from = slot.calls.load() + (nth ? nth : 1);
    slot.result.store(result);
    slot.until.store(times ? from + times : 0);
    // Stored last, as it arms the slot: a call that sees the new from finds until and result in
    // place.
    slot.from.store(from);
}

OH_EXPORT void OHAudioHost_SetCallHook(OHAudioHostCallHook hook, void *user)
{
    std::lock_guard<std::mutex> guard(g_hook_mu);
    g_hook = hook;
    g_hook_user = user;
}

OH_EXPORT uint64_t OHAudioHost_CallCount(OHAudioHostCall call)
{
    return call >= 0 && call < OHAUDIO_HOST_CALL_COUNT ? g_faults[call].calls.load() : 0;
}

namespace {

// Events are delivered with the core held, so a release meanwhile leaves
// the delivery a live object; the handle passed is the application's.
// deliver says whether it found a callback to call; false also without a
// renderer or once it is released.
template <typename Deliver>
bool deliver_event(Deliver deliver)
{
    std::shared_ptr<Core> core = current_core();
    // A successful begin_delivery must be paired with end_delivery below, or stop_thread would
    // wait for ever.
    if (!core || !core->begin_delivery())
        return false;
    const bool delivered = deliver(*core, core->config.callbacks);
    core->end_delivery();
    return delivered;
}

}  // namespace

OH_EXPORT bool OHAudioHost_InjectInterrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint)
{
    return deliver_event([&](Core &core, const Callbacks &cb) {
        if (cb.interrupt_route == OHAUDIO_HOST_ROUTE_NONE)
            return false;
        // The state changes before the callback runs, so an application that asks for the state in
        // its callback already sees PAUSED or STOPPED.
        if (type == AUDIOSTREAM_INTERRUPT_FORCE)
            core.interrupt_by_system(hint);
        if (cb.interrupt_route == OHAUDIO_HOST_ROUTE_SEPARATE)
            cb.interrupt(core.handle(), cb.interrupt_user, type, hint);
        else
            cb.record.OH_AudioRenderer_OnInterruptEvent(core.handle(), cb.record_user, type, hint);
        return true;
    });
}

OH_EXPORT bool OHAudioHost_InjectDeviceChange(OH_AudioStream_DeviceChangeReason reason)
{
    return deliver_event([&](Core &core, const Callbacks &cb) {
        bool delivered = false;
        // Unlike the other events this one has no route: both callbacks are called when both are
        // set, the separate one first, and either is enough for a true result.
        if (cb.device) {
            cb.device(core.handle(), cb.device_user, reason);
            delivered = true;
        }
        if (cb.record.OH_AudioRenderer_OnStreamEvent) {
            cb.record.OH_AudioRenderer_OnStreamEvent(core.handle(), cb.record_user, AUDIOSTREAM_EVENT_ROUTING_CHANGED);
            delivered = true;
        }
        return delivered;
    });
}

OH_EXPORT bool OHAudioHost_InjectError(OH_AudioStream_Result error)
{
    return deliver_event([&](Core &core, const Callbacks &cb) {
        if (cb.error_route == OHAUDIO_HOST_ROUTE_NONE)
            return false;
        if (cb.error_route == OHAUDIO_HOST_ROUTE_SEPARATE)
            cb.error(core.handle(), cb.error_user, error);
        else
            cb.record.OH_AudioRenderer_OnError(core.handle(), cb.record_user, error);
        return true;
    });
}

OH_EXPORT bool OHAudioHost_GetRendererInfo(OHAudioHostRendererInfo *info)
{
    std::shared_ptr<Core> core = current_core();
    if (!core || !info)
        return false;
    core->info(info);
    return true;
}

OH_EXPORT void OHAudioHost_GetLive(OHAudioHostLive *live)
{
    if (!live)
        return;
    live->builders = g_builders.load();
    {
        // The three numbers are read one after another, not as one snapshot. During a release the
        // renderer is already gone from the count while its thread may still be included.
        std::lock_guard<std::mutex> guard(g_reg_mu);
        live->renderers = (uint32_t)g_live.size();
    }
    live->threads = g_threads.load();
}

OH_EXPORT void OHAudioHost_Reset(void)
{
    choose_null_sink();
    g_manual.store(false);
    g_latency_ms.store(kDefaultLatencyMillis);
    g_fast_mode.store(OHAUDIO_HOST_FAST_GRANTED);
    // Clearing from is enough to disarm a slot, as enter looks at until only when from is not 0.
    // The call counts are kept, since they run from load.
    for (FaultSlot &slot : g_faults)
        slot.from.store(0);
    OHAudioHost_SetCallHook(nullptr, nullptr);
}
