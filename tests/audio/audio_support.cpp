// SPDX-License-Identifier: Apache-2.0
#include "audio/audio_support.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "veksdl/veksdl_aout.h"

namespace audio_test {

// Support code that the audio-output tests share. A test opens an output through HostTest, whose
// feeder thread pulls samples from PcmSource::callback, while CallLog records the calls the host
// layer reports through its hook. Callback and hook can run on other threads, so their records sit
// behind mutexes and atomics, and tests poll them with wait_until. The output has to be gone
// before the source it pulls from, an order that TearDown and renew_source both keep.
bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        // The deadline is checked only after pred has failed, so pred runs at least once even with
        // a zero bound.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool pause_status()
{
    return __atomic_load_n(&AUDIO_PAUSE_STATUS, __ATOMIC_RELAXED);
}

bool close_status()
{
    return __atomic_load_n(&AUDIO_CLOSE_STATUS, __ATOMIC_RELAXED);
}

void set_close_status(bool value)
{
    __atomic_store_n(&AUDIO_CLOSE_STATUS, value, __ATOMIC_RELAXED);
}

SLHostPlayerInfo player_info()
{
    SLHostPlayerInfo info{};
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void; after a failure the
    // caller still gets info and goes on.
    EXPECT_EQ(SLHost_GetPlayerInfo(&info), SL_RESULT_SUCCESS) << "no current host player";
    return info;
}

bool has_player()
{
    SLHostPlayerInfo info{};
    return SLHost_GetPlayerInfo(&info) == SL_RESULT_SUCCESS;
}

SLHostLiveObjects live_objects()
{
    SLHostLiveObjects live{};
    SLHost_GetLiveObjects(&live);
    return live;
}

void PcmSource::callback(void *userdata, Uint8 *stream, int len)
{
    PcmSource *self = static_cast<PcmSource *>(userdata);
    const int index = self->calls_.load();
    {
        std::lock_guard<std::mutex> guard(self->mu_);
        self->pointers_.push_back(stream);
        self->lengths_.push_back(len);
    }
    uint16_t value = self->next_.load();
    // Two bytes per step: 1764 bytes take 882 samples, and an odd last byte is left untouched. The
    // counter wraps from 65535 to 0 and stands still while the constant is in use.
    for (int i = 0; i + 1 < len; i += 2) {
        const int16_t sample = self->use_constant ? self->constant.load() : (int16_t)value++;
        memcpy(stream + i, &sample, 2);
    }
    self->next_.store(value);
    if (self->on_call)
        self->on_call(index);
    // Counted last, so a test that sees calls() reach n knows that the records and on_call of
    // those n calls are complete.
    self->calls_.fetch_add(1);
}

std::vector<Uint8 *> PcmSource::pointers() const
{
    std::lock_guard<std::mutex> guard(mu_);
    return pointers_;
}

std::vector<int> PcmSource::lengths() const
{
    std::lock_guard<std::mutex> guard(mu_);
    return lengths_;
}

void close_then_free_from_callback(PcmSource &source, SDL_Aout *aout)
{
    source.on_call = [aout](int index) {
        if (index == 0)
            SDL_AoutCloseAudio(aout);
        else if (index == 1)
            SDL_AoutFree(aout);
    };
}

std::string refused_on_callback_thread(const std::string &name)
{
    return "audio->" + name + ": refused, called on the output's own callback thread";
}

namespace {

// The host layer may still call a hook it has just been told to drop, from
// the feeder or the audio thread. The log that is listening and the calls
// inside the hook are kept here, so a log going away can wait for them.
std::atomic<CallLog *> g_listening{nullptr};
std::atomic<int> g_hooks_running{0};

}  // namespace

CallLog::CallLog()
{
    // Published before the hook is installed, so the first call already finds its log. There is
    // one slot, so only one CallLog may live at a time.
    g_listening = this;
    SLHost_SetCallHook(hook, nullptr);
}

CallLog::~CallLog()
{
    // The order matters: once the pointer is null, a late hook finds no log, and the loop waits
    // out the hooks that may have loaded it earlier. Destroying the log from inside its own action
    // would therefore wait for ever.
    SLHost_SetCallHook(nullptr, nullptr);
    g_listening = nullptr;
    while (g_hooks_running.load() != 0)
        std::this_thread::yield();
}

void CallLog::hook(SLHostCall call, SLuint32 value, void *)
{
    // Raised before the pointer is read; the other way round, the destructor could see zero while
    // this call already holds the log.
    g_hooks_running.fetch_add(1);
    if (CallLog *self = g_listening.load()) {
        {
            // Released before action runs, because action may make host calls that re-enter this
            // hook, or read events(), and the mutex is not recursive.
            std::lock_guard<std::mutex> guard(self->mu_);
            self->events_.push_back(Event{call, value});
        }
        if (self->action)
            self->action(call, value);
    }
    g_hooks_running.fetch_sub(1);
}

void CallLog::mark(SLuint32 value)
{
    std::lock_guard<std::mutex> guard(mu_);
    events_.push_back(Event{SLHOST_CALL_COUNT, value});
}

std::vector<CallLog::Event> CallLog::events() const
{
    std::lock_guard<std::mutex> guard(mu_);
    return events_;
}

int CallLog::count(SLHostCall call) const
{
    int n = 0;
    for (const Event &e : events())
        n += e.call == call;
    return n;
}

int CallLog::count(SLHostCall call, SLuint32 value) const
{
    int n = 0;
    for (const Event &e : events())
        n += e.call == call && e.value == value;
    return n;
}

int CallLog::find(SLHostCall call, int from, long value) const
{
    const std::vector<Event> all = events();
    // A negative from starts at 0 and a negative value matches any value. With a mark at index 4
    // and a clear at 5, searching for the clear from 4 gives 5.
    for (int i = from < 0 ? 0 : from; i < (int)all.size(); ++i)
        if (all[i].call == call && (value < 0 || all[i].value == (SLuint32)value))
            return i;
    return -1;
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> guard(mu_);
    events_.clear();
}

SDL_AudioSpec make_spec(int freq, Uint8 channels, SDL_AudioFormat format, PcmSource *source)
{
    SDL_AudioSpec spec{};
    spec.freq = freq;
    spec.format = format;
    spec.channels = channels;
    spec.samples = 1024;
    spec.callback = PcmSource::callback;
    // The callback dereferences this without a check, so a spec made with the default null source
    // must not be played.
    spec.userdata = source;
    return spec;
}

void HostTest::SetUp()
{
    SLHost_Reset();
    SLHost_SetManualClock(manual_ ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE);
}

void HostTest::TearDown()
{
    free_output();
    source_.reset();
    SLHost_Reset();
    if (!wav_path_.empty())
        unlink(wav_path_.c_str());
    const SLHostLiveObjects live = live_objects();
    EXPECT_EQ(live.players, 0u);
    EXPECT_EQ(live.engines, 0u);
    EXPECT_EQ(live.outputMixes, 0u);
}

PcmSource &HostTest::renew_source()
{
    // The open output keeps the old source's address from its spec, so it must be closed before
    // that source dies, and opened again to play from the new one.
    if (output_ && output_->opaque->audio_tid)
        SDL_AoutCloseAudio(output_.get());
    source_ = std::make_unique<PcmSource>();
    return *source_;
}

SDL_Aout *HostTest::create_output()
{
    // Freed first, so that the old and the new output never exist together.
    free_output();
    output_.reset(SDL_AoutOhos_CreateForOpenSLES());
    EXPECT_NE(output_, nullptr);
    return output_.get();
}

SDL_Aout *HostTest::open_output(int freq, Uint8 channels)
{
    SDL_Aout *aout = create_output();
    if (!aout)
        return nullptr;
    const SDL_AudioSpec spec = make_spec(freq, channels, AUDIO_S16SYS, &source());
    EXPECT_GT(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
    return aout;
}

void HostTest::resume_and_fill(int expected_calls)
{
    SDL_AoutPauseAudio(output(), 0);
    // Both conditions are needed: the callback counts itself before its buffer is enqueued, so the
    // count alone can be reached with the queue one short of 255.
    ASSERT_TRUE(wait_until([&] { return source().calls() >= expected_calls && player_info().queueCount == 255; }))
        << "calls " << source().calls() << ", queued " << player_info().queueCount;
}

std::string HostTest::wav_path()
{
    if (wav_path_.empty()) {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterised tests contain slashes, which would read as directories: suite
        // "A/Feeder" with test "Plays/0" becomes "A_Feeder_Plays_0".
        for (char &c : name)
            if (c == '/')
                c = '_';
        wav_path_ = ::testing::TempDir() + "vek_" + name + "_" + std::to_string(getpid()) + ".wav";
    }
    return wav_path_;
}

namespace {

uint32_t le32(const unsigned char *p)
{
    // Each byte is widened before its shift, as a top byte of 0x80 or more would overflow a signed
    // int. Bytes 44 AC 00 00 give 44100.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t le16(const unsigned char *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

}  // namespace

Wav read_wav(const std::string &path)
{
    Wav wav;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wav.file_size = bytes.size();
    // Accepts only the plain 44-byte header layout that the WAV sink writes. A missing file reads
    // as empty and also returns here, with valid still false.
    if (bytes.size() < 44 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0 ||
        memcmp(bytes.data() + 12, "fmt ", 4) != 0 || memcmp(bytes.data() + 36, "data", 4) != 0)
        return wav;
    const unsigned char *h = bytes.data();
    wav.riff_size = le32(h + 4);
    wav.format_tag = le16(h + 20);
    wav.channels = le16(h + 22);
    wav.sample_rate = le32(h + 24);
    wav.byte_rate = le32(h + 28);
    wav.block_align = le16(h + 32);
    wav.bits = le16(h + 34);
    wav.data_size = le32(h + 40);
    // Held to what the file really contains: a header claiming 1000 bytes in a 244-byte file
    // yields 200 bytes, or 100 samples. The size check above keeps the subtraction from wrapping.
    const size_t data_bytes = std::min<size_t>(wav.data_size, bytes.size() - 44);
    wav.samples.resize(data_bytes / 2);
    memcpy(wav.samples.data(), h + 44, wav.samples.size() * 2);
    wav.valid = true;
    return wav;
}

}  // namespace audio_test
