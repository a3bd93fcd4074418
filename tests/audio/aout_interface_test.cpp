// SPDX-License-Identifier: Apache-2.0
// The abstract audio output: wrappers forward to the slots or answer with
// their defaults; the internal create/free helpers; the two audio helpers.
#include <gtest/gtest.h>

#include <string.h>

#include "veksdl/veksdl_aout.h"
#include "veksdl/veksdl_aout_internal.h"
#include "veksdl/veksdl_audio.h"

namespace {

// A stand-in implementation that records what reached its slots.
struct SDL_Aout_Opaque_Probe {
    int opens = 0;
    const SDL_AudioSpec *desired = nullptr;
    SDL_AudioSpec *obtained = nullptr;
    // The -1 starting values are ones the tests never send, so a slot that was not reached cannot
    // pass for one that was.
    int pause_on = -1;
    int flushes = 0;
    float left = -1, right = -1;
    int closes = 0;
    double default_latency = -1;
    float rate = -1;
    float playback_volume = -1;
    int frees = 0;
};

SDL_Aout_Opaque_Probe *probe_of(SDL_Aout *aout)
{
    // Valid only for an object from make_probe, which builds the probe record inside the opaque
    // block; the cast itself checks nothing.
    return reinterpret_cast<SDL_Aout_Opaque_Probe *>(aout->opaque);
}

// Keeps the two pointers rather than copies of the specs, so a test can prove that the very same
// objects arrived. The result 4242 cannot be mistaken for the wrapper's own -1.
int probe_open(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    probe_of(aout)->opens++;
    probe_of(aout)->desired = desired;
    probe_of(aout)->obtained = obtained;
    return 4242;
}
void probe_pause(SDL_Aout *aout, int on) { probe_of(aout)->pause_on = on; }
void probe_flush(SDL_Aout *aout) { probe_of(aout)->flushes++; }
void probe_volume(SDL_Aout *aout, float l, float r)
{
    probe_of(aout)->left = l;
    probe_of(aout)->right = r;
}
void probe_close(SDL_Aout *aout) { probe_of(aout)->closes++; }
double probe_latency(SDL_Aout *) { return 0.125; }
void probe_default_latency(SDL_Aout *aout, double latency) { probe_of(aout)->default_latency = latency; }
void probe_rate(SDL_Aout *aout, float rate) { probe_of(aout)->rate = rate; }
void probe_playback_volume(SDL_Aout *aout, float volume) { probe_of(aout)->playback_volume = volume; }
int probe_callbacks(SDL_Aout *) { return 50; }
int probe_session(SDL_Aout *) { return 77; }

// Lives outside the probe record because the tests read it after the release, when the object and
// its record may no longer be touched.
int g_frees = 0;
void probe_free(SDL_Aout *aout)
{
    ++g_frees;
    SDL_Aout_FreeInternal(aout);
}

// Builds on the zero-filled object from SDL_Aout_CreateInternal: without with_slots the call slots
// simply stay null. The release slot is set in both cases, so both kinds are freed through
// probe_free.
SDL_Aout *make_probe(bool with_slots)
{
    SDL_Aout *aout = SDL_Aout_CreateInternal(sizeof(SDL_Aout_Opaque_Probe));
    // Zeroed memory would read as 0 for the fields that must start at -1, so the record is
    // constructed in place. It has a trivial destructor, so probe_free need not run one.
    new (aout->opaque) SDL_Aout_Opaque_Probe();
    aout->free_l = probe_free;
    if (with_slots) {
        aout->open_audio = probe_open;
        aout->pause_audio = probe_pause;
        aout->flush_audio = probe_flush;
        aout->set_volume = probe_volume;
        aout->close_audio = probe_close;
        aout->func_get_latency_seconds = probe_latency;
        aout->func_set_default_latency_seconds = probe_default_latency;
        aout->func_set_playback_rate = probe_rate;
        aout->func_set_playback_volume = probe_playback_volume;
        aout->func_get_audio_persecond_callbacks = probe_callbacks;
        aout->func_get_audio_session_id = probe_session;
    }
    return aout;
}

}  // namespace

TEST(AoutInternal, CreatesAZeroFilledObjectWithMutexAndPrivateRecord)
{
    SDL_Aout *aout = SDL_Aout_CreateInternal(64);
    ASSERT_NE(aout, nullptr);
    EXPECT_NE(aout->mutex, nullptr);
    ASSERT_NE(aout->opaque, nullptr);
    // As long as the size asked for above, so the comparison covers the whole private record.
    const unsigned char zeros[64] = {0};
    EXPECT_EQ(memcmp(aout->opaque, zeros, sizeof(zeros)), 0);
    EXPECT_EQ(aout->opaque_class, nullptr);
    EXPECT_EQ(aout->minimal_latency_seconds, 0.0);
    EXPECT_EQ(aout->free_l, nullptr);
    EXPECT_EQ(aout->open_audio, nullptr);
    EXPECT_EQ(aout->func_get_audio_session_id, nullptr);
    SDL_Aout_FreeInternal(aout);
    SDL_Aout_FreeInternal(nullptr);
}

TEST(AoutWrappers, ForwardEveryCallToItsSlot)
{
    SDL_Aout *aout = make_probe(true);
    SDL_Aout_Opaque_Probe *probe = probe_of(aout);
    SDL_AudioSpec desired{}, obtained{};

    // The odd return value shows that the wrapper hands back the slot's answer unchanged.
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &desired, &obtained), 4242);
    EXPECT_EQ(probe->desired, &desired);
    EXPECT_EQ(probe->obtained, &obtained);
    // The obtained spec is optional: null is passed on to the slot, unlike a null desired spec,
    // which is refused.
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), 4242);
    EXPECT_EQ(probe->obtained, nullptr);

    // 7 rather than 1 shows that the flag is forwarded as given and not reduced to 0 or 1.
    SDL_AoutPauseAudio(aout, 7);
    EXPECT_EQ(probe->pause_on, 7);
    SDL_AoutFlushAudio(aout);
    EXPECT_EQ(probe->flushes, 1);
    SDL_AoutSetStereoVolume(aout, 0.25f, 0.75f);
    EXPECT_EQ(probe->left, 0.25f);
    EXPECT_EQ(probe->right, 0.75f);
    SDL_AoutCloseAudio(aout);
    EXPECT_EQ(probe->closes, 1);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.125);
    SDL_AoutSetPlaybackRate(aout, 1.5f);
    EXPECT_EQ(probe->rate, 1.5f);
    SDL_AoutSetPlaybackVolume(aout, 0.5f);
    EXPECT_EQ(probe->playback_volume, 0.5f);
    EXPECT_EQ(SDL_AoutGetAudioPerSecondCallBacks(aout), 50);
    EXPECT_EQ(SDL_AoutGetAudioSessionId(aout), 77);

    // The default latency reaches the slot and is stored as well.
    SDL_AoutSetDefaultLatencySeconds(aout, 0.3);
    EXPECT_EQ(probe->default_latency, 0.3);
    EXPECT_EQ(aout->minimal_latency_seconds, 0.3);
    // Once a latency slot is present its answer wins: 0.125 comes back although 0.3 has just been
    // stored.
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.125);

    // The counter is shared by every probe in the process, so it is cleared here to count this
    // release alone.
    g_frees = 0;
    SDL_AoutFreeP(&aout);
    EXPECT_EQ(aout, nullptr);
    EXPECT_EQ(g_frees, 1);
    SDL_AoutFreeP(&aout);  // a second call finds null and does nothing
    EXPECT_EQ(g_frees, 1);
}

TEST(AoutWrappers, OpenRefusesANullSpecWithoutCallingTheSlot)
{
    SDL_Aout *aout = make_probe(true);
    SDL_AudioSpec obtained{};
    EXPECT_EQ(SDL_AoutOpenAudio(aout, nullptr, &obtained), -1);
    // The -1 alone would not show where the refusal happened; the zero count shows that the slot
    // was never entered.
    EXPECT_EQ(probe_of(aout)->opens, 0);
    SDL_AoutFree(aout);
}

TEST(AoutWrappers, EmptySlotsAndNullObjectsGiveTheDefaults)
{
    SDL_Aout *aout = make_probe(false);
    SDL_AudioSpec desired{};
    // Both targets go through the same checks, because a null object must behave like one whose
    // slots are empty.
    for (SDL_Aout *target : {aout, static_cast<SDL_Aout *>(nullptr)}) {
        SCOPED_TRACE(target ? "empty slots" : "null object");
        // The desired spec is valid here, so the -1 comes from the missing slot or object and not
        // from the null spec check.
        EXPECT_EQ(SDL_AoutOpenAudio(target, &desired, nullptr), -1);
        // The calls without a result have nothing to compare; the test is that they return
        // normally.
        SDL_AoutPauseAudio(target, 1);
        SDL_AoutFlushAudio(target);
        SDL_AoutSetStereoVolume(target, 1, 1);
        SDL_AoutCloseAudio(target);
        SDL_AoutSetPlaybackRate(target, 2);
        SDL_AoutSetPlaybackVolume(target, 2);
        EXPECT_EQ(SDL_AoutGetAudioPerSecondCallBacks(target), 30);
        EXPECT_EQ(SDL_AoutGetAudioSessionId(target), 0);
    }
    // Latency is checked outside the loop because the answers part ways: a null object has nowhere
    // to keep a default, while a real one remembers it.
    EXPECT_EQ(SDL_AoutGetLatencySeconds(nullptr), 0.0);
    SDL_AoutSetDefaultLatencySeconds(nullptr, 1.0);

    // Without a latency slot the stored default is the answer, 0.0 before any.
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.0);
    SDL_AoutSetDefaultLatencySeconds(aout, 0.2);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(aout), 0.2);
    SDL_AoutFree(aout);
}

TEST(AoutWrappers, FreeWithoutReleaseSlotFreesTheBlockAlone)
{
    // A bare block: whatever it points at is not the wrapper's to release.
    SDL_Aout *aout = static_cast<SDL_Aout *>(calloc(1, sizeof(SDL_Aout)));
    // calloc leaves free_l null, so there is no release slot to call, and the block has no mutex
    // or private record either.
    SDL_AoutFree(aout);
    SDL_AoutFree(nullptr);
    // Here the handle itself is null, which differs from a valid handle that holds null, as in the
    // second SDL_AoutFreeP call of the forwarding test.
    SDL_Aout **null_handle = nullptr;
    SDL_AoutFreeP(null_handle);
}

TEST(AudioSpec, SilenceAndSizeFollowTheFormat)
{
    // The expected size is channels * samples * bytes per sample, where the bytes are the low byte
    // of the format divided by 8. For 0x0010 with 6 channels and 100 samples that is 6 * 100 * 2 =
    // 1200.
    struct Case {
        SDL_AudioFormat format;
        Uint8 channels;
        Uint16 samples;
        Uint8 silence;
        Uint32 size;
    } cases[] = {
        {AUDIO_S16SYS, 2, 1024, 0x00, 4096},
        {AUDIO_U8, 1, 512, 0x80, 512},
        {0x8008, 1, 512, 0x00, 512},  // low byte 8 but not AUDIO_U8 as a whole
        {0x0010, 6, 100, 0x00, 1200},
        {0x000c, 2, 10, 0x00, 20},  // 12 bits round down to one byte per sample
    };
    for (const Case &c : cases) {
        SDL_AudioSpec spec{};
        spec.format = c.format;
        spec.channels = c.channels;
        spec.samples = c.samples;
        // Neither 0x55 nor 9 is expected by a case, so a field that was left unwritten fails the
        // check.
        spec.silence = 0x55;
        spec.size = 9;
        SDL_CalculateAudioSpec(&spec);
        EXPECT_EQ(spec.silence, c.silence) << std::hex << c.format;
        EXPECT_EQ(spec.size, c.size) << std::hex << c.format;
    }
    SDL_CalculateAudioSpec(nullptr);  // nothing to fill
}

TEST(AudioSpec, MixAudioLeavesTheDestinationAlone)
{
    Uint8 dst[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Uint8 src[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Runs from mute to far above SDL's full volume of 128; the destination must keep its bytes at
    // each of them.
    for (int volume : {0, 64, 128, 1000}) {
        SDL_MixAudio(dst, src, sizeof(dst), volume);
        const Uint8 expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(memcmp(dst, expected, sizeof(dst)), 0);
    }
    // The length is not zero, so this passes only if neither buffer is read or written.
    SDL_MixAudio(nullptr, nullptr, 100, 128);
}
