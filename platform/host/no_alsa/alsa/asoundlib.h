// SPDX-License-Identifier: Apache-2.0
// alsa-lib as a machine without sound devices sees it: no PCM device opens.
// The device build of the stand-ins has no ALSA (the device plays through
// its own audio service); their ALSA sinks compile against this and take
// the path of a device that does not open (the WAV fallback, or a failed
// realize), which is the path their tests check.
#ifndef VEK_NO_ALSA_ASOUNDLIB_H
#define VEK_NO_ALSA_ASOUNDLIB_H

#include <errno.h>
#include <string.h>
#include <sys/types.h>

typedef struct vek_no_pcm snd_pcm_t;
typedef struct vek_no_sw_params snd_pcm_sw_params_t;
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;
typedef enum { SND_PCM_FORMAT_U8 = 1, SND_PCM_FORMAT_S16_LE = 2 } snd_pcm_format_t;
typedef enum { SND_PCM_STREAM_PLAYBACK = 0 } snd_pcm_stream_t;
typedef enum { SND_PCM_ACCESS_RW_INTERLEAVED = 3 } snd_pcm_access_t;
typedef void (*snd_lib_error_handler_t)(const char *, int, const char *, int, const char *, ...);

static inline int snd_lib_error_set_handler(snd_lib_error_handler_t) { return 0; }
static inline int snd_pcm_open(snd_pcm_t **pcm, const char *, snd_pcm_stream_t, int)
{
    *pcm = nullptr;
    return -ENODEV;
}
static inline const char *snd_strerror(int err) { return strerror(-err); }
// Nothing below is reached: there is never an open device.
static inline int snd_pcm_close(snd_pcm_t *) { return 0; }
static inline int snd_pcm_drop(snd_pcm_t *) { return 0; }
static inline int snd_pcm_set_params(snd_pcm_t *, snd_pcm_format_t, snd_pcm_access_t, unsigned, unsigned, int,
                                     unsigned)
{
    return -ENODEV;
}
#define snd_pcm_sw_params_alloca(ptr) (*(ptr) = nullptr)
static inline int snd_pcm_sw_params_current(snd_pcm_t *, snd_pcm_sw_params_t *) { return -ENODEV; }
static inline int snd_pcm_sw_params_set_start_threshold(snd_pcm_t *, snd_pcm_sw_params_t *, snd_pcm_uframes_t)
{
    return -ENODEV;
}
static inline int snd_pcm_sw_params(snd_pcm_t *, snd_pcm_sw_params_t *) { return -ENODEV; }
static inline snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *, const void *, snd_pcm_uframes_t) { return -ENODEV; }
static inline snd_pcm_sframes_t snd_pcm_recover(snd_pcm_t *, int err, int) { return err; }

#endif
