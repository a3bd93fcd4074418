/* SPDX-License-Identifier: Apache-2.0 */
/* A tone through the library's audio output.
 *
 * The output pulls PCM from tone_fill on a thread of its own; a conductor
 * thread, made with the library's thread functions, changes the pitch twice
 * a second under the library's mutex, which the callback takes too.
 *
 * On the host the stand-in OpenSL ES library discards the sound unless told
 * where to put it: SLHOST_SINK=wav:tone.wav ./tone writes it to a file. */
#include <math.h>
#include <stdio.h>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/veksdl_thread.h"
#include "veksdl/veksdl_timer.h"
#include "veksdl/veksdl_version.h"

enum { kRate = 48000, kChannels = 2, kNotes = 6 };
static const double kTwoPi = 6.283185307179586;

typedef struct Tone {
    SDL_mutex *mutex; /* guards hz and phase */
    double hz;
    double phase; /* radians */
} Tone;

/* Runs on the output's thread: len bytes of 16-bit stereo. */
static void tone_fill(void *userdata, Uint8 *stream, int len)
{
    Tone *tone = userdata;
    int16_t *out = (int16_t *)stream;
    SDL_LockMutex(tone->mutex);
    for (int i = 0; i < len / (int)(sizeof(int16_t) * kChannels); i++) {
        int16_t sample = (int16_t)(8000.0 * sin(tone->phase));
        out[2 * i] = out[2 * i + 1] = sample;
        tone->phase = fmod(tone->phase + kTwoPi * tone->hz / kRate, kTwoPi);
    }
    SDL_UnlockMutex(tone->mutex);
}

/* Walks up a major triad and back: one note every 500 ms. */
static int conduct(void *data)
{
    static const double notes[kNotes] = {440.0, 554.37, 659.25, 880.0, 659.25, 554.37};
    Tone *tone = data;
    for (int i = 0; i < kNotes; i++) {
        SDL_LockMutex(tone->mutex);
        tone->hz = notes[i];
        SDL_UnlockMutex(tone->mutex);
        SDL_Delay(500);
    }
    return 0;
}

int main(void)
{
    Tone tone = {SDL_CreateMutex(), 440.0, 0.0};
    SDL_Aout *aout = SDL_AoutOhos_CreateForOpenSLES();
    if (!tone.mutex || !aout) {
        fprintf(stderr, "tone: no mutex or no audio output\n");
        return 1;
    }
    SDL_AudioSpec want = {.freq = kRate, .format = AUDIO_S16SYS, .channels = kChannels,
                          .callback = tone_fill, .userdata = &tone};
    SDL_AudioSpec got;
    int capacity = SDL_AoutOpenAudio(aout, &want, &got); /* bytes, or -1 */
    if (capacity < 0) {
        fprintf(stderr, "tone: the audio output did not open\n");
        SDL_AoutFree(aout);
        SDL_DestroyMutex(tone.mutex);
        return 1;
    }
    printf("veksdl %s: %d Hz, %d channels, %d bytes of buffers\n", VEKSDL_VERSION_STRING,
           got.freq, got.channels, capacity);

    SDL_AoutPauseAudio(aout, 0); /* the output opens paused */
    SDL_Thread conductor;
    int status = 1;
    if (SDL_CreateThreadEx(&conductor, conduct, &tone, "conductor"))
        SDL_WaitThread(&conductor, &status);

    SDL_AoutFree(aout); /* closes the output first: no callback runs after it */
    SDL_DestroyMutex(tone.mutex);
    return status;
}
