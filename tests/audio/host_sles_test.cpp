// SPDX-License-Identifier: Apache-2.0
// The host OpenSL ES layer on its own: standard results for bad arguments,
// the buffer queue's contract, real-time consumption, gain, sinks, faults.
#include <gtest/gtest.h>

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_OpenHarmony.h>
#include <slhost/control.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_support.h"

using namespace audio_test;

namespace {

// Engine, mix and a realized player on a queue of `buffers`, as a device
// user would build them.
class HostDevice : public HostTest {
protected:
    // The flag goes straight to HostTest. With true, buffers finish when a test calls
    // SLHost_FinishBuffers, so counts and indexes can be checked without timing.
    explicit HostDevice(bool manual = true) : HostTest(manual) {}

    void SetUp() override
    {
        // The order is fixed: an object must be realized before it hands out an interface, and the
        // mix is made through the engine interface. If an ASSERT fails here, gtest skips the test
        // body but still runs TearDown, so TearDown has to cope with a half-built fixture.
        HostTest::SetUp();
        ASSERT_EQ(slCreateEngine(&engine_, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
        ASSERT_EQ((*engine_)->Realize(engine_, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        ASSERT_EQ((*engine_)->GetInterface(engine_, SL_IID_ENGINE, &engine_itf_), SL_RESULT_SUCCESS);
        ASSERT_EQ((*engine_itf_)->CreateOutputMix(engine_itf_, &mix_, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
        ASSERT_EQ((*mix_)->Realize(mix_, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    }

    void TearDown() override
    {
        // Objects go in the reverse order of their creation: the player outputs to the mix, and
        // both came from the engine.
        destroy_player();
        if (mix_)
            (*mix_)->Destroy(mix_);
        if (engine_)
            (*engine_)->Destroy(engine_);
        HostTest::TearDown();
    }

    // OpenSL ES states sample rates in millihertz, so 44100 Hz becomes 44100000. The channel mask
    // is front left plus front right (3) for stereo and front center (4) otherwise, so the result
    // is consistent for one or two channels.
    SLDataFormat_PCM pcm(SLuint32 rate_hz, SLuint32 channels) const
    {
        return SLDataFormat_PCM{SL_DATAFORMAT_PCM, channels, rate_hz * 1000, 16, 16,
                                channels == 2 ? 3u : 4u, SL_BYTEORDER_LITTLEENDIAN};
    }

    // Returns the result instead of asserting, so that tests can also check refusals. The caller
    // owns what is stored in player and has to destroy it.
    SLresult create_player(SLObjectItf *player, SLDataFormat_PCM format, SLuint32 buffers,
                           SLObjectItf mix_object = nullptr)
    {
        SLDataLocator_BufferQueue queue = {SL_DATALOCATOR_BUFFERQUEUE, buffers};
        SLDataSource source = {&queue, &format};
        // A null mix_object selects the fixture's own mix. Another object can be passed in its
        // place to check that a wrong sink is refused.
        SLDataLocator_OutputMix mix = {SL_DATALOCATOR_OUTPUTMIX, mix_object ? mix_object : mix_};
        SLDataSink sink = {&mix, nullptr};
        // The three interfaces are requested as required because open_player fetches them after
        // Realize. The two arrays run in parallel and must match the count passed below.
        const SLInterfaceID ids[3] = {SL_IID_OH_BUFFERQUEUE, SL_IID_VOLUME, SL_IID_PLAY};
        const SLboolean req[3] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
        return (*engine_itf_)->CreateAudioPlayer(engine_itf_, player, &source, &sink, 3, ids, req);
    }

    // Returns void because the gtest ASSERT macros need a void function. A test that needs a
    // particular sink must set it before this call, since the sink is opened by Realize.
    void open_player(SLuint32 rate_hz, SLuint32 channels, SLuint32 buffers)
    {
        ASSERT_EQ(create_player(&player_, pcm(rate_hz, channels), buffers), SL_RESULT_SUCCESS);
        ASSERT_EQ((*player_)->Realize(player_, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        ASSERT_EQ((*player_)->GetInterface(player_, SL_IID_PLAY, &play_), SL_RESULT_SUCCESS);
        ASSERT_EQ((*player_)->GetInterface(player_, SL_IID_VOLUME, &volume_), SL_RESULT_SUCCESS);
        ASSERT_EQ((*player_)->GetInterface(player_, SL_IID_OH_BUFFERQUEUE, &queue_), SL_RESULT_SUCCESS);
    }

    // Tests call this early so that the sink is closed before they look at its output. Clearing
    // player_ makes the later call from TearDown do nothing. The three interface pointers are not
    // cleared and must not be used until they are fetched again.
    void destroy_player()
    {
        if (player_)
            (*player_)->Destroy(player_);
        player_ = nullptr;
    }

    SLresult enqueue(const void *data, SLuint32 size) { return (*queue_)->Enqueue(queue_, data, size); }
    SLresult set_state(SLuint32 state) { return (*play_)->SetPlayState(play_, state); }
    SLOHBufferQueueState queue_state()
    {
        // The 99s match no count or index expected by these tests, so a GetState that succeeds
        // without filling the structure shows up. The check is an EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        SLOHBufferQueueState state{99, 99};
        EXPECT_EQ((*queue_)->GetState(queue_, &state), SL_RESULT_SUCCESS);
        return state;
    }

    SLObjectItf engine_ = nullptr;
    SLEngineItf engine_itf_ = nullptr;
    SLObjectItf mix_ = nullptr;
    SLObjectItf player_ = nullptr;
    // These interfaces belong to player_: they need no release of their own and end with its
    // Destroy.
    SLPlayItf play_ = nullptr;
    SLVolumeItf volume_ = nullptr;
    SLOHBufferQueueItf queue_ = nullptr;
};

// The same fixture with the manual clock off: buffers finish as time passes, so tests wait for
// results instead of asking for them.
class RealTimeHostDevice : public HostDevice {
protected:
    RealTimeHostDevice() : HostDevice(false) {}
};

// Counts callbacks, remembers their sizes and the thread they ran on.
struct CallbackProbe {
    // Guards sizes, times and thread, which are written on the callback's thread while a test may
    // be polling.
    std::mutex mu;
    std::vector<SLuint32> sizes;
    std::vector<std::chrono::steady_clock::time_point> times;
    std::thread::id thread;
    // Optional hook that must be set before playback starts, because it is read without the lock.
    std::function<void(SLOHBufferQueueItf)> inside;

    // Static so that it can serve as a plain C callback. The probe arrives through the context
    // pointer given to RegisterCallback.
    static void callback(SLOHBufferQueueItf caller, void *context, SLuint32 size)
    {
        CallbackProbe *self = static_cast<CallbackProbe *>(context);
        // The hook runs before the lock is taken, so it may itself call count(). The callback is
        // recorded after the hook returns, so once count() has grown, that hook's work is done.
        if (self->inside)
            self->inside(caller);
        std::lock_guard<std::mutex> guard(self->mu);
        self->sizes.push_back(size);
        self->times.push_back(std::chrono::steady_clock::now());
        self->thread = std::this_thread::get_id();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mu);
        return sizes.size();
    }
};

}  // namespace

// Goes through the calls in the order a user makes them: engine creation, object methods, player
// creation, then the interfaces of one good player. The output pointers are checked as well,
// because a refused call must leave them null.
TEST_F(HostDevice, InvalidArgumentsGetStandardResults)
{
    EXPECT_EQ(slCreateEngine(nullptr, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_PARAMETER_INVALID);
    SLObjectItf object = nullptr;
    const SLEngineOption bad_option = {0x77, 0};
    EXPECT_EQ(slCreateEngine(&object, 1, &bad_option, 0, nullptr, nullptr), SL_RESULT_PARAMETER_INVALID);
    // One option is announced but the array is null, so the count and the pointer contradict each
    // other.
    EXPECT_EQ(slCreateEngine(&object, 1, nullptr, 0, nullptr, nullptr), SL_RESULT_PARAMETER_INVALID);
    const SLInterfaceID play_id[1] = {SL_IID_PLAY};
    const SLboolean required[1] = {SL_BOOLEAN_TRUE};
    // An engine has no play interface, and asking for it as required makes the creation fail as a
    // whole.
    EXPECT_EQ(slCreateEngine(&object, 0, nullptr, 1, play_id, required), SL_RESULT_FEATURE_UNSUPPORTED);
    EXPECT_EQ(object, nullptr);

    // Object calls.
    EXPECT_EQ((*engine_)->Realize(engine_, SL_BOOLEAN_FALSE), SL_RESULT_PRECONDITIONS_VIOLATED);
    // The method table is still reached through engine_; the null goes in as the self argument,
    // which the layer has to check.
    EXPECT_EQ((*engine_)->Realize(nullptr, SL_BOOLEAN_FALSE), SL_RESULT_PARAMETER_INVALID);
    void *itf = nullptr;
    EXPECT_EQ((*engine_)->GetInterface(engine_, SL_IID_PLAY, &itf), SL_RESULT_FEATURE_UNSUPPORTED);
    EXPECT_EQ((*engine_)->GetInterface(engine_, nullptr, &itf), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*engine_)->GetInterface(engine_, SL_IID_ENGINE, nullptr), SL_RESULT_PARAMETER_INVALID);
    // An SLInterfaceID is a pointer to such a structure, so a made-up ID is passed by its address.
    const SLInterfaceID_ unknown = {1, 2, 3, 4, {5, 6, 7, 8, 9, 10}};
    EXPECT_EQ((*engine_)->GetInterface(engine_, &unknown, &itf), SL_RESULT_FEATURE_UNSUPPORTED);
    EXPECT_EQ(itf, nullptr);
    (*engine_)->Destroy(nullptr);  // ignored

    // Creating players from bad descriptions.
    SLObjectItf player = nullptr;
    // The refused rows cover sample size, channel count, byte order, a rate of 4000 Hz, a stereo
    // stream with the mono mask, and a format tag that is not PCM. The last row shows that a mask
    // of 0, meaning unspecified, is accepted for stereo.
    struct FormatCase {
        SLDataFormat_PCM format;
        SLresult result;
    } formats[] = {
        {{SL_DATAFORMAT_PCM, 2, 44100000, 8, 8, 3, SL_BYTEORDER_LITTLEENDIAN}, SL_RESULT_CONTENT_UNSUPPORTED},
        {{SL_DATAFORMAT_PCM, 3, 44100000, 16, 16, 7, SL_BYTEORDER_LITTLEENDIAN}, SL_RESULT_CONTENT_UNSUPPORTED},
        {{SL_DATAFORMAT_PCM, 2, 44100000, 16, 16, 3, SL_BYTEORDER_BIGENDIAN}, SL_RESULT_CONTENT_UNSUPPORTED},
        {{SL_DATAFORMAT_PCM, 2, 4000000, 16, 16, 3, SL_BYTEORDER_LITTLEENDIAN}, SL_RESULT_CONTENT_UNSUPPORTED},
        {{SL_DATAFORMAT_PCM, 2, 44100000, 16, 16, 4, SL_BYTEORDER_LITTLEENDIAN}, SL_RESULT_CONTENT_UNSUPPORTED},
        {{SL_DATAFORMAT_MIME, 2, 44100000, 16, 16, 3, SL_BYTEORDER_LITTLEENDIAN}, SL_RESULT_CONTENT_UNSUPPORTED},
        {{SL_DATAFORMAT_PCM, 2, 44100000, 16, 16, 0, SL_BYTEORDER_LITTLEENDIAN}, SL_RESULT_SUCCESS},
    };
    for (const FormatCase &c : formats) {
        // Reset for each row, so that a player left from an accepted row is not destroyed twice.
        player = nullptr;
        EXPECT_EQ(create_player(&player, c.format, 4), c.result) << c.format.numChannels << " ch, "
                                                                 << c.format.bitsPerSample << " bits";
        if (player)
            (*player)->Destroy(player);
    }
    player = nullptr;
    EXPECT_EQ(create_player(&player, pcm(44100, 2), 0), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ(create_player(&player, pcm(44100, 2), 4, engine_), SL_RESULT_PARAMETER_INVALID);  // not a mix
    EXPECT_EQ(create_player(nullptr, pcm(44100, 2), 4), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*engine_itf_)->CreateAudioPlayer(engine_itf_, &player, nullptr, nullptr, 0, nullptr, nullptr),
              SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ(player, nullptr);

    // An unrealized player has no interfaces yet.
    ASSERT_EQ(create_player(&player_, pcm(44100, 2), 4), SL_RESULT_SUCCESS);
    EXPECT_EQ((*player_)->GetInterface(player_, SL_IID_PLAY, &itf), SL_RESULT_PRECONDITIONS_VIOLATED);
    // The steps of open_player are written out here because the check on the unrealized player has
    // to come between creation and Realize. Using player_ leaves the cleanup to TearDown.
    ASSERT_EQ((*player_)->Realize(player_, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    ASSERT_EQ((*player_)->GetInterface(player_, SL_IID_PLAY, &play_), SL_RESULT_SUCCESS);
    ASSERT_EQ((*player_)->GetInterface(player_, SL_IID_VOLUME, &volume_), SL_RESULT_SUCCESS);
    ASSERT_EQ((*player_)->GetInterface(player_, SL_IID_OH_BUFFERQUEUE, &queue_), SL_RESULT_SUCCESS);
    EXPECT_EQ((*player_)->GetInterface(player_, SL_IID_ENGINE, &itf), SL_RESULT_FEATURE_UNSUPPORTED);

    // Interface calls.
    char data[16] = {0};
    EXPECT_EQ(enqueue(nullptr, 16), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ(enqueue(data, 0), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue_)->Enqueue(nullptr, data, 16), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue_)->GetState(queue_, nullptr), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue_)->Clear(nullptr), SL_RESULT_PARAMETER_INVALID);
    // The valid play states run from 1 (stopped) to 3 (playing), so 0 and 7 fall on either side of
    // the range.
    EXPECT_EQ(set_state(0), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ(set_state(7), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*play_)->GetPlayState(play_, nullptr), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*volume_)->SetVolumeLevel(volume_, SLHOST_DEFAULT_MAX_VOLUME_LEVEL + 1), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*volume_)->GetVolumeLevel(volume_, nullptr), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*volume_)->GetMaxVolumeLevel(nullptr, nullptr), SL_RESULT_PARAMETER_INVALID);
    // The refused Enqueue calls took no slot.
    EXPECT_EQ(queue_state().count, 0u);
}

TEST_F(HostDevice, QueueHoldsItsBuffersThenAnswersInsufficientAndClearDropsWithoutCallback)
{
    open_player(8000, 1, 4);
    CallbackProbe probe;
    ASSERT_EQ((*queue_)->RegisterCallback(queue_, CallbackProbe::callback, &probe), SL_RESULT_SUCCESS);
    // From here on pcm is this array and hides the fixture's pcm() helper. Four of the buffers
    // fill the queue and the fifth is the one too many; each is 80 samples, or 160 bytes.
    int16_t pcm[5][80] = {};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(enqueue(pcm[i], sizeof(pcm[i])), SL_RESULT_SUCCESS);
    EXPECT_EQ(enqueue(pcm[4], sizeof(pcm[4])), SL_RESULT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(queue_state().count, 4u);
    // The index counts buffers that have left the queue, so it is still 0 although four are
    // waiting.
    EXPECT_EQ(queue_state().index, 0u);

    // Stopped and paused players consume nothing.
    EXPECT_EQ(SLHost_FinishBuffers(2), 0u);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PAUSED), SL_RESULT_SUCCESS);
    EXPECT_EQ(SLHost_FinishBuffers(2), 0u);

    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // One buffer leaves: the count drops from 4 to 3 and the index rises from 0 to 1.
    EXPECT_EQ(SLHost_FinishBuffers(1), 1u);
    EXPECT_EQ(queue_state().count, 3u);
    EXPECT_EQ(queue_state().index, 1u);
    EXPECT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.sizes[0], sizeof(pcm[0]));
    // Callbacks come from a thread other than the caller of SLHost_FinishBuffers, so whatever a
    // callback shares with the test needs protection.
    EXPECT_NE(probe.thread, std::this_thread::get_id());

    EXPECT_EQ((*queue_)->Clear(queue_), SL_RESULT_SUCCESS);
    EXPECT_EQ(queue_state().count, 0u);
    // Cleared buffers move the index on as finished ones do: 1 finished plus 3 cleared gives 4.
    // They cause no callback, so the index cannot be used to count callbacks.
    EXPECT_EQ(queue_state().index, 4u);
    EXPECT_EQ(SLHost_FinishBuffers(3), 0u);
    EXPECT_EQ(probe.count(), 1u);
    const SLHostPlayerInfo info = player_info();
    EXPECT_EQ(info.buffersCleared, 3u);
    EXPECT_EQ(info.callbacksMade, 1u);
    // The sink received the one finished buffer, 160 bytes; the three cleared ones were not
    // written.
    EXPECT_EQ(info.bytesWritten, sizeof(pcm[0]));
}

// The device's table has GetBuffer between GetState and RegisterCallback: a
// caller built against the device's header reaches each slot it names. The
// host lends no buffers and refuses the way the device refuses a feature.
TEST_F(HostDevice, GetBufferRefusesAndLeavesTheQueueAndTheCallbackSlotAlone)
{
    open_player(8000, 1, 4);
    int16_t pcm[80] = {};
    ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);

    // Both outputs start with values other than null and 0, so the checks below prove that the
    // refusal resets them.
    SLuint8 *buffer = reinterpret_cast<SLuint8 *>(pcm);
    SLuint32 size = 99;
    EXPECT_EQ((*queue_)->GetBuffer(queue_, &buffer, &size), SL_RESULT_FEATURE_UNSUPPORTED);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    // Bad arguments are reported as such even though the feature itself is refused.
    EXPECT_EQ((*queue_)->GetBuffer(nullptr, &buffer, &size), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue_)->GetBuffer(queue_, nullptr, &size), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue_)->GetBuffer(queue_, &buffer, nullptr), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ(queue_state().count, 1u);

    // RegisterCallback sits right after GetBuffer in the table. A callback that arrives shows that
    // the slot was not shifted.
    CallbackProbe probe;
    ASSERT_EQ((*queue_)->RegisterCallback(queue_, CallbackProbe::callback, &probe), SL_RESULT_SUCCESS);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    EXPECT_EQ(SLHost_FinishBuffers(1), 1u);
    EXPECT_EQ(probe.count(), 1u);
}

TEST_F(HostDevice, EnqueueKeepsThePointerAndReadsTheMemoryWhenItPlays)
{
    // Must come before open_player, because Realize opens the sink.
    SLHost_SetWavSink(wav_path().c_str());
    open_player(8000, 1, 4);
    std::vector<int16_t> pcm(80, 1);
    // 160 bytes are 80 samples of 2 bytes, the whole vector.
    ASSERT_EQ(enqueue(pcm.data(), 160), SL_RESULT_SUCCESS);
    std::fill(pcm.begin(), pcm.end(), (int16_t)-1234);  // after the enqueue, before it plays
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    EXPECT_EQ(SLHost_FinishBuffers(1), 1u);
    // Destroying the player closes the WAV, which has to happen before the file is read back.
    destroy_player();
    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.samples.size(), 80u);
    // Had the layer copied the data at enqueue, the samples would be 1. Users therefore have to
    // leave a buffer untouched until it has finished.
    for (int16_t s : wav.samples)
        EXPECT_EQ(s, -1234);
}

TEST_F(HostDevice, CallbackRunsWithNoLayerLockHeld)
{
    open_player(8000, 1, 4);
    // Static because the last refill is still queued when the test body returns, and the player
    // lives on until TearDown.
    static int16_t pcm[80];
    CallbackProbe probe;
    std::atomic<int> refills{0};
    // Querying and refilling from inside the callback would deadlock if the
    // layer held its lock.
    probe.inside = [&](SLOHBufferQueueItf caller) {
        SLOHBufferQueueState state;
        EXPECT_EQ((*caller)->GetState(caller, &state), SL_RESULT_SUCCESS);
        EXPECT_EQ((*caller)->Enqueue(caller, pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
        SLuint32 play_state = 0;
        EXPECT_EQ((*play_)->GetPlayState(play_, &play_state), SL_RESULT_SUCCESS);
        refills++;
    };
    ASSERT_EQ((*queue_)->RegisterCallback(queue_, CallbackProbe::callback, &probe), SL_RESULT_SUCCESS);
    ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // A single buffer was queued by the test, so finishing five works because each callback
    // refills the queue before the next buffer is taken. The sum is 1 + 5 - 5 = 1 buffer left.
    EXPECT_EQ(SLHost_FinishBuffers(5), 5u);
    EXPECT_EQ(refills, 5);
    EXPECT_EQ(queue_state().count, 1u);
}

TEST_F(HostDevice, LevelIsALinearGainUpToTheMaximum)
{
    SLHost_SetWavSink(wav_path().c_str());
    open_player(8000, 1, 8);
    SLmillibel max = 0, level = 0;
    ASSERT_EQ((*volume_)->GetMaxVolumeLevel(volume_, &max), SL_RESULT_SUCCESS);
    EXPECT_EQ(max, SLHOST_DEFAULT_MAX_VOLUME_LEVEL);
    ASSERT_EQ((*volume_)->GetVolumeLevel(volume_, &level), SL_RESULT_SUCCESS);
    // A new player starts at the maximum level, which is full gain.
    EXPECT_EQ(level, max);

    // The values include both signs, the lowest 16-bit sample, and an odd number that shows the
    // rounding: 1001 at level 500 of 1000 is 500.5 and comes out as 500. Level 0 and a negative
    // level give silence without an error, and mute wins over a full level.
    static const int16_t pcm[4] = {20000, -20000, 1001, -32768};
    const struct {
        SLmillibel level;
        bool mute;
        int16_t expected[4];
    } steps[] = {
        {1000, false, {20000, -20000, 1001, -32768}},
        {500, false, {10000, -10000, 500, -16384}},
        {250, false, {5000, -5000, 250, -8192}},
        {0, false, {0, 0, 0, 0}},
        {-300, false, {0, 0, 0, 0}},
        {1000, true, {0, 0, 0, 0}},
    };
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    for (const auto &step : steps) {
        ASSERT_EQ((*volume_)->SetVolumeLevel(volume_, step.level), SL_RESULT_SUCCESS);
        ASSERT_EQ((*volume_)->SetMute(volume_, step.mute ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
        // Finishing the buffer before the next step matters, because the gain is applied when a
        // buffer plays. With several buffers queued, a later level could reach an earlier step's
        // samples.
        ASSERT_EQ(SLHost_FinishBuffers(1), 1u);
    }
    destroy_player();
    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.samples.size(), 4 * (sizeof(steps) / sizeof(steps[0])));
    // Steps lie one after another in the file, four samples each: step 1, sample 2 is at index 6
    // and should be 500.
    for (size_t s = 0; s < sizeof(steps) / sizeof(steps[0]); ++s)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(wav.samples[4 * s + i], steps[s].expected[i]) << "step " << s << " sample " << i;
}

TEST_F(HostDevice, FaultsHitTheChosenCallsOnly)
{
    open_player(8000, 1, 4);
    static int16_t pcm[80];
    // The numbers are the first call to fail, counted from here, and how many fail in a row: 2 and
    // 2 let the first call pass, fail the second and third, and let the fourth pass.
    SLHost_FailCall(SLHOST_CALL_ENQUEUE, 2, 2, SL_RESULT_IO_ERROR);
    EXPECT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    EXPECT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_IO_ERROR);
    EXPECT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_IO_ERROR);
    EXPECT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    EXPECT_EQ(queue_state().count, 2u);  // the failed calls did nothing

    // A count of 0 sets no end: starting with the first call, GetState goes on failing until the
    // reset below.
    SLHost_FailCall(SLHOST_CALL_GET_STATE, 1, 0, SL_RESULT_RESOURCE_LOST);
    // Preset to 7 to show that a failed call leaves the caller's structure as it was.
    SLOHBufferQueueState state{7, 7};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((*queue_)->GetState(queue_, &state), SL_RESULT_RESOURCE_LOST);
    EXPECT_EQ(state.count, 7u);
    // Another call on the same player still works while GetState is failing, so faults are kept
    // per kind of call.
    SLuint32 play_state = 0;
    EXPECT_EQ((*play_)->GetPlayState(play_, &play_state), SL_RESULT_SUCCESS);
    // The reset drops the faults but leaves the player and its two queued buffers in place. The
    // manual clock is asked for again afterwards, since it is part of the layer's global settings.
    SLHost_Reset();
    SLHost_SetManualClock(SL_BOOLEAN_TRUE);
    EXPECT_EQ(queue_state().count, 2u);
}

TEST_F(HostDevice, RealizeFailsWhenTheSinkCannotOpen)
{
    SLHost_SetWavSink("/nonexistent-dir/x.wav");
    // Creation succeeds because it does not touch the sink; the bad path is noticed by Realize.
    ASSERT_EQ(create_player(&player_, pcm(8000, 1), 4), SL_RESULT_SUCCESS);
    EXPECT_EQ((*player_)->Realize(player_, SL_BOOLEAN_FALSE), SL_RESULT_IO_ERROR);
    // A failed Realize must leave no audio thread running. The player object still exists and is
    // destroyed by TearDown.
    EXPECT_EQ(live_objects().audioThreads, 0u);
}

TEST_F(HostDevice, CustomSinkSeesFormatAndEveryByte)
{
    // One object plays two parts: it is the config handed to the open function, and open returns
    // it as the handle that write and close receive.
    struct Collector {
        SLHostPcmFormat format{};
        std::vector<uint8_t> bytes;
        int opens = 0, closes = 0;
    } collector;
    // The functions are lambdas without captures, because those convert to C function pointers.
    // Their state therefore has to travel through the config and handle arguments.
    static const SLHostSinkOps ops = {
        "collector",
        [](void *config, const SLHostPcmFormat *format) -> void * {
            auto *c = static_cast<Collector *>(config);
            c->format = *format;
            c->opens++;
            return c;
        },
        [](void *handle, const void *pcm, SLuint32 bytes) {
            auto *c = static_cast<Collector *>(handle);
            c->bytes.insert(c->bytes.end(), (const uint8_t *)pcm, (const uint8_t *)pcm + bytes);
            return 0;
        },
        [](void *handle) { static_cast<Collector *>(handle)->closes++; },
    };
    SLHost_SetSink(&ops, &collector);
    open_player(22050, 2, 4);
    static const uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_EQ(SLHost_FinishBuffers(1), 1u);
    // The close is counted when the player is destroyed, so this comes before the checks.
    destroy_player();
    EXPECT_EQ(collector.opens, 1);
    EXPECT_EQ(collector.closes, 1);
    // The sink is told the rate in hertz, although the player was created with 22050000
    // millihertz.
    EXPECT_EQ(collector.format.sampleRate, 22050u);
    EXPECT_EQ(collector.format.channels, 2u);
    EXPECT_EQ(collector.format.bitsPerSample, 16u);
    // The level is still at its maximum, so the bytes arrive unchanged.
    EXPECT_EQ(collector.bytes, std::vector<uint8_t>(pcm, pcm + sizeof(pcm)));
}

TEST_F(RealTimeHostDevice, BuffersFinishOnAbsoluteDeadlinesAtThePcmRate)
{
    // With 64 slots the 40 buffers can be queued in advance, so the timing does not depend on
    // refills.
    open_player(8000, 1, 64);
    CallbackProbe probe;
    ASSERT_EQ((*queue_)->RegisterCallback(queue_, CallbackProbe::callback, &probe), SL_RESULT_SUCCESS);
    static int16_t pcm[40];  // 5 ms at 8000 Hz mono
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    EXPECT_EQ(SLHost_FinishBuffers(5), 0u);  // no manual finishing under the real clock
    // Taken before playback starts, so the measured times can be longer than the real playing time
    // but not shorter.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return probe.count() == 40; }));
    // The bounds below allow 0.1 ms of slack: buffer 0 may end from 4.9 ms on and buffer 39 from
    // 199.9 ms on. There is no upper bound per buffer, so a busy machine does not fail the test
    // for being late.
    std::lock_guard<std::mutex> guard(probe.mu);
    // Buffer k ends no earlier than (k + 1) x 5 ms after the start.
    for (size_t k = 0; k < probe.times.size(); ++k)
        EXPECT_GE(probe.times[k] - start, std::chrono::microseconds(5000 * (k + 1) - 100)) << "buffer " << k;
}

TEST_F(RealTimeHostDevice, PausedPlayerKeepsItsQueue)
{
    open_player(8000, 1, 8);
    static int16_t pcm[80];
    ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    ASSERT_EQ(enqueue(pcm, sizeof(pcm)), SL_RESULT_SUCCESS);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PAUSED), SL_RESULT_SUCCESS);
    // Each buffer lasts 10 ms, so in 60 ms a player that went on consuming would have emptied the
    // queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(queue_state().count, 2u);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return queue_state().count == 0; }));
    // Both buffers were played to their end after the pause, not dropped.
    EXPECT_EQ(player_info().buffersFinished, 2u);
}

// A device that does not open at realize sends the sound to the named WAV;
// without one the realize fails like any sink that cannot open.
TEST_F(HostDevice, AlsaDeviceThatDoesNotOpenFallsBackToTheWav)
{
    // The rest of the test means something only if this device cannot be opened, so that is
    // settled first.
    ASSERT_FALSE(SLHost_AlsaDeviceOpens("vek_no_such_device"));
    SLHost_SetAlsaSink("vek_no_such_device", wav_path().c_str());
    // The Realize inside has to succeed although the device does not open, which is the first half
    // of the check.
    open_player(8000, 1, 4);
    std::vector<int16_t> samples(80, 321);
    ASSERT_EQ(enqueue(samples.data(), 160), SL_RESULT_SUCCESS);
    ASSERT_EQ(set_state(SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    EXPECT_EQ(SLHost_FinishBuffers(1), 1u);
    EXPECT_EQ(player_info().bytesWritten, 160u);
    destroy_player();
    const Wav wav = read_wav(wav_path());
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.samples, samples);

    // The earlier player is already destroyed, so player_ is free for a second one. With a null
    // path there is nothing to fall back to.
    SLHost_SetAlsaSink("vek_no_such_device", nullptr);
    ASSERT_EQ(create_player(&player_, pcm(8000, 1), 4), SL_RESULT_SUCCESS);
    EXPECT_EQ((*player_)->Realize(player_, SL_BOOLEAN_FALSE), SL_RESULT_IO_ERROR);
    EXPECT_EQ(live_objects().audioThreads, 0u);
}
