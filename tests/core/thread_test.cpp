// SPDX-License-Identifier: Apache-2.0
// Named threads: creation, names, join and detach.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/assertion.h"
#include "support/log_capture.h"
#include "veksdl/veksdl_thread.h"

namespace {

// These tests run small bodies on threads made by SDL_CreateThreadEx and check what comes back
// through the caller's SDL_Thread record, the log and a shared Probe. A test sets the Probe's
// result before creation, the body fills in the rest, and the test reads it after SDL_WaitThread.
// That order matters because system_name and result are plain fields, with only creation and join
// to order access to them.
struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<int> tid{0};
    char system_name[32] = {0};
    int result = 0;
};

int probe_body(void *arg)
{
    Probe *probe = static_cast<Probe *>(arg);
    probe->tid = (int)gettid();
    pthread_getname_np(pthread_self(), probe->system_name, sizeof(probe->system_name));
    probe->ran = true;
    return probe->result;
}

}  // namespace

TEST(Thread, RunsTheBodyAndJoinsWithItsResult)
{
    LogCapture capture;
    Probe probe;
    probe.result = 1234;
    SDL_Thread thread;
    ASSERT_EQ(SDL_CreateThreadEx(&thread, probe_body, &probe, "worker"), &thread);
    int status = 0;
    SDL_WaitThread(&thread, &status);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(status, 1234);
    EXPECT_EQ(thread.retval, 1234);
    EXPECT_STREQ(probe.system_name, "worker");
    // The id comes from the body itself, so the match proves that the line names the new thread
    // and not its creator.
    EXPECT_EQ(capture.count_exact("SDL_RunThread: [" + std::to_string(probe.tid) + "] worker\n"), 1)
        << capture.dump();
}

TEST(Thread, JoinWithoutStatusWritesNothing)
{
    Probe probe;
    // A nonzero result gives the join something to store, so a write through the null status
    // pointer would crash here.
    probe.result = 5;
    SDL_Thread thread;
    ASSERT_NE(SDL_CreateThreadEx(&thread, probe_body, &probe, "nostatus"), nullptr);
    SDL_WaitThread(&thread, nullptr);
    EXPECT_TRUE(probe.ran);
}

TEST(Thread, NamesAreCutToThirtyCharacters)
{
    struct Case {
        std::string given;
        std::string stored;
    };
    const std::string thirty(30, 'n');
    // Forty characters are cut to 30, exactly 30 stay whole, and the empty name stays empty.
    const Case cases[] = {{std::string(40, 'a'), std::string(30, 'a')}, {thirty, thirty}, {"", ""}, {"x", "x"}};
    for (const Case &c : cases) {
        Probe probe;
        SDL_Thread thread;
        // The record starts without any zero byte in its name, so a missing terminator would show
        // up as extra characters in the comparison.
        memset(thread.name, 0x7f, sizeof(thread.name));
        ASSERT_NE(SDL_CreateThreadEx(&thread, probe_body, &probe, c.given.c_str()), nullptr);
        SDL_WaitThread(&thread, nullptr);
        EXPECT_EQ(std::string(thread.name), c.stored);
        EXPECT_TRUE(probe.ran);
    }
}

TEST(Thread, ANameTheSystemRefusesStillRuns)
{
    Probe probe;
    SDL_Thread thread;
    // Sixteen characters: longer than the kernel keeps for a thread name.
    ASSERT_NE(SDL_CreateThreadEx(&thread, probe_body, &probe, "ff_aout_opensles"), nullptr);
    SDL_WaitThread(&thread, nullptr);
    EXPECT_TRUE(probe.ran);
    EXPECT_STREQ(thread.name, "ff_aout_opensles");
}

TEST(Thread, DetachedThreadFinishesOnItsOwn)
{
    // Both are static because nothing joins this thread: it may still use them after a failed test
    // has returned.
    static std::atomic<bool> done{false};
    static SDL_Thread thread;
    ASSERT_NE(SDL_CreateThreadEx(
                  &thread, [](void *) { done = true; return 0; }, nullptr, "detached"),
              nullptr);
    SDL_DetachThread(&thread);
    // Polls for up to 6000 × 5 ms, about 30 seconds, and stops as soon as the body has run.
    for (int i = 0; i < 6000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
}

TEST(Thread, PriorityUnderTheDefaultPolicySucceeds)
{
    for (SDL_ThreadPriority p : {SDL_THREAD_PRIORITY_LOW, SDL_THREAD_PRIORITY_NORMAL, SDL_THREAD_PRIORITY_HIGH})
        EXPECT_EQ(SDL_SetThreadPriority(p), 0);
}

// Creation without a record or a body fails as a refused creation does.
TEST(Thread, CreationWithoutRecordOrBodyFails)
{
    Probe probe;
    SDL_Thread thread;
    EXPECT_EQ(SDL_CreateThreadEx(nullptr, probe_body, &probe, "no record"), nullptr);
    EXPECT_EQ(SDL_CreateThreadEx(&thread, nullptr, &probe, "no body"), nullptr);
    EXPECT_FALSE(probe.ran);
}

using ThreadDeathTest = ::testing::Test;

TEST(ThreadDeathTest, NullRecordsAreProgrammingErrors)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    int status = 0;
    // Each statement dies in a child process, so the second check still runs.
    EXPECT_DEATH(SDL_WaitThread(nullptr, &status), vektest::assertion_in("SDL_WaitThread", "thread"));
    EXPECT_DEATH(SDL_DetachThread(nullptr), vektest::assertion_in("SDL_DetachThread", "thread"));
}
