// SPDX-License-Identifier: Apache-2.0
// The feeder thread under the host layer's manual clock: buffers finish only
// when a test says so, so every step is deterministic.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "audio/audio_support.h"
#include "support/log_capture.h"

using namespace audio_test;

namespace {

class Feeder : public HostTest {};

constexpr SLuint32 kPlaying = SL_PLAYSTATE_PLAYING;
constexpr SLuint32 kPaused = SL_PLAYSTATE_PAUSED;
constexpr SLuint32 kStopped = SL_PLAYSTATE_STOPPED;

bool host_state_is(SLuint32 state)
{
    return has_player() && player_info().playState == state;
}

// Pauses and lets the feeder apply it: a pause does not signal, so one
// finished buffer wakes the feeder, which then pauses the player.
void pause_and_settle(SDL_Aout *aout)
{
    SDL_AoutPauseAudio(aout, 1);
    SLHost_FinishBuffers(1);
    ASSERT_TRUE(wait_until([] { return host_state_is(kPaused); }));
}

}  // namespace

TEST_F(Feeder, OpensPausedAndSilentAndPausesThePlayerAfterItsFirstWait)
{
    CallLog log;
    open_output();
    // The thread starts the player, then pauses it after its first wait
    // (at most 1000 ms); nothing is pulled or queued meanwhile.
    ASSERT_TRUE(wait_until([] { return host_state_is(kPaused); }));
    const int playing = log.find(SLHOST_CALL_SET_PLAY_STATE, 0, kPlaying);
    ASSERT_GE(playing, 0);
    EXPECT_GT(log.find(SLHOST_CALL_SET_PLAY_STATE, playing, kPaused), playing);
    EXPECT_EQ(source().calls(), 0);
    EXPECT_EQ(log.count(SLHOST_CALL_ENQUEUE), 0);
    EXPECT_FALSE(pause_status());
}

TEST_F(Feeder, ResumeFillsTheQueueWalkingTheRingAndRefillsPerFinishedBuffer)
{
    SDL_Aout *aout = open_output(44100, 2);
    resume_and_fill();
    EXPECT_TRUE(host_state_is(kPlaying));

    // With 255 buffers queued and nothing finishing, the feeder waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(source().calls(), 255);

    // Each finished buffer wakes it for one more slot; the ring wraps.
    EXPECT_EQ(SLHost_FinishBuffers(3), 3u);
    ASSERT_TRUE(wait_until([&] { return source().calls() == 258 && player_info().queueCount == 255; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(source().calls(), 258);

    const Uint8 *base = aout->opaque->buffer;
    const std::vector<Uint8 *> pointers = source().pointers();
    const std::vector<int> lengths = source().lengths();
    ASSERT_EQ(pointers.size(), 258u);
    for (size_t i = 0; i < pointers.size(); ++i) {
        EXPECT_EQ(pointers[i], base + (i % 255) * 1764) << "call " << i;
        EXPECT_EQ(lengths[i], 1764) << "call " << i;
    }
    const SLHostPlayerInfo info = player_info();
    EXPECT_EQ(info.buffersFinished, 3u);
    EXPECT_EQ(info.callbacksMade, 3u);
    EXPECT_EQ(info.buffersEnqueued, 258u);
}

TEST_F(Feeder, PauseStopsTheDeviceAndResumeRestartsIt)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    pause_and_settle(aout);
    const int calls = source().calls();
    EXPECT_EQ(SLHost_FinishBuffers(10), 0u);  // a paused device consumes nothing
    EXPECT_EQ(source().calls(), calls);
    EXPECT_TRUE(pause_status());

    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(wait_until([] { return host_state_is(kPlaying); }));
    ASSERT_TRUE(wait_until([] { return !pause_status(); }));
    ASSERT_TRUE(wait_until([&] { return player_info().queueCount == 255; }));
    EXPECT_EQ(SLHost_FinishBuffers(2), 2u);
    ASSERT_TRUE(wait_until([&] { return source().calls() == calls + 1 + 2; }));
}

TEST_F(Feeder, PauseStatusRisesOnEveryRequestAndFallsOnlyWhenPlayingStarts)
{
    SDL_Aout *aout = open_output();
    ASSERT_TRUE(wait_until([] { return host_state_is(kPaused); }));
    EXPECT_FALSE(pause_status());

    // A pause of a paused output raises it, and nothing lowers it.
    SDL_AoutPauseAudio(aout, 1);
    EXPECT_TRUE(pause_status());
    SDL_AoutFlushAudio(aout);  // wakes the feeder; it stays paused
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(pause_status());

    // A resume raises it too; the switch to playing lowers it.
    CallLog log;
    bool status_at_switch = true;
    log.action = [&](SLHostCall call, SLuint32 value) {
        if (call == SLHOST_CALL_SET_PLAY_STATE && value == kPlaying)
            status_at_switch = pause_status();
    };
    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(wait_until([&] { return source().calls() > 0; }));
    EXPECT_FALSE(pause_status());
    EXPECT_EQ(log.count(SLHOST_CALL_SET_PLAY_STATE, kPlaying), 1);
    SDL_AoutCloseAudio(aout);
    EXPECT_FALSE(status_at_switch);
}

TEST_F(Feeder, ResumeWhileTheDeviceStillPlaysLeavesPauseStatusRaised)
{
    CallLog log;
    SDL_Aout *aout = open_output();
    // Right after open the thread has started the device and waits at most
    // 1000 ms before pausing it; a resume now finds it playing.
    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(wait_until([&] { return source().calls() >= 10; }));
    if (log.count(SLHOST_CALL_SET_PLAY_STATE, kPaused) > 0)
        GTEST_SKIP() << "the feeder's first wait ended before the resume arrived";
    EXPECT_TRUE(pause_status());
    EXPECT_EQ(log.count(SLHOST_CALL_SET_PLAY_STATE, kPlaying), 1);  // only the thread's start
}

TEST_F(Feeder, FlushDuringTheCallbackClearsTheQueueButKeepsTheFreshBuffer)
{
    CallLog log;
    SDL_Aout *aout = nullptr;
    source().on_call = [&](int index) {
        if (index == 100) {
            log.mark(100);
            SDL_AoutFlushAudio(aout);
        }
    };
    aout = open_output();
    resume_and_fill(100 + 255);
    const std::vector<CallLog::Event> events = log.events();
    int at = -1;
    for (int i = 0; i < (int)events.size(); ++i)
        if (events[i].call == SLHOST_CALL_COUNT && events[i].value == 100)
            at = i;
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.find(SLHOST_CALL_CLEAR, at), at + 1);
    EXPECT_EQ(log.find(SLHOST_CALL_ENQUEUE, at), at + 2);
    EXPECT_EQ(log.count(SLHOST_CALL_CLEAR), 1);
    const SLHostPlayerInfo info = player_info();
    EXPECT_EQ(info.buffersCleared, 100u);
    EXPECT_EQ(info.buffersEnqueued, 355u);
    EXPECT_EQ(source().calls(), 355);
}

TEST_F(Feeder, FlushArrivingWhileTheQueueIsClearedAfterTheCallbackIsNotLost)
{
    // The player's second flush lands while the feeder clears for the first.
    std::atomic<bool> again{true};
    CallLog log;
    SDL_Aout *aout = nullptr;
    source().on_call = [&](int index) {
        if (index == 100)
            SDL_AoutFlushAudio(aout);
    };
    log.action = [&](SLHostCall call, SLuint32) {
        if (call == SLHOST_CALL_CLEAR && again.exchange(false))
            SDL_AoutFlushAudio(aout);
    };
    aout = open_output();
    resume_and_fill(101 + 255);
    // Both flushes are honoured: the queue is cleared twice and the buffer
    // filled before the second one is dropped too.
    EXPECT_EQ(log.count(SLHOST_CALL_CLEAR), 2);
    const SLHostPlayerInfo info = player_info();
    EXPECT_EQ(info.buffersCleared, 100u);
    EXPECT_EQ(info.buffersEnqueued, 100u + 255u);
    EXPECT_EQ(source().calls(), 101 + 255);
}

TEST_F(Feeder, FlushWhilePausedIsAppliedOnResumeAfterTheSwitchToPlaying)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    pause_and_settle(aout);
    ASSERT_EQ(player_info().queueCount, 254u);

    CallLog log;
    SDL_AoutFlushAudio(aout);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(log.count(SLHOST_CALL_CLEAR), 0);
    EXPECT_EQ(player_info().queueCount, 254u);

    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(wait_until([&] { return log.count(SLHOST_CALL_CLEAR) == 1; }));
    const int playing = log.find(SLHOST_CALL_SET_PLAY_STATE, 0, kPlaying);
    ASSERT_GE(playing, 0);
    EXPECT_GT(log.find(SLHOST_CALL_CLEAR), playing);
    ASSERT_TRUE(wait_until([&] { return player_info().queueCount == 255; }));
    EXPECT_EQ(player_info().buffersCleared, 254u);
}

namespace {

struct VolumeCase {
    SLmillibel max;
    float left;
    float right;
    const char *line;
    SLmillibel level;  // the device's level afterwards
    bool accepted;
};

}  // namespace

TEST_F(Feeder, VolumeBecomesOneLevelForBothChannels)
{
    const VolumeCase cases[] = {
        // Zero volumes keep the level and store full volume.
        {1000, 0.0f, 0.0f, "audio->slVolumeItf->SetVolumeLevel((1.000000, 1.000000),1000,100,1000,1000)\n", 1000, true},
        {1000, 0.3f, 0.0f, "audio->slVolumeItf->SetVolumeLevel((0.300000, 0.000000),1000,100,300,1000)\n", 300, true},
        {1000, 0.0f, 0.3f, "audio->slVolumeItf->SetVolumeLevel((0.000000, 0.300000),1000,100,300,1000)\n", 300, true},
        // The right volume decides when both are positive.
        {150, 0.2f, 0.8f, "audio->slVolumeItf->SetVolumeLevel((0.200000, 0.800000),150,15,120,150)\n", 120, true},
        // A maximum of 0 gives one level per tenth; the device refuses 5.
        {0, 0.5f, 0.5f, "audio->slVolumeItf->SetVolumeLevel((0.500000, 0.500000),0,1,5,0)\n", 0, false},
        // Above 1.0 the level is held at the device's maximum.
        {1000, 2.0f, 0.0f, "audio->slVolumeItf->SetVolumeLevel((2.000000, 0.000000),1000,100,1000,1000)\n", 1000, true},
        {150, 0.0f, 1e9f,
         "audio->slVolumeItf->SetVolumeLevel((0.000000, 1000000000.000000),150,15,150,150)\n", 150, true},
    };
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.line);
        SLHost_SetMaxVolumeLevel(c.max);
        LogCapture capture;
        SDL_Aout *aout = open_output();
        // Applied once playback resumes.
        SDL_AoutSetStereoVolume(aout, c.left, c.right);
        SDL_AoutPauseAudio(aout, 0);
        ASSERT_TRUE(wait_until([&] { return capture.count("SetVolumeLevel((") > 0; })) << capture.dump();
        EXPECT_EQ(capture.count_exact(c.line), 1) << capture.dump();
        EXPECT_EQ(capture.count_exact("audio->slVolumeItf->SetVolumeLevel failed 2\n"), c.accepted ? 0 : 1);
        EXPECT_EQ(player_info().volumeLevel, c.level);
        EXPECT_FALSE(aout->opaque->need_set_volume);
        free_output();
    }
}

TEST_F(Feeder, FailedSetVolumeLevelIsLoggedAndNotRetried)
{
    CallLog log;
    LogCapture capture;
    SDL_Aout *aout = open_output();
    SLHost_FailCall(SLHOST_CALL_SET_VOLUME_LEVEL, 1, 1, SL_RESULT_CONTROL_LOST);
    SDL_AoutSetStereoVolume(aout, 0.5f, 0.5f);
    resume_and_fill();
    SLHost_FinishBuffers(5);
    ASSERT_TRUE(wait_until([&] { return source().calls() == 260; }));
    EXPECT_EQ(capture.count_exact("audio->slVolumeItf->SetVolumeLevel failed 16\n"), 1) << capture.dump();
    EXPECT_EQ(log.count(SLHOST_CALL_SET_VOLUME_LEVEL), 1);
    EXPECT_EQ(player_info().volumeLevel, 1000);
}

TEST_F(Feeder, CloseWhilePausedLeavesThePlayStateToCloseWhichStopsThePlayer)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    pause_and_settle(aout);

    CallLog log;
    // A volume change pending at close is still applied in the last cycle.
    SDL_AoutSetStereoVolume(aout, 0.5f, 0.5f);
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(log.count(SLHOST_CALL_SET_PLAY_STATE, kPlaying), 0);
    EXPECT_EQ(log.count(SLHOST_CALL_SET_PLAY_STATE, kPaused), 0);
    const int stop = log.find(SLHOST_CALL_SET_PLAY_STATE, 0, kStopped);
    ASSERT_GE(stop, 0);
    EXPECT_GT(log.find(SLHOST_CALL_CLEAR, stop), stop);
    EXPECT_LT(log.find(SLHOST_CALL_SET_VOLUME_LEVEL), stop);
    EXPECT_FALSE(has_player());
    EXPECT_EQ(aout->opaque->audio_tid, nullptr);
}

TEST_F(Feeder, CloseWhilePlayingWithAFullQueueEndsTheThread)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    CallLog log;
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(log.count(SLHOST_CALL_SET_PLAY_STATE, kStopped), 1);
    EXPECT_EQ(log.count(SLHOST_CALL_ENQUEUE), 0);
    EXPECT_EQ(live_objects().players, 0u);
}

// The close would wait for the very thread it runs on, and a free would
// pull the output from under the callback that is still running.
TEST_F(Feeder, CloseOrFreeFromThePlayersCallbackIsRefusedAndFeedingGoesOn)
{
    LogCapture capture;
    SDL_Aout *aout = open_output();
    close_then_free_from_callback(source(), aout);
    resume_and_fill();
    EXPECT_EQ(capture.count_exact(refused_on_callback_thread("aout_close_audio")), 1) << capture.dump();
    EXPECT_EQ(capture.count_exact(refused_on_callback_thread("aout_free_l")), 1);
    EXPECT_EQ(capture.count_exact("audio->aout_close_audio"), 0);
    EXPECT_FALSE(close_status());

    // From the player's own thread it closes as ever.
    SDL_AoutCloseAudio(aout);
    EXPECT_FALSE(has_player());
    EXPECT_EQ(aout->opaque->audio_tid, nullptr);
}

TEST_F(Feeder, EnqueueErrorEndsTheThreadAndCloseStillReturns)
{
    LogCapture capture;
    SDL_Aout *aout = open_output();
    SLHost_FailCall(SLHOST_CALL_ENQUEUE, 10, 1, SL_RESULT_INTERNAL_ERROR);
    SDL_AoutPauseAudio(aout, 0);
    ASSERT_TRUE(wait_until([&] { return capture.count_exact("audio->aout_thread_n end") == 1; })) << capture.dump();
    EXPECT_EQ(capture.count_exact("audio->Enqueue->failed = 13\n"), 1);
    EXPECT_EQ(source().calls(), 10);
    EXPECT_EQ(player_info().queueCount, 9u);
    // The output is silent but open; requests and close still work.
    SDL_AoutFlushAudio(aout);
    SDL_AoutPauseAudio(aout, 1);
    SDL_AoutCloseAudio(aout);
    EXPECT_FALSE(has_player());
}

TEST_F(Feeder, FullQueueAnswerDropsTheSlotAndFeedingGoesOn)
{
    LogCapture capture;
    open_output();
    SLHost_FailCall(SLHOST_CALL_ENQUEUE, 10, 1, SL_RESULT_BUFFER_INSUFFICIENT);
    resume_and_fill(256);
    EXPECT_EQ(capture.count_exact("audio->Enqueue->SL_RESULT_BUFFER_INSUFFICIENT\n"), 1);
    EXPECT_EQ(player_info().buffersEnqueued, 255u);
}

TEST_F(Feeder, UnreadableQueueStateIsLoggedAndFeedingGoesOn)
{
    LogCapture capture;
    SDL_Aout *aout = open_output();
    ASSERT_TRUE(wait_until([] { return host_state_is(kPaused); }));
    SLHost_FailCall(SLHOST_CALL_GET_STATE, 1, 2, SL_RESULT_IO_ERROR);
    SDL_AoutFlushAudio(aout);  // wakes the paused feeder: one failed read in the wait loop...
    SDL_AoutPauseAudio(aout, 0);  // ...and, once it leaves it, one at the top of a cycle
    ASSERT_TRUE(wait_until([&] { return source().calls() >= 255; }));
    EXPECT_EQ(capture.count_exact("audio-->aout_thread_n: slBufferQueueItf->GetState() failed\n") +
                  capture.count_exact("aout_thread_n: slBufferQueueItf->GetState() failed\n"),
              2)
        << capture.dump();
}

TEST_F(Feeder, FailedPlayStateQueryWithAFullQueueRestartsThePlayer)
{
    SDL_Aout *aout = open_output();
    resume_and_fill();
    CallLog log;
    SLHost_FailCall(SLHOST_CALL_GET_PLAY_STATE, 1, 0, SL_RESULT_INTERNAL_ERROR);
    SDL_AoutPauseAudio(aout, 0);  // raises the pause flag while already playing
    SLHost_FinishBuffers(1);
    ASSERT_TRUE(wait_until([&] { return log.count(SLHOST_CALL_SET_PLAY_STATE, kPlaying) > 0; }));
    ASSERT_TRUE(wait_until([] { return !pause_status(); }));
    SLHost_Reset();
    SLHost_SetManualClock(SL_BOOLEAN_TRUE);
}

TEST_F(Feeder, TracesTheThreadAndTheCallback)
{
    LogCapture capture;
    SDL_Aout *aout = open_output();
    resume_and_fill();
    SLHost_FinishBuffers(1);
    ASSERT_TRUE(wait_until([&] { return source().calls() == 256; }));
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(capture.count_exact("audio->aout_thread_n"), 1);
    EXPECT_EQ(capture.count_exact("audio->aout_opensles_callback"), 1);
    EXPECT_EQ(capture.count_exact("audio->aout_opensles_callback end"), 1);
    EXPECT_EQ(capture.count_exact("audio->Enqueue->SL_RESULT_SUCCESS"), 256);
    EXPECT_EQ(capture.count("] ff_aout_opensles\n"), 1) << capture.dump();
}
