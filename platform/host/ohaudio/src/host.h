/* SPDX-License-Identifier: Apache-2.0 */
// Internals of the host OHAudio stand-in shared by its source files.
#pragma once

#include <ohaudio_host/control.h>

#include <memory>
#include <string>

namespace ohhost {

struct PcmFormat {
    int32_t rate;
    int32_t channels;
    int32_t bits;
};

// One renderer's destination: opened when the renderer is generated,
// written and closed on its thread or while it is released, never two at
// once. write gets PCM after the volume, in play order.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const void *pcm, size_t bytes) = 0;
};

// The sink chosen for renderers generated now; null when it does not open.
std::unique_ptr<Sink> open_current_sink(const PcmFormat &format);
void choose_null_sink();
void choose_wav_sink(const char *path);
void choose_alsa_sink(const char *device, const char *fallback_wav);

}  // namespace ohhost
