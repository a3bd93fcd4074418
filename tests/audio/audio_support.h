/* SPDX-License-Identifier: Apache-2.0 */
// Helpers for the audio-output tests: a host layer put back to its defaults
// around each test, a PCM source for the player's callback, polling with a
// generous bound, and a WAV reader.
#pragma once

#include <gtest/gtest.h>
#include <slhost/control.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles_internal.h"
#include "veksdl/veksdl_aout.h"

namespace audio_test {

// Waits for pred, polling; false only if it stays false for `bound`, which is
// generous on purpose: it is a hang detector, not a timing check.
bool wait_until(const std::function<bool()> &pred,
                std::chrono::milliseconds bound = std::chrono::milliseconds(20000));

bool pause_status();
bool close_status();
void set_close_status(bool value);

// The current host player's state; fails the test when there is none.
SLHostPlayerInfo player_info();
bool has_player();
SLHostLiveObjects live_objects();

// The player's pull callback: fills each buffer with a running counter of
// 16-bit samples (value = sample index, wrapping), or a constant when set,
// and records every call. on_call runs inside the callback (call index from 0).
class PcmSource {
public:
    static void callback(void *userdata, Uint8 *stream, int len);

    std::function<void(int index)> on_call;
    std::atomic<int16_t> constant{0};
    std::atomic<bool> use_constant{false};

    int calls() const { return calls_.load(); }
    std::vector<Uint8 *> pointers() const;
    std::vector<int> lengths() const;
    // The next counter value the source will write.
    uint16_t next_value() const { return next_.load(); }

private:
    std::atomic<int> calls_{0};
    std::atomic<uint16_t> next_{0};
    mutable std::mutex mu_;
    std::vector<Uint8 *> pointers_;
    std::vector<int> lengths_;
};

// Has the player's callback close aout at its first call and free it at
// its second, both on the thread the output runs its callback on.
void close_then_free_from_callback(PcmSource &source, SDL_Aout *aout);
// The line an output logs for a close or free (its log name) refused there.
std::string refused_on_callback_thread(const std::string &name);

// Records every call the host layer sees (through its call hook) while it
// lives, with marks the test adds; `action` runs inside the hook.
class CallLog {
public:
    struct Event {
        SLHostCall call;  // SLHOST_CALL_COUNT for a mark
        SLuint32 value;
    };
    CallLog();
    ~CallLog();
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;

    void mark(SLuint32 value);
    std::vector<Event> events() const;
    int count(SLHostCall call) const;
    int count(SLHostCall call, SLuint32 value) const;
    // Index of the first event at or after from matching call (and value when
    // given), or -1.
    int find(SLHostCall call, int from = 0, long value = -1) const;
    void clear();

    std::function<void(SLHostCall call, SLuint32 value)> action;

private:
    static void hook(SLHostCall call, SLuint32 value, void *user);
    mutable std::mutex mu_;
    std::vector<Event> events_;
};

SDL_AudioSpec make_spec(int freq, Uint8 channels, SDL_AudioFormat format = AUDIO_S16SYS,
                        PcmSource *source = nullptr);

struct AoutFree {
    void operator()(SDL_Aout *aout) const { SDL_AoutFree(aout); }
};
using Aout = std::unique_ptr<SDL_Aout, AoutFree>;

// Resets the host layer around a test; `manual` selects the manual clock.
// The fixture owns the output under test and the PCM source it plays from,
// and frees the output in TearDown before the source, so a failed ASSERT
// never leaves the feeder pulling from a dead source.
class HostTest : public ::testing::Test {
protected:
    explicit HostTest(bool manual = true) : manual_(manual) {}
    void SetUp() override;
    void TearDown() override;

    // The source of every open the fixture makes.
    PcmSource &source() { return *source_; }
    // A fresh source in place of the old one, after closing the output if
    // its feeder still pulls from the old one.
    PcmSource &renew_source();

    // A new output in place of the fixture's last one (freed first); fails
    // the test when creation fails.
    SDL_Aout *create_output();
    // create_output, then opens it with source(); fails the test on error.
    SDL_Aout *open_output(int freq = 44100, Uint8 channels = 2);
    SDL_Aout *output() const { return output_.get(); }
    // Frees the output now, for tests that look at what its release left.
    void free_output() { output_.reset(); }
    // Resumes and waits until the queue is full (manual clock).
    void resume_and_fill(int expected_calls = OPENSLES_BUFFERS);

    // Temporary WAV path for this test; removed afterwards.
    std::string wav_path();

private:
    bool manual_;
    std::string wav_path_;
    std::unique_ptr<PcmSource> source_ = std::make_unique<PcmSource>();
    Aout output_;
};

struct Wav {
    bool valid = false;
    uint32_t riff_size = 0;
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    uint32_t data_size = 0;
    uint64_t file_size = 0;
    std::vector<int16_t> samples;
};
Wav read_wav(const std::string &path);

}  // namespace audio_test
