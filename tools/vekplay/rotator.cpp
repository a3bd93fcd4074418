// SPDX-License-Identifier: Apache-2.0
#include "rotator.h"

#include <stdio.h>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace vekplay {

// Maps a clockwise turn and an optional mirroring to an FFmpeg filter chain, and runs decoded
// frames through a graph built around it. The constructor picks the chain once; push builds the
// graph on the first frame and again when the size or pixel format changes. A push only feeds the
// graph, so the caller pulls afterwards until pull returns false. Nothing here locks, so push and
// pull belong on one thread.
const char *rotation_chain(int degrees, bool mirrored)
{
    if (mirrored) {
        switch (degrees) {
        case 0:
            return "hflip";
        case 90:
            return "hflip,transpose=clock";
        case 180:
            // vflip alone hands out its input with the rows counted
            // backwards (a negative line size), which pictures refuse.
            return "vflip,copy";
        case 270:
            return "hflip,transpose=cclock";
        default:
            return nullptr;
        }
    }
    switch (degrees) {
    case 90:
        return "transpose=clock";
    case 180:
        return "hflip,vflip";
    case 270:
        return "transpose=cclock";
    default:
        return nullptr;
    }
}

Rotator::Rotator(int degrees, bool mirrored, AVRational time_base)
    : chain_(rotation_chain(degrees, mirrored)), time_base_(time_base)
{
}

Rotator::~Rotator()
{
    avfilter_graph_free(&graph_);
    av_frame_free(&input_);
}

bool Rotator::configure(const AVFrame *frame)
{
    // A failed build leaves graph_ null, so the next frame tries again even when its size and
    // format are the same.
    if (graph_ && frame->width == width_ && frame->height == height_ && frame->format == format_)
        return true;
    avfilter_graph_free(&graph_);
    // Both contexts were freed with the old graph. Clearing them makes pull return false if no new
    // sink gets made.
    source_ = sink_ = nullptr;
    graph_ = avfilter_graph_alloc();
    if (!graph_ || !chain_)
        return false;
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    char args[256];
    // For a 1920x1080 yuv420p frame this gives
    // "video_size=1920x1080:pix_fmt=0:time_base=1/90000:pixel_aspect=1/1" when the time base is
    // 1/90000. Using the stream's time base keeps timestamps in the stream's units.
    snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
             frame->height, frame->format, time_base_.num, time_base_.den, sar.num, sar.den);
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    int ret = outputs && inputs ? 0 : AVERROR(ENOMEM);
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_);
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           graph_);
    if (ret >= 0) {
        // The lists are named from outside the chain: the source's open output feeds the chain,
        // and the chain's result goes to the sink's open input. The names are duplicated because
        // avfilter_inout_free frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        ret = avfilter_graph_parse_ptr(graph_, chain_, &inputs, &outputs, nullptr);
    }
    if (ret >= 0)
        ret = avfilter_graph_config(graph_, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (ret < 0) {
        avfilter_graph_free(&graph_);
        return false;
    }
    width_ = frame->width;
    height_ = frame->height;
    format_ = frame->format;
    return true;
}

bool Rotator::push(const AVFrame *frame)
{
    if (!input_ && !(input_ = av_frame_alloc()))
        return false;
    // The reference shares the picture data but has its own fields, so setting pts below leaves
    // the caller's frame as it was.
    if (!configure(frame) || av_frame_ref(input_, frame) < 0)
        return false;
    // Filters carry pts through, not the decoder's best guess.
    input_->pts = frame->best_effort_timestamp;
    const bool added = av_buffersrc_add_frame(source_, input_) >= 0;
    // A refused frame is left with us, its reference still held.
    av_frame_unref(input_);
    return added;
}

bool Rotator::pull(AVFrame *out)
{
    av_frame_unref(out);
    if (!sink_ || av_buffersink_get_frame(sink_, out) < 0)
        return false;
    // Puts the time back where push took it from, so a turned frame is timed like an unturned one.
    out->best_effort_timestamp = out->pts;
    return true;
}

}  // namespace vekplay
