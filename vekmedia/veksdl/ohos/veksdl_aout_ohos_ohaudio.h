/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Audio output on OHAudio (libohaudio.so, API level 10 and later), loaded
 * at run time: on a device without it the factory returns null and the
 * OpenSL ES output serves instead. The player's pull callback is called
 * from the renderer's own write-data thread, never under a lock the
 * controls take. This output keeps its own state: it neither reads nor
 * writes AUDIO_PAUSE_STATUS or AUDIO_CLOSE_STATUS, and it may be open
 * beside an OpenSL ES output in the same process. */
#ifndef VEKSDL_AOUT_OHOS_OHAUDIO_H
#define VEKSDL_AOUT_OHOS_OHAUDIO_H

#include <stdbool.h>

#include "veksdl/veksdl_aout.h"

#ifdef __cplusplus
extern "C" {
#endif

/** What an OHAudio output is doing, as SDL_AoutOhos_GetOHAudioStatus tells. */
typedef enum SDL_AoutOhosStatus {
    /** Not open (never opened, closed, or a failed open). */
    SDL_AOUT_OHOS_CLOSED = 0,
    /** Open and paused by the player (an output opens paused). */
    SDL_AOUT_OHOS_PAUSED = 1,
    /** Playing: the player's callback is being pulled. */
    SDL_AOUT_OHOS_PLAYING = 2,
    /** The system paused or stopped the stream (a call came in, another
     * application took the audio focus); nothing is pulled until the player
     * resumes with SDL_AoutPauseAudio(aout, 0). */
    SDL_AOUT_OHOS_INTERRUPTED = 3,
    /** The output device went away (headphones unplugged): paused as phone
     * players do, until the player resumes. */
    SDL_AOUT_OHOS_DEVICE_LOST = 4,
    /** The stream reported an error and was stopped; nothing plays until the
     * player closes the output (and opens it again, if it likes). */
    SDL_AOUT_OHOS_ERROR = 5
} SDL_AoutOhosStatus;

/** A new, unopened OHAudio output owned by the caller (release with
 * SDL_AoutFree); null when libohaudio.so or one of the API 10 entry points
 * it needs is missing, or on a failed allocation (logged). Any thread.
 * Through the slots of veksdl_aout.h it takes what the OpenSL ES output
 * takes (AUDIO_S16SYS, 1 or 2 channels, 8000 to 48000 Hz, a callback) and
 * opens paused. SDL_AoutOpenAudio returns the bytes of one write-data
 * request (the renderer's frame size in callback), also put in obtained's
 * size; the latency is what the device has not yet played, from its
 * timestamps. Close waits for a callback call under way (the callback
 * may use the output's other functions meanwhile, but must not wait for
 * the close) and no call follows once it returns; a close or free called
 * from the callback itself is refused (logged) and changes nothing. Once
 * a control has returned, the status tells what the renderer does: playing
 * exactly while it runs, also where the device refuses a pause or a start
 * or an event overtakes a resume. */
SDL_Aout *SDL_AoutOhos_CreateForOHAudio(void);
/** True when aout was made by SDL_AoutOhos_CreateForOHAudio (by its class
 * tag's address); false for null. Any thread. */
bool SDL_AoutOhos_IsObjectOfOHAudio(SDL_Aout *aout);
/** Asks for the low-latency mode (AUDIOSTREAM_LATENCY_MODE_FAST) at the
 * next open; a device that refuses it gets a normal stream. Off after
 * creation. No effect on an output of another kind or null. */
void SDL_AoutOhos_SetOHAudioLowLatency(SDL_Aout *aout, bool on);
/** True while the open stream runs in the low-latency mode; false otherwise,
 * for another kind of output and for null. */
bool SDL_AoutOhos_IsOHAudioLowLatency(SDL_Aout *aout);
/** The output's status (table above); SDL_AOUT_OHOS_CLOSED for another kind
 * of output and for null. Any thread, never blocks. */
SDL_AoutOhosStatus SDL_AoutOhos_GetOHAudioStatus(SDL_Aout *aout);

#ifdef __cplusplus
}
#endif

#endif
