// The logging bridge and the host system log behind it.
#include <gtest/gtest.h>

#include <hilog/log.h>
#include <hilog_host/capture.h>

#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "veksdl/veksdl_error.h"
#include "veksdl/veksdl_stdinc.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

// Checks the log functions from the global switch down to the record that reaches the system log.
// A message passes the switch, is formatted and cut to length, gets its level mapped, and is then
// handed on as finished text; LogCapture collects the result for comparison. The switch is shared
// by the whole process, so a test that needs it off sets it after creating its capture. The last
// tests skip the bridge and call the host log directly, starting, stopping and clearing its
// capture themselves.
TEST(LogSwitch, IsAOneByteBoolFalseAtLoad)
{
    EXPECT_EQ(sizeof(OHOS_LOG_ON), 1u);
    EXPECT_FALSE(OHOS_LOG_ON);
}

TEST(LogSwitch, OffLetsNothingThroughForAnyLevelOrFunction)
{
    LogCapture capture;
    set_log_switch(false);
    // The range runs past the named levels, so an unknown level must not slip by the switch
    // either.
    for (vekplayerLogLevel level = 0; level <= 6; ++level) {
        __ohos_log_print(level, "t", "plain %d", (int)level);
        __ohos_log_print_debug(level, "t", "f.c", 1, "debug %d", (int)level);
    }
    EXPECT_EQ(capture.records().size(), 0u);
}

TEST(LogSwitch, IsTestedBeforeTheArgumentsAreFormatted)
{
    LogCapture capture;
    set_log_switch(false);
    // Formatting this argument would read through an invalid pointer.
    __ohos_log_print(VL_FATAL, "t", "%s", reinterpret_cast<const char *>(16));
    // The test passes by not crashing: address 16 is not readable, so any attempt to expand %s
    // before testing the switch would end the process.
    __ohos_log_print_debug(VL_FATAL, "t", "f", 1, "%s", reinterpret_cast<const char *>(16));
    EXPECT_EQ(capture.records().size(), 0u);
}

TEST(LogSwitch, OnlyTheLowBitCounts)
{
    LogCapture capture;
    // A bool assignment can only store 0 or 1, so other values are written through the raw byte. 2
    // is binary 10, low bit clear, and counts as off; 3 is binary 11 and counts as on.
    unsigned char *raw = reinterpret_cast<unsigned char *>(&OHOS_LOG_ON);
    __atomic_store_n(raw, (unsigned char)2, __ATOMIC_RELAXED);
    __ohos_log_print(VL_FATAL, "t", "even");
    __atomic_store_n(raw, (unsigned char)3, __ATOMIC_RELAXED);
    __ohos_log_print(VL_FATAL, "t", "odd");
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"odd"});
}

TEST(LogBridge, MapsLevelsAndPassesTypeDomainAndTag)
{
    struct Case {
        vekplayerLogLevel level;
        int expected;
    };
    // The last three values match no named level and fall back to LOG_INFO, including the largest
    // 32-bit one, which would be -1 if read as signed.
    const Case cases[] = {{VL_INFO, LOG_INFO},   {VL_DEBUG, LOG_DEBUG}, {VL_WARN, LOG_WARN},
                          {VL_ERROR, LOG_ERROR}, {VL_FATAL, LOG_FATAL}, {5, LOG_INFO},
                          {100, LOG_INFO},       {0xFFFFFFFFu, LOG_INFO}};
    for (const Case &c : cases) {
        // A fresh capture for each case keeps the record count at exactly two, one from each
        // function.
        LogCapture capture;
        __ohos_log_print(c.level, "my-tag", "m");
        __ohos_log_print_debug(c.level, "my-tag", "f", 2, "m");
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 2u) << "level " << c.level;
        for (const auto &r : records) {
            EXPECT_EQ(r.level, c.expected) << "level " << c.level;
            EXPECT_EQ(r.type, LOG_APP);
            EXPECT_EQ(r.domain, 0u);
            EXPECT_EQ(r.tag, "my-tag");
        }
    }
}

TEST(LogBridge, CutsLongMessagesAt4095Bytes)
{
    LogCapture capture;
    const std::string text(5000, 'x');
    __ohos_log_print(VL_FATAL, "t", "%s", text.c_str());
    __ohos_log_print_debug(VL_FATAL, "t", "f", 1, "%s", text.c_str());
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(4095, 'x'));
    // The limit applies to the message alone; the file and line prefix comes on top, making 4 +
    // 4095 = 4099 bytes here.
    EXPECT_EQ(texts[1], "f:1 " + std::string(4095, 'x'));
}

TEST(LogBridge, ExpandedTextIsNeverUsedAsAFormat)
{
    LogCapture capture;
    // After expansion the text itself holds conversions. Used as a format again, it would fetch
    // arguments that were never passed, and %n would write through one of them.
    __ohos_log_print(VL_FATAL, "t", "open %s", "movie%s%d%{private}s%n.mp4");
    // The file name carries a conversion too, since it is also joined into the text.
    __ohos_log_print_debug(VL_FATAL, "t", "a%s.c", 3, "%s", "100%d");
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "open movie%s%d%{private}s%n.mp4");
    EXPECT_EQ(texts[1], "a%s.c:3 100%d");
}

TEST(LogBridge, DebugFormPutsFileAndLineFirst)
{
    LogCapture capture;
    __ohos_log_print_debug(VL_WARN, "t", "a", 7, "x");
    __ohos_log_print(VL_FATAL, "t", "trailing newline stays\n");
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"a:7 x", "trailing newline stays\n"}));
}

// A missing tag, format or file leaves nothing printable: the message is
// dropped, and the calls after it still get through.
TEST(LogBridge, NullTextsDropTheMessage)
{
    LogCapture capture;
    // Being volatile, the pointer's value is unknown to the compiler, which therefore cannot warn
    // about or optimise on a constant null.
    const char *volatile none = nullptr;
    // The null formats are the point here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    __ohos_log_print(VL_FATAL, none, "no tag");
    __ohos_log_print(VL_FATAL, "t", none);
    __ohos_log_print_debug(VL_FATAL, none, "f", 1, "no tag");
    __ohos_log_print_debug(VL_FATAL, "t", none, 1, "no file");
    __ohos_log_print_debug(VL_FATAL, "t", "f", 1, none);
#pragma GCC diagnostic pop
    __ohos_log_print(VL_FATAL, "t", "after");
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"after"});
}

TEST(LogBridge, LogsFromManyThreadsWhileTheSwitchFlips)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                __ohos_log_print(VL_FATAL, "t", "thread %d line %d", t, i);
        });
    std::thread toggler([] {
        for (int i = 0; i < 200; ++i)
            set_log_switch(i % 2 == 0);
        // The loop's last turn, i = 199, switches logging off, so it is put back on here.
        set_log_switch(true);
    });
    for (auto &th : threads)
        th.join();
    toggler.join();
    // How many lines get through depends on timing, so the count is left open. Each line that did
    // arrive must start at position 0 with the expected words, which rules out torn or mixed text.
    for (const auto &text : capture.texts())
        EXPECT_EQ(text.rfind("thread ", 0), 0u) << text;
}

TEST(Utilities, ErrorTextAndEnvironmentAreAlwaysNull)
{
    EXPECT_EQ(SDL_GetError(), nullptr);
    // Sets a variable that certainly exists, so the null below cannot come from a missing name.
    setenv("VEK_TEST_VARIABLE", "set", 1);
    EXPECT_EQ(SDL_getenv("VEK_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(SDL_getenv("PATH"), nullptr);
    EXPECT_EQ(SDL_getenv(nullptr), nullptr);
}

// The host system log itself: privacy markers and capture control.
TEST(HostSystemLog, ShowsPublicArgumentsAndMasksTheRest)
{
    HilogHost_SetStderrEnabled(0);
    HilogHost_StartCapture();
    // An argument without a marker is masked just like one marked private, so the plain %d hides
    // 7. The width in 5.2f pads 3.14 to five characters, which gives the two spaces before it in
    // the expected text.
    OH_LOG_Print(LOG_APP, LOG_WARN, 0x1234, "tag", "%{public}s=%{public}d %{private}s %d %{public}5.2f%% %{public}x",
                 "name", 42, "secret", 7, 3.14159, 255u);
    // The star takes its width from the arguments: 4 is used up as the width and 9 is printed as "
    // 9".
    OH_LOG_Print(LOG_APP, LOG_INFO, 1, "tag", "%{public}*d|%{public}-4s|%{public}lld|%{public}zu", 4, 9, "ab",
                 (long long)-5, (size_t)12);
    HilogHost_StopCapture();
    OH_LOG_Print(LOG_APP, LOG_INFO, 1, "tag", "after the capture stopped");
    // Restored before the assertions, as a failing ASSERT leaves the test at once and would keep
    // stderr output off for later tests.
    HilogHost_SetStderrEnabled(1);

    ASSERT_EQ(HilogHost_CaptureCount(), 2u);
    HilogHostRecord r;
    ASSERT_EQ(HilogHost_CaptureGet(0, &r), 0);
    EXPECT_STREQ(r.text, "name=42 <private> <private>  3.14% ff");
    EXPECT_EQ(r.level, LOG_WARN);
    EXPECT_EQ(r.domain, 0x1234u);
    EXPECT_STREQ(r.tag, "tag");
    ASSERT_EQ(HilogHost_CaptureGet(1, &r), 0);
    EXPECT_STREQ(r.text, "   9|ab  |-5|12");
    // Index 2 is one past the end; the message logged after the stop was not recorded.
    EXPECT_EQ(HilogHost_CaptureGet(2, &r), -1);
    HilogHost_ClearCapture();
    EXPECT_EQ(HilogHost_CaptureCount(), 0u);
}

// Every argument kind, private then public: a mask takes its argument's
// place, so the arguments after it still line up.
TEST(HostSystemLog, MasksOrFormatsEveryArgumentKind)
{
    int written = 0;
    HilogHost_SetStderrEnabled(0);
    HilogHost_StartCapture();
    // The closing public %d is the check on alignment: it prints 7 only if all ten arguments
    // before it were consumed at their right sizes, masked or not.
    OH_LOG_Print(LOG_APP, LOG_INFO, 1, "tag", "%lld %ld %hd %c %Lf %e %s %s %p %n|%{public}d", 1LL << 40, -3L, 65537,
                 'A', 2.5L, 1500.0, "txt", static_cast<const char *>(nullptr), static_cast<void *>(&written), &written,
                 7);
    OH_LOG_Print(LOG_APP, LOG_INFO, 1, "tag",
                 "%{public}lld %{public}ld %{public}hd %{public}c %{public}.1Lf %{public}.2e %{public}s %{public}s "
                 "%{public}p %{public}n|%{public}d",
                 1LL << 40, -3L, 65537, 'A', 2.5L, 1500.0, "txt", static_cast<const char *>(nullptr),
                 reinterpret_cast<void *>(0x10), &written, 7);
    HilogHost_StopCapture();
    HilogHost_SetStderrEnabled(1);

    ASSERT_EQ(HilogHost_CaptureCount(), 2u);
    HilogHostRecord r;
    ASSERT_EQ(HilogHost_CaptureGet(0, &r), 0);
    EXPECT_STREQ(r.text, "<private> <private> <private> <private> <private> <private> <private> <private> <private> |7");
    ASSERT_EQ(HilogHost_CaptureGet(1, &r), 0);
    // 65537 is 65536 + 1, so %hd keeps just 1. A null string prints as (null).
    EXPECT_STREQ(r.text, "1099511627776 -3 1 A 2.5 1.50e+03 txt (null) 0x10 |7");
    // %n uses up its pointer but prints nothing and stores nothing, in either form.
    EXPECT_EQ(written, 0);
    HilogHost_ClearCapture();
}
