/* SPDX-License-Identifier: Apache-2.0 */
// Turns decoded pictures upright when their stream says they are stored
// turned (phone clips) or mirrored: a filter graph of FFmpeg's transpose and flips,
// made for the frames' size and format and made again when they change.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

namespace vekplay {

class Rotator {
public:
    // degrees clockwise: 0, 90, 180 or 270, after a flip left to right
    // when mirrored; not both 0 and unmirrored.
    Rotator(int degrees, bool mirrored, AVRational time_base);
    ~Rotator();
    Rotator(const Rotator &) = delete;
    Rotator &operator=(const Rotator &) = delete;

    // Hands a decoded frame in (its data stays the caller's); false when the
    // graph cannot take it.
    bool push(const AVFrame *frame);
    // The next turned frame into out (unreferenced first); false when none.
    bool pull(AVFrame *out);

private:
    bool configure(const AVFrame *frame);

    const char *chain_;
    AVRational time_base_;
    AVFilterGraph *graph_ = nullptr;
    AVFilterContext *source_ = nullptr;
    AVFilterContext *sink_ = nullptr;
    AVFrame *input_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int format_ = -1;
};

// The filter chain that turns pictures by degrees clockwise, after flipping
// them left to right when mirrored; null for neither.
const char *rotation_chain(int degrees, bool mirrored);

}  // namespace vekplay
