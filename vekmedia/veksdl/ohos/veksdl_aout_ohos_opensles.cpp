// SPDX-License-Identifier: Apache-2.0
/* The audio output on OpenSL ES with the OpenHarmony buffer queue.
 *
 * Threads: the control operations run on the player's threads and only set
 * request fields under wakeup_mutex and signal wakeup_cond; the feeder thread
 * "ff_aout_opensles" turns the requests into OpenSL ES calls, pulls PCM from
 * the player's callback into the ring and queues it; the buffer-queue
 * callback runs on the audio system's thread and only wakes the feeder.
 * The two process-wide flags and the fields read without the lock are
 * accessed atomically (relaxed), so no access is a data race. */
#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"

#include <assert.h>
#include <sched.h>
#include <stdlib.h>

#include "veksdl/ohos/veksdl_aout_ohos_callback_thread_internal.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles_internal.h"
#include "veksdl/ohos/veksdl_aout_ohos_open_internal.h"
#include "veksdl/veksdl_aout_internal.h"
#include "veksdl/veksdl_misc.h"
#include "veksdl/veksdl_mutex_internal.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

extern "C" {
bool AUDIO_PAUSE_STATUS = false;
bool AUDIO_CLOSE_STATUS = false;
}

namespace {

SDL_Class g_opensles_class = {"OpenSLES"};

constexpr const char *kCreateName = "SDL_AoutOhos_CreateForOpenSLES";
constexpr const char *kOpenName = "aout_open_audio";
constexpr const char *kThreadName = "aout_thread_n";
constexpr const char *kLatencyName = "aout_get_latency_seconds";

constexpr int kMilliPerBuffer = 10;
constexpr uint32_t kWaitMillis = 1000;
constexpr SLuint32 kMilliHertzPerHertz = 1000;

/* ---- atomic access to the one-byte flags */

bool load_flag(const volatile bool &flag)
{
    return __atomic_load_n(&flag, __ATOMIC_RELAXED);
}

void store_flag(volatile bool &flag, bool value)
{
    __atomic_store_n(&flag, value, __ATOMIC_RELAXED);
}

bool take_flag(volatile bool &flag)
{
    return __atomic_exchange_n(&flag, false, __ATOMIC_RELAXED);
}

bool closing()
{
    return load_flag(AUDIO_CLOSE_STATUS);
}

bool pausing()
{
    return load_flag(AUDIO_PAUSE_STATUS);
}

void set_closing(bool value)
{
    store_flag(AUDIO_CLOSE_STATUS, value);
}

void set_pausing(bool value)
{
    store_flag(AUDIO_PAUSE_STATUS, value);
}

/* True for the one open that may go ahead; false while the output is open. */
bool claim_open(SDL_Aout_Opaque *opaque)
{
    bool closed = false;
    return __atomic_compare_exchange_n(&opaque->opened, &closed, true, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

void release_open(SDL_Aout_Opaque *opaque)
{
    __atomic_store_n(&opaque->opened, false, __ATOMIC_RELEASE);
}

void aout_close_audio(SDL_Aout *aout);

/* ---- the buffer-queue callback, on the audio system's thread */

/* Only wakes the feeder. While a close or a pause/resume is under way it
 * signals without the lock, so it never waits on a feeder that is busy
 * switching the play state. */
void aout_opensles_callback(SLOHBufferQueueItf caller, void *pContext, SLuint32 size)
{
    (void)caller;
    (void)size;
    ALOGE("audio->aout_opensles_callback");
    SDL_Aout *aout = static_cast<SDL_Aout *>(pContext);
    SDL_Aout_Opaque *opaque = aout ? aout->opaque : nullptr;
    if (opaque) {
        SDL_MutexGuard guard(opaque->wakeup_mutex, !closing() && !pausing());
        store_flag(opaque->is_running, true);
        SDL_CondSignal(opaque->wakeup_cond);
    }
    ALOGE("audio->aout_opensles_callback end");
}

/* ---- the feeder thread */

/* Starts the player unless it plays already; a failed query counts as "not
 * playing". Clears AUDIO_PAUSE_STATUS just before the switch. */
void ensure_playing_l(SLPlayItf slPlayItf)
{
    SLuint32 playState = 0;
    const SLresult playStateResult = (*slPlayItf)->GetPlayState(slPlayItf, &playState);
    if (playStateResult != SL_RESULT_SUCCESS || playState != SL_PLAYSTATE_PLAYING) {
        set_pausing(false);
        (*slPlayItf)->SetPlayState(slPlayItf, SL_PLAYSTATE_PLAYING);
    }
}

/* Pauses the player unless it is paused already or the output is closing;
 * a failed query counts as "not paused", so a paused output stays silent. */
void ensure_paused_l(SLPlayItf slPlayItf)
{
    SLuint32 playState = 0;
    const SLresult playStateResult = (*slPlayItf)->GetPlayState(slPlayItf, &playState);
    if ((playStateResult != SL_RESULT_SUCCESS || playState != SL_PLAYSTATE_PAUSED) && !closing())
        (*slPlayItf)->SetPlayState(slPlayItf, SL_PLAYSTATE_PAUSED);
}

/* volume x perVolumeLevel x 10 in single precision, truncated. A volume
 * above 1.0 is held at the device's maximum (it could otherwise leave the
 * millibel range). */
SLmillibel level_for_volume(float volume, SLmillibel perVolumeLevel, SLmillibel maxVolumeLevel)
{
    float level = volume * (float)perVolumeLevel * 10.0f;
    if (volume > 1.0f && level > (float)maxVolumeLevel)
        level = (float)maxVolumeLevel;
    return (SLmillibel)(int)level;
}

/* Under wakeup_mutex: one level for both channels, the right volume
 * deciding when both are positive; zero volumes keep the current level. */
void apply_volume_l(SDL_Aout_Opaque *opaque, SLVolumeItf slVolumeItf)
{
    store_flag(opaque->need_set_volume, false);

    SLmillibel maxVolumeLevel = 0;
    (*slVolumeItf)->GetMaxVolumeLevel(slVolumeItf, &maxVolumeLevel);
    SLmillibel perVolumeLevel = 1;
    if (maxVolumeLevel > 1)
        perVolumeLevel = maxVolumeLevel / 10;
    SLmillibel curVolumeLevel = 1;
    (*slVolumeItf)->GetVolumeLevel(slVolumeItf, &curVolumeLevel);

    SLmillibel relVolumeLevel = curVolumeLevel;
    const float left_volume = opaque->left_volume;
    const float right_volume = opaque->right_volume;
    if (left_volume > 0)
        relVolumeLevel = level_for_volume(left_volume, perVolumeLevel, maxVolumeLevel);
    if (right_volume > 0)
        relVolumeLevel = level_for_volume(right_volume, perVolumeLevel, maxVolumeLevel);
    if (left_volume <= 0 && right_volume <= 0) {
        opaque->left_volume = 1.0f;
        opaque->right_volume = 1.0f;
    }

    ALOGE("audio->slVolumeItf->SetVolumeLevel((%f, %f),%d,%d,%d,%d)\n", (double)opaque->left_volume,
          (double)opaque->right_volume, maxVolumeLevel, perVolumeLevel, relVolumeLevel, curVolumeLevel);
    const SLresult ret = (*slVolumeItf)->SetVolumeLevel(slVolumeItf, relVolumeLevel);
    if (ret != SL_RESULT_SUCCESS)
        ALOGE("audio->slVolumeItf->SetVolumeLevel failed %d\n", (int)ret);
}

bool must_wait_l(SDL_Aout_Opaque *opaque, const SLOHBufferQueueState &slState)
{
    return !load_flag(opaque->abort_request) && (load_flag(opaque->pause_on) || slState.count >= OPENSLES_BUFFERS);
}

/* Under wakeup_mutex: sleeps while paused or while the queue is full, keeping
 * the play state in line with the request, then starts the player if it is
 * to play. */
void wait_for_room_l(SDL_Aout_Opaque *opaque, SLPlayItf slPlayItf, SLOHBufferQueueItf slBufferQueueItf,
                     SLOHBufferQueueState &slState)
{
    if (!must_wait_l(opaque, slState))
        return;
    do {
        if (!load_flag(opaque->pause_on) && !closing())
            ensure_playing_l(slPlayItf);
        ALOGE("audio->aout_thread_n wait");
        SDL_CondWaitTimeout(opaque->wakeup_cond, opaque->wakeup_mutex, kWaitMillis);
        if ((*slBufferQueueItf)->GetState(slBufferQueueItf, &slState) != SL_RESULT_SUCCESS)
            ALOGE("audio-->%s: slBufferQueueItf->GetState() failed\n", kThreadName);
        if (load_flag(opaque->pause_on) && !closing())
            ensure_paused_l(slPlayItf);
    } while (must_wait_l(opaque, slState));
    if (!load_flag(opaque->abort_request) && !load_flag(opaque->pause_on) && !closing())
        ensure_playing_l(slPlayItf);
}

int aout_thread_n(SDL_Aout *aout)
{
    SDL_Aout_Opaque *opaque = aout->opaque;
    SLPlayItf slPlayItf = opaque->slPlayItf;
    SLOHBufferQueueItf slBufferQueueItf = opaque->slBufferQueueItf;
    SLVolumeItf slVolumeItf = opaque->slVolumeItf;
    SDL_AudioCallback audio_cblk = opaque->spec.callback;
    void *userdata = opaque->spec.userdata;
    const int bytes_per_buffer = opaque->bytes_per_buffer;
    uint8_t *next_buffer = nullptr;
    int next_buffer_index = 0;

    ALOGE("audio->aout_thread_n");
    // The player's callback runs here: a close or free it calls is refused.
    AoutCallbackThread callback_thread(opaque);
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);

    if (!load_flag(opaque->abort_request))
        (*slPlayItf)->SetPlayState(slPlayItf, SL_PLAYSTATE_PLAYING);

    while (!load_flag(opaque->abort_request)) {
        SLOHBufferQueueState slState = {0, 0};
        if ((*slBufferQueueItf)->GetState(slBufferQueueItf, &slState) != SL_RESULT_SUCCESS)
            ALOGE("%s: slBufferQueueItf->GetState() failed\n", kThreadName);

        {
            SDL_MutexGuard guard(opaque->wakeup_mutex);
            ALOGE("audio->aout_thread_n cycle: count=%u, pause_on=%d", (unsigned)slState.count,
                  (int)load_flag(opaque->pause_on));
            wait_for_room_l(opaque, slPlayItf, slBufferQueueItf, slState);
            if (take_flag(opaque->need_flush))
                (*slBufferQueueItf)->Clear(slBufferQueueItf);
            if (load_flag(opaque->need_set_volume))
                apply_volume_l(opaque, slVolumeItf);
        }

        if (closing())
            return 0;

        next_buffer = opaque->buffer + next_buffer_index * bytes_per_buffer;
        ALOGE("audio->aout_thread_n next_buffer_index=%d", next_buffer_index);
        next_buffer_index = (next_buffer_index + 1) % OPENSLES_BUFFERS;
        audio_cblk(userdata, next_buffer, bytes_per_buffer);

        /* A flush requested during the callback drops what was queued before
         * it; the buffer just filled still goes out. Taking the flag before
         * clearing keeps a flush that lands meanwhile for the next check. */
        if (take_flag(opaque->need_flush))
            (*slBufferQueueItf)->Clear(slBufferQueueItf);
        /* A flush that arrived after that check drops the fresh buffer too. */
        if (take_flag(opaque->need_flush)) {
            (*slBufferQueueItf)->Clear(slBufferQueueItf);
            continue;
        }

        if (closing())
            return 0;
        ALOGE("audio->Enqueue");
        const SLresult slRet = (*slBufferQueueItf)->Enqueue(slBufferQueueItf, next_buffer, bytes_per_buffer);
        if (slRet == SL_RESULT_SUCCESS) {
            ALOGE("audio->Enqueue->SL_RESULT_SUCCESS");
        } else if (slRet == SL_RESULT_BUFFER_INSUFFICIENT) {
            ALOGE("audio->Enqueue->SL_RESULT_BUFFER_INSUFFICIENT\n");
        } else {
            ALOGE("audio->Enqueue->failed = %d\n", (int)slRet);
            break;
        }
    }

    ALOGE("audio->aout_thread_n end");
    return 0;
}

int aout_thread(void *arg)
{
    return aout_thread_n(static_cast<SDL_Aout *>(arg));
}

/* ---- creation */

bool create_step(SLresult ret, const char *step)
{
    if (ret == SL_RESULT_SUCCESS)
        return true;
    ALOGE("%s: %s failed", kCreateName, step);
    return false;
}

/* Each object goes into the record as soon as it exists, so the common exit
 * releases exactly what was made. */
bool create_engine(SDL_Aout_Opaque *opaque)
{
    opaque->wakeup_cond = SDL_CreateCond();
    if (!opaque->wakeup_cond)
        return false;
    opaque->wakeup_mutex = SDL_CreateMutex();
    if (!opaque->wakeup_mutex)
        return false;

    if (!create_step(slCreateEngine(&opaque->slObject, 0, nullptr, 0, nullptr, nullptr), "slCreateEngine()"))
        return false;
    SLObjectItf slObject = opaque->slObject;
    if (!create_step((*slObject)->Realize(slObject, SL_BOOLEAN_FALSE), "slObject->Realize()"))
        return false;
    if (!create_step((*slObject)->GetInterface(slObject, SL_IID_ENGINE, &opaque->slEngine),
                     "slObject->GetInterface()"))
        return false;

    const SLInterfaceID ids[1] = {SL_IID_VOLUME};
    const SLboolean req[1] = {SL_BOOLEAN_FALSE};
    SLEngineItf slEngine = opaque->slEngine;
    if (!create_step((*slEngine)->CreateOutputMix(slEngine, &opaque->slOutputMixObject, 1, ids, req),
                     "slEngine->CreateOutputMix()"))
        return false;
    SLObjectItf slOutputMixObject = opaque->slOutputMixObject;
    return create_step((*slOutputMixObject)->Realize(slOutputMixObject, SL_BOOLEAN_FALSE),
                       "slOutputMixObject->Realize()");
}

/* ---- open */

/* Traces the result of one OpenSL ES step of open and logs its failure. */
bool open_step(SLresult ret, const char *step)
{
    return aout_ohos_open_step((int)ret, ret == SL_RESULT_SUCCESS, kOpenName, step);
}

void fill_format_pcm(SLDataFormat_PCM &format_pcm, const SDL_AudioSpec &spec)
{
    format_pcm.formatType = SL_DATAFORMAT_PCM;
    format_pcm.numChannels = spec.channels;
    format_pcm.samplesPerSec = (SLuint32)spec.freq * kMilliHertzPerHertz;
    format_pcm.bitsPerSample = SL_PCMSAMPLEFORMAT_FIXED_16;
    format_pcm.containerSize = SL_PCMSAMPLEFORMAT_FIXED_16;
    format_pcm.channelMask =
        spec.channels == 2 ? (SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT) : SL_SPEAKER_FRONT_CENTER;
    format_pcm.endianness = SL_BYTEORDER_LITTLEENDIAN;
}

/* A player reading a queue of OPENSLES_BUFFERS buffers and writing to the
 * output mix, with its play, volume and buffer-queue interfaces, and our
 * callback registered. */
bool create_player(SDL_Aout *aout)
{
    SDL_Aout_Opaque *opaque = aout->opaque;
    SLDataLocator_BufferQueue loc_bufq = {SL_DATALOCATOR_BUFFERQUEUE, OPENSLES_BUFFERS};
    SLDataSource audio_source = {&loc_bufq, &opaque->format_pcm};
    SLDataLocator_OutputMix loc_outmix = {SL_DATALOCATOR_OUTPUTMIX, opaque->slOutputMixObject};
    SLDataSink audio_sink = {&loc_outmix, nullptr};
    const SLInterfaceID ids[3] = {SL_IID_OH_BUFFERQUEUE, SL_IID_VOLUME, SL_IID_PLAY};
    const SLboolean req[3] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};

    SLEngineItf slEngine = opaque->slEngine;
    if (!open_step((*slEngine)->CreateAudioPlayer(slEngine, &opaque->slPlayerObject, &audio_source, &audio_sink, 3,
                                                  ids, req),
                   "slEngine->CreateAudioPlayer()"))
        return false;
    SLObjectItf slPlayerObject = opaque->slPlayerObject;
    if (!open_step((*slPlayerObject)->Realize(slPlayerObject, SL_BOOLEAN_FALSE), "slPlayerObject->Realize()"))
        return false;
    if (!open_step((*slPlayerObject)->GetInterface(slPlayerObject, SL_IID_PLAY, &opaque->slPlayItf),
                   "slPlayerObject->GetInterface(SL_IID_PLAY)"))
        return false;
    if (!open_step((*slPlayerObject)->GetInterface(slPlayerObject, SL_IID_VOLUME, &opaque->slVolumeItf),
                   "slPlayerObject->GetInterface(SL_IID_VOLUME)"))
        return false;
    /* Published whole: the latency query may read it from another thread. */
    SLOHBufferQueueItf slBufferQueueItf = nullptr;
    if (!open_step((*slPlayerObject)->GetInterface(slPlayerObject, SL_IID_OH_BUFFERQUEUE, &slBufferQueueItf),
                   "slPlayerObject->GetInterface(SL_IID_OHOSSIMPLEBUFFERQUEUE)"))
        return false;
    __atomic_store_n(&opaque->slBufferQueueItf, slBufferQueueItf, __ATOMIC_SEQ_CST);
    return open_step((*slBufferQueueItf)->RegisterCallback(slBufferQueueItf, aout_opensles_callback, aout),
                     "slBufferQueueItf->RegisterCallback()");
}

/* 10 ms buffers, in unsigned 32-bit arithmetic. */
void size_buffers(SDL_Aout_Opaque *opaque)
{
    const SLDataFormat_PCM &pcm = opaque->format_pcm;
    const uint32_t bytes_per_frame = pcm.numChannels * pcm.bitsPerSample / 8;
    const uint32_t milli_per_buffer = kMilliPerBuffer;
    const uint32_t frames_per_buffer = milli_per_buffer * pcm.samplesPerSec / 1000000;
    const uint32_t bytes_per_buffer = bytes_per_frame * frames_per_buffer;
    opaque->bytes_per_frame = (int)bytes_per_frame;
    opaque->milli_per_buffer = (int)milli_per_buffer;
    opaque->frames_per_buffer = (int)frames_per_buffer;
    opaque->bytes_per_buffer = (int)bytes_per_buffer;
    opaque->buffer_capacity = OPENSLES_BUFFERS * bytes_per_buffer;
    ALOGE("audio->aout_open_audio sizes: bytes_per_frame=%d, milli_per_buffer=%d, frames_per_buffer=%d, "
          "bytes_per_buffer=%d, buffer_capacity=%d",
          opaque->bytes_per_frame, opaque->milli_per_buffer, opaque->frames_per_buffer, opaque->bytes_per_buffer,
          (int)opaque->buffer_capacity);
}

/* Steps that a failure undoes through close. */
bool open_device(SDL_Aout *aout)
{
    SDL_Aout_Opaque *opaque = aout->opaque;
    if (!aout_ohos_check_spec(opaque->spec, kOpenName))
        return false;
    fill_format_pcm(opaque->format_pcm, opaque->spec);
    if (!create_player(aout))
        return false;
    size_buffers(opaque);

    opaque->buffer = static_cast<uint8_t *>(malloc(opaque->buffer_capacity));
    if (!opaque->buffer) {
        ALOGE("%s: failed to alloc buffer %d\n", kOpenName, (int)opaque->buffer_capacity);
        return false;
    }

    store_flag(opaque->pause_on, true);
    store_flag(opaque->abort_request, false);
    opaque->audio_tid = SDL_CreateThreadEx(&opaque->_audio_tid, aout_thread, aout, "ff_aout_opensles");
    if (!opaque->audio_tid) {
        ALOGE("%s: failed to SDL_CreateThreadEx", kOpenName);
        return false;
    }
    return true;
}

/* An output is opened once between closes: a second open would leak the
 * first ring and leave its player and feeder running, so it is refused
 * without touching the open one or the process-wide flags. */
int aout_open_audio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    ALOGE("audio->aout_open_audio");
    assert(desired);
    SDL_Aout_Opaque *opaque = aout->opaque;
    if (!claim_open(opaque)) {
        ALOGE("%s: already open", kOpenName);
        return -1;
    }
    set_closing(false);
    set_pausing(false);
    opaque->spec = *desired;
    ALOGE("audio->aout_open_audio channels=%d", (int)desired->channels);

    if (!open_device(aout)) {
        ALOGE("audio->aout_open_audio fail->close");
        aout_close_audio(aout);
        return -1;
    }

    if (obtained) {
        *obtained = *desired;
        obtained->size = (Uint32)opaque->buffer_capacity;
        obtained->freq = (int)(opaque->format_pcm.samplesPerSec / kMilliHertzPerHertz);
    }
    ALOGE("audio->aout_open_audio end");
    return (int)opaque->buffer_capacity;
}

/* ---- requests from the player's threads */

void aout_pause_audio(SDL_Aout *aout, int pause_on)
{
    set_pausing(true);
    ALOGE("audio->aout_pause_audio(%d)", pause_on);
    SDL_Aout_Opaque *opaque = aout->opaque;
    {
        SDL_MutexGuard guard(opaque->wakeup_mutex);
        store_flag(opaque->pause_on, pause_on != 0);
        /* A pause is noticed at the feeder's next wake-up. */
        if (!pause_on)
            SDL_CondSignal(opaque->wakeup_cond);
    }
    ALOGE("audio->aout_pause_audio end");
}

void aout_flush_audio(SDL_Aout *aout)
{
    ALOGE("audio->aout_flush_audio");
    SDL_Aout_Opaque *opaque = aout->opaque;
    {
        SDL_MutexGuard guard(opaque->wakeup_mutex);
        store_flag(opaque->need_flush, true);
        SDL_CondSignal(opaque->wakeup_cond);
    }
    ALOGE("audio->aout_flush_audio end");
}

void aout_set_volume(SDL_Aout *aout, float left_volume, float right_volume)
{
    ALOGE("audio->aout_set_volume(%f, %f)", (double)left_volume, (double)right_volume);
    SDL_Aout_Opaque *opaque = aout->opaque;
    {
        SDL_MutexGuard guard(opaque->wakeup_mutex);
        opaque->left_volume = left_volume;
        opaque->right_volume = right_volume;
        store_flag(opaque->need_set_volume, true);
        SDL_CondSignal(opaque->wakeup_cond);
    }
    ALOGE("audio->aout_set_volume end");
}

/* Counts a latency query in for its lifetime; close waits for the count to
 * fall to zero before it destroys the player. The feeder never touches it. */
class LatencyQuery {
public:
    explicit LatencyQuery(SDL_Aout_Opaque *opaque) : opaque_(opaque)
    {
        __atomic_fetch_add(&opaque_->latency_queries, 1, __ATOMIC_SEQ_CST);
    }
    ~LatencyQuery() { __atomic_fetch_sub(&opaque_->latency_queries, 1, __ATOMIC_RELEASE); }
    LatencyQuery(const LatencyQuery &) = delete;
    LatencyQuery &operator=(const LatencyQuery &) = delete;

    /* Null before the first open and once close has retired it. */
    SLOHBufferQueueItf queue() const { return __atomic_load_n(&opaque_->slBufferQueueItf, __ATOMIC_SEQ_CST); }

private:
    SDL_Aout_Opaque *opaque_;
};

/* Callable at any time, from any thread, close included: no lock, so the
 * player's threads never wait on the feeder for it. A buffer counts as
 * kMilliPerBuffer, the duration open gives every buffer. */
double aout_get_latency_seconds(SDL_Aout *aout)
{
    ALOGE("audio->aout_get_latency_seconds");
    LatencyQuery query(aout->opaque);
    if (closing())
        return 0.0;
    SLOHBufferQueueItf slBufferQueueItf = query.queue();
    /* Never opened: nothing is queued. */
    if (!slBufferQueueItf)
        return 0.0;

    SLOHBufferQueueState state = {0, 0};
    if ((*slBufferQueueItf)->GetState(slBufferQueueItf, &state) != SL_RESULT_SUCCESS) {
        ALOGE("%s failed\n", kLatencyName);
        return kMilliPerBuffer * (double)OPENSLES_BUFFERS / 1000.0;
    }
    const double latency = kMilliPerBuffer * (double)state.count / 1000.0;
    ALOGE("audio->aout_get_latency_seconds end");
    return latency;
}

/* Takes the queue away from the latency queries and waits for those already
 * inside theirs: each holds it only for one GetState. The count is read in
 * the same single order as the query's count-then-read (seq_cst on all four
 * steps): a query either finds the queue gone or is counted here. */
SLOHBufferQueueItf retire_queue(SDL_Aout_Opaque *opaque)
{
    SLOHBufferQueueItf queue =
        __atomic_exchange_n(&opaque->slBufferQueueItf, (SLOHBufferQueueItf) nullptr, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&opaque->latency_queries, __ATOMIC_SEQ_CST) != 0)
        sched_yield();
    return queue;
}

/* ---- close and release */

/* Every step is guarded, so a second close, or a close of an output that
 * was never opened or only half created, does nothing more. A close from
 * the player's callback would wait for the feeder it runs on: it is
 * refused and changes nothing. */
void aout_close_audio(SDL_Aout *aout)
{
    if (aout_ohos_refuse_on_callback_thread(aout->opaque, "aout_close_audio"))
        return;
    set_closing(true);
    ALOGE("audio->aout_close_audio");
    SDL_Aout_Opaque *opaque = aout->opaque;
    if (!opaque) {
        ALOGE("audio->aout_close_audio opaque NULL");
        return;
    }

    /* Without the lock and condition no feeder thread can exist. */
    if (opaque->wakeup_mutex && opaque->wakeup_cond) {
        SDL_MutexGuard guard(opaque->wakeup_mutex);
        store_flag(opaque->abort_request, true);
        SDL_CondSignal(opaque->wakeup_cond);
    }
    /* Returns once the feeder has seen the request, at the latest when the
     * player's callback returns. */
    if (opaque->audio_tid) {
        SDL_WaitThread(opaque->audio_tid, nullptr);
        opaque->audio_tid = nullptr;
    }

    SLOHBufferQueueItf slBufferQueueItf = retire_queue(opaque);
    if (opaque->slPlayItf)
        (*opaque->slPlayItf)->SetPlayState(opaque->slPlayItf, SL_PLAYSTATE_STOPPED);
    if (slBufferQueueItf)
        (*slBufferQueueItf)->Clear(slBufferQueueItf);
    opaque->slVolumeItf = nullptr;
    opaque->slPlayItf = nullptr;
    if (opaque->slPlayerObject) {
        (*opaque->slPlayerObject)->Destroy(opaque->slPlayerObject);
        opaque->slPlayerObject = nullptr;
    }
    freep(&opaque->buffer);
    release_open(opaque);
    ALOGE("audio->aout_close_audio end");
}

/* A free from the player's callback is refused as its close is: the
 * output stays, since the feeder still runs in it. */
void aout_free_l(SDL_Aout *aout)
{
    if (!aout || aout_ohos_refuse_on_callback_thread(aout->opaque, "aout_free_l"))
        return;
    ALOGE("audio->aout_free_l");
    aout_close_audio(aout);

    SDL_Aout_Opaque *opaque = aout->opaque;
    if (opaque) {
        if (opaque->slOutputMixObject) {
            (*opaque->slOutputMixObject)->Destroy(opaque->slOutputMixObject);
            opaque->slOutputMixObject = nullptr;
        }
        opaque->slEngine = nullptr;
        if (opaque->slObject) {
            (*opaque->slObject)->Destroy(opaque->slObject);
            opaque->slObject = nullptr;
        }
        SDL_DestroyCondP(&opaque->wakeup_cond);
        SDL_DestroyMutexP(&opaque->wakeup_mutex);
    }
    ALOGE("audio->aout_free_l end");
    SDL_Aout_FreeInternal(aout);
}

}  // namespace

extern "C" {

SDL_Aout *SDL_AoutOhos_CreateForOpenSLES(void)
{
    ALOGE("audio->SDL_AoutOhos_CreateForOpenSLES");
    SDL_Aout *aout = SDL_Aout_CreateInternal(sizeof(SDL_Aout_Opaque));
    if (!aout)
        return nullptr;
    if (!create_engine(aout->opaque)) {
        aout_free_l(aout);
        return nullptr;
    }

    aout->opaque_class = &g_opensles_class;
    aout->free_l = aout_free_l;
    aout->open_audio = aout_open_audio;
    aout->pause_audio = aout_pause_audio;
    aout->flush_audio = aout_flush_audio;
    aout->set_volume = aout_set_volume;
    aout->close_audio = aout_close_audio;
    aout->func_get_latency_seconds = aout_get_latency_seconds;
    ALOGE("audio->SDL_AoutOhos_CreateForOpenSLES end");
    return aout;
}

bool SDL_AoutOhos_IsObjectOfOpenSLES(SDL_Aout *aout)
{
    return aout && aout->opaque_class == &g_opensles_class;
}

}  // extern "C"
