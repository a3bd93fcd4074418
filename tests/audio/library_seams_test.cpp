// SPDX-License-Identifier: Apache-2.0
// Failures the host layer cannot inject: allocation, lock and thread
// creation inside the library.
#include <gtest/gtest.h>

#include "audio/audio_support.h"
#include "audio/library_seams.h"
#include "support/log_capture.h"

using namespace audio_test;

namespace {

class LibrarySeams : public HostTest {
protected:
    void TearDown() override
    {
        // Disarming comes before the base TearDown: a failed ASSERT can leave a test with a seam
        // still armed, and the fixture's own cleanup would then meet the failure.
        library_seams::disarm();
        HostTest::TearDown();
    }
};

// The caller arms a seam first. The log capture and the spec built here do not use up its count,
// since only calls from the library are counted. The seam is disarmed straight after the open, so
// the checks and any later open run with working calls.
void expect_failed_open(SDL_Aout *aout, PcmSource &source, const std::string &message)
{
    LogCapture capture;
    const SDL_AudioSpec spec = make_spec(44100, 2, AUDIO_S16SYS, &source);
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), -1);
    library_seams::disarm();
    EXPECT_EQ(capture.count_exact(message), 1) << capture.dump();
    // The cause has to be logged before the close that it leads to.
    EXPECT_GT(capture.find("audio->aout_open_audio fail->close"), capture.find(message));
    EXPECT_TRUE(close_status());
    EXPECT_EQ(aout->opaque->buffer, nullptr);
    EXPECT_EQ(aout->opaque->audio_tid, nullptr);
    EXPECT_EQ(live_objects().players, 0u);
    EXPECT_EQ(source.calls(), 0);
}

}  // namespace

TEST_F(LibrarySeams, FailedThreadCreationClosesTheOpenOutput)
{
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    library_seams::fail_thread_create(1);
    expect_failed_open(aout, source(), "aout_open_audio: failed to SDL_CreateThreadEx");
    // Nothing was left half open: the next open works.
    const SDL_AudioSpec spec = make_spec(44100, 2, AUDIO_S16SYS, &source());
    // 449820 bytes are 255 buffers of 1764 bytes, where 1764 is 10 ms: 441 frames of 4 bytes.
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), 449820);
}

TEST_F(LibrarySeams, FailedRingAllocationClosesTheOpenOutput)
{
    if (!library_seams::allocation_seams_available())
        GTEST_SKIP() << "allocation seams are off under a sanitizer";
    SDL_Aout *aout = create_output();
    ASSERT_NE(aout, nullptr);
    library_seams::fail_allocation(1);
    expect_failed_open(aout, source(), "aout_open_audio: failed to alloc buffer 449820\n");
}

TEST_F(LibrarySeams, FailedLockOrConditionEndsCreationWithoutACrash)
{
    // nth picks the mutex: creation makes the object's mutex first and the wakeup mutex second.
    // reaches_close tells whether the failure comes late enough for the clean-up to raise the
    // close flag.
    struct Case {
        const char *what;
        void (*arm)(int);
        int nth;
        bool reaches_close;
    } cases[] = {
        {"object mutex", library_seams::fail_mutex_init, 1, false},
        {"wakeup condition", library_seams::fail_cond_init, 1, true},
        {"wakeup mutex", library_seams::fail_mutex_init, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The flag outlives an output, so without this reset the third case would pass on the
        // value the second one left.
        set_close_status(false);
        c.arm(c.nth);
        EXPECT_EQ(SDL_AoutOhos_CreateForOpenSLES(), nullptr);
        library_seams::disarm();
        EXPECT_EQ(close_status(), c.reaches_close);
        const SLHostLiveObjects live = live_objects();
        EXPECT_EQ(live.engines + live.outputMixes, 0u);
    }
}

TEST_F(LibrarySeams, FailedAllocationInCreationLeavesNothingBehind)
{
    if (!library_seams::allocation_seams_available())
        GTEST_SKIP() << "allocation seams are off under a sanitizer";
    // The object, its private record, its mutex, the wakeup condition and
    // the wakeup mutex, in that order.
    for (int nth = 1; nth <= 5; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        library_seams::fail_allocation(nth);
        EXPECT_EQ(SDL_AoutOhos_CreateForOpenSLES(), nullptr);
        library_seams::disarm();
        EXPECT_EQ(live_objects().engines, 0u);
    }
    SDL_Aout *aout = create_output();
    EXPECT_NE(aout, nullptr);
}
