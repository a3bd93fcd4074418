/* SPDX-License-Identifier: Apache-2.0 */
/* Which output's player callback the calling thread runs, for both
 * OpenHarmony audio outputs: a close called from inside the callback would
 * wait for the thread it runs on, and a free would release the output under
 * the callback. Private to the outputs; each keys its threads by its own
 * private record. */
#ifndef VEKSDL_AOUT_OHOS_CALLBACK_THREAD_INTERNAL_H
#define VEKSDL_AOUT_OHOS_CALLBACK_THREAD_INTERNAL_H

/* Marks the calling thread as running output's player callback for the
 * scope's lifetime (the OpenSL ES feeder for its whole life, the OHAudio
 * write-data thread for one pull). Scopes nest. */
class AoutCallbackThread {
public:
    explicit AoutCallbackThread(const void *output);
    ~AoutCallbackThread();
    AoutCallbackThread(const AoutCallbackThread &) = delete;
    AoutCallbackThread &operator=(const AoutCallbackThread &) = delete;

private:
    const void *previous_;
};

/* True when the calling thread runs output's player callback, and then logs
 * "audio->NAME: refused, called on the output's own callback thread": the
 * close or free called `name` must return at once, changing nothing. */
bool aout_ohos_refuse_on_callback_thread(const void *output, const char *name);

#endif
